/* bgloop.h: background music for your own program.

   bgloop plays one tune over and over, without a gap at the loop point, through the
   default audio device, until you stop it: the whole tune, or an intro once and then
   the loop that the tune's tags mark (BGLOOP_LOOP_POINTS) or that you give
   (bgloop_play_with), or the tune once (BGLOOP_ONCE). You may set its volume, pause
   and resume it and ask which sample is being heard. The tune is an MP3 stream (MPEG-1 or
   MPEG-2 Layer III, as common encoders write them) or a PCM WAVE file, in memory.
   An MP3 stream is decoded whole, by bgloop's own decoder, before the first sound.

   Usage:

       #include <bgloop.h>

       extern const unsigned char tune[];   // the file's bytes, however you load them
       extern const size_t tune_size;

       int err = bgloop_play(tune, tune_size, 0);
       if (err < 0) fprintf(stderr, "no music: %s\n", bgloop_error_text(err));
       ...                                  // your program runs; the music plays
       bgloop_stop();

   Threads: bgloop_play converts the tune on the calling thread (a 3-minute MP3 takes
   a fraction of a second) and opens the device there, so every error comes back from
   it; the sound then plays on a thread of bgloop's own. One tune plays at a time in a
   process. Call bgloop from one thread at a time (any one); every call but
   bgloop_play and bgloop_stop returns at once.

   Memory: bgloop keeps nothing of `data` once bgloop_play returns; free it at will.
   It holds the tune's decoded sound while it plays (10.6 MB a minute at 44.1 kHz
   stereo: the MP3 is decoded whole), and gives it back in bgloop_stop (or once a tune
   played once has ended). A WAVE file is copied.

   Build: `cmake --preset linux` (or `win32` and `win64`, the Windows cross builds with
   mingw-w64), `cmake --build --preset linux --target bgloop_library`, then
   `cmake --install build/linux --prefix P` for P/include/bgloop.h, P/lib/libbgloop.a
   (on Windows P/lib/x86/libbgloop.a and P/lib/x64/libbgloop.a), a CMake package
   (find_package(bgloop), target bgloop::bgloop) and on Linux pkg-config's bgloop.pc.
   Link with ALSA, POSIX threads and libm on Linux
   (-lbgloop -lasound -lpthread -lm), with WINMM on Windows (-lbgloop -lwinmm). The
   library is one object whose global names all begin with bgloop_; it needs no C++
   runtime, brings no C runtime of its own and defines no C library names, so it links
   into a C or C++ program with its own. On Windows its decoder binds cos, sin, tan and
   pow from CRTDLL.DLL (msvcrt.dll on 64-bit Windows) at run time, as the player does,
   so that the sound is the same bit for bit everywhere.

   Limits: an MP3 stream's decoded sound must stay under 2 GB (about 198 minutes at
   44.1 kHz stereo); a 32-bit process must also find the room for it. Sample rates of
   MPEG 2.5 (8, 11.025 and 12 kHz) are refused as having no frames.
*/
#ifndef BGLOOP_H
#define BGLOOP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* bgloop_play's flags. BGLOOP_GAPLESS drops the encoder's delay and padding that an
   MP3 stream's gapless tag ("Xing"/"Info" with its encoder extension) marks, so that
   the tune loops as it was before encoding; a stream without the tag plays whole. */
#define BGLOOP_GAPLESS 1u
/* BGLOOP_LOOP_POINTS honours the tune's own loop: the text items LOOPSTART,
   LOOPLENGTH and LOOPEND (or LOOP_START, LOOP_END) of an MP3 stream's ID3v2 or APEv2
   tag, the first loop of a WAVE file's smpl chunk. LOOPEND is the first sample frame
   after the loop, as LOOPSTART + LOOPLENGTH is. The tune plays from its start to the
   loop's end, then from the loop's start to its end again and again; what follows
   the loop's end is never heard. The tags count sample frames of the tune as it was
   before encoding, so where they give a loop the encoder's delay and padding are
   dropped as with BGLOOP_GAPLESS when the stream has a gapless tag. Tags that give no
   loop inside the sound are ignored: the tune then loops whole. */
#define BGLOOP_LOOP_POINTS 2u
/* BGLOOP_ONCE plays the tune once, from its start to its end (no loop), and stops by
   itself there: bgloop_is_playing turns 0 once its last sample has been heard. */
#define BGLOOP_ONCE 4u

