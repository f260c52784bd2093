/* Where a player keeps its tune among its executable's resources: the type name and
   identifier of the stream, and of the options beside it. Preprocessor lines only:
   the resource script includes this file too, through the resource compiler's run of
   the C preprocessor. */
#ifndef BGLOOP_STREAM_RESOURCE_H
#define BGLOOP_STREAM_RESOURCE_H

#define BGLOOP_STREAM_TYPE RC_RTDATA
#define BGLOOP_STREAM_ID 1000
/* Optional: the player's options, 32 bits little-endian of BGLOOP_OPTION_ flags. */
#define BGLOOP_OPTIONS_ID 1001
/* Convert with the gapless trim (the encoder's delay and padding left out). */
#define BGLOOP_OPTION_GAPLESS 1u
/* Convert honouring the stream's loop tags: its intro once, then its loop. */
#define BGLOOP_OPTION_LOOP_POINTS 2u

#define BGLOOP_STRING_OF(x) #x
#define BGLOOP_STRING(x) BGLOOP_STRING_OF(x)
/* The type name as a C string: "RC_RTDATA". */
#define BGLOOP_STREAM_TYPE_NAME BGLOOP_STRING(BGLOOP_STREAM_TYPE)

#endif