/* Error codes: bgloop_play returns 0 or one of these. */
#define BGLOOP_E_NO_FRAMES (-1)       /* no MP3 frames (nor a WAVE file's sound) in data */
#define BGLOOP_E_DECODER (-2)         /* the stream's frames could not be decoded */
#define BGLOOP_E_NO_DEVICE (-3)       /* no audio device could be opened for the sound */
#define BGLOOP_E_OUT_OF_MEMORY (-4)   /* no memory for the decoded sound */
#define BGLOOP_E_TOO_LARGE (-5)       /* the decoded sound would not fit (see Limits) */
#define BGLOOP_E_ALREADY_PLAYING (-6) /* a tune is playing: bgloop_stop it first */
#define BGLOOP_E_INVALID (-7)         /* data is null, or flags has unknown bits */
#define BGLOOP_E_BAD_LOOP (-8)        /* the loop given lies outside the sound, or is empty */
#define BGLOOP_E_NOT_PLAYING (-9)     /* nothing plays (bgloop_get_position) */

/* Decodes `size` bytes at `data` (an MP3 stream or a WAVE file), opens the default
   audio device and starts looping the sound; returns 0 when it plays, else a
   BGLOOP_E_ code and nothing plays. */
int bgloop_play(const void* data, size_t size, unsigned flags);

/* Fades the sound out (20 ms), closes the device and frees the sound, then returns;
   does nothing when nothing plays. A device that stops answering is waited for 0.8 s
   at most: the tune then counts as playing until the device lets go. */
void bgloop_stop(void);

/* 1 from a successful bgloop_play until bgloop_stop has let the device go (or a tune
   played with BGLOOP_ONCE has been heard to its end), else 0. A paused tune plays. */
int bgloop_is_playing(void);

/* A short English text for a bgloop_play result ("no error" for 0). */
const char* bgloop_error_text(int code);

/* What bgloop_play_with takes beyond bgloop_play's arguments. Set `size` to
   sizeof(bgloop_options) and every field you do not use to 0: later versions of the
   record grow at its end, and 0 keeps to what this one does. */
typedef struct bgloop_options {
    size_t size;
    unsigned flags; /* BGLOOP_ flags, as bgloop_play's */
    /* With loop_end above 0: the loop to play, in sample frames of the sound as bgloop
       plays it (after the trim of BGLOOP_GAPLESS, or of BGLOOP_LOOP_POINTS where the
       tags gave a loop), whatever the tags say. The sound plays from its start to
       loop_end - 1, then from loop_start to loop_end - 1 again and again.
       BGLOOP_E_BAD_LOOP unless loop_start < loop_end <= the sound's length. */
    unsigned long loop_start;
    unsigned long loop_end;
} bgloop_options;

/* bgloop_play with the options of `options` (BGLOOP_E_INVALID when it is null or its
   size is not one bgloop knows). */
int bgloop_play_with(const void* data, size_t size, const bgloop_options* options);

/* Sets the volume, 0.0 (silence) to 1.0 (the tune's own samples, bit for bit), of the
   tune playing and of those that follow; 1.0 to begin with. A change is reached
   smoothly over 5 ms, from the sound the device has not yet taken (a few hundred ms
   ahead of what is heard). BGLOOP_E_INVALID (nothing changed) outside 0.0 to 1.0. */
int bgloop_set_volume(double volume);

/* Pauses the tune: it fades out (20 ms) as for a stop, but the device and the place
   are kept. bgloop_resume fades it in again from the sample where the fade out began.
   Pausing while paused, resuming while playing, either while nothing plays: nothing. */
void bgloop_pause(void);
void bgloop_resume(void);

/* Where the tune stands, in sample frames; sample_rate frames make a second. */
typedef struct bgloop_position {
    size_t size;              /* set to sizeof(bgloop_position) before the call */
    unsigned long frame;      /* the frame being heard now, of the sound (below length,
                                 which a tune played once reaches at its end; while
                                 paused the frame a resume plays from) */
    unsigned long length;     /* the sound's length */
    unsigned long loop_start; /* the loop being played: 0 and length when the whole */
    unsigned long loop_end;   /* sound loops (or it plays once) */
    unsigned long sample_rate;
    int paused; /* 1 from bgloop_pause until bgloop_resume */
} bgloop_position;

/* Fills *position from the device's own count of what it has played; 0, or
   BGLOOP_E_NOT_PLAYING (the fields then 0) when nothing plays, or BGLOOP_E_INVALID
   when position is null or its size is not one bgloop knows. */
int bgloop_get_position(bgloop_position* position);

#ifdef __cplusplus
}
#endif

#endif
