/* bgloop.h: background music for your own program, in four calls.

   bgloop plays one tune over and over, without a gap at the loop point, through the
   default audio device, until you stop it. The tune is an MP3 stream (MPEG-1 or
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
   it; the sound then loops on a thread of bgloop's own. One tune plays at a time in a
   process. Call bgloop from one thread at a time (any one).

   Memory: bgloop keeps nothing of `data` once bgloop_play returns; free it at will.
   It holds the tune's decoded sound while it plays (10.6 MB a minute at 44.1 kHz
   stereo: the MP3 is decoded whole), and gives it back in bgloop_stop. A WAVE file
   is copied.

   Build: `cmake --preset linux` (or `win32` and `win64`, the Windows cross builds with
   mingw-w64), `cmake --build --preset linux --target bgloop_library`, then
   `cmake --install build/linux --prefix P` for P/include/bgloop.h, P/lib/libbgloop.a
   (on Windows P/lib/x86/libbgloop.a and P/lib/x64/libbgloop.a), a CMake package
   (find_package(bgloop), target bgloop::bgloop) and on Linux pkg-config's bgloop.pc. Link with ALSA, POSIX threads and libm on Linux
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

/* Error codes: bgloop_play returns 0 or one of these. */
#define BGLOOP_E_NO_FRAMES (-1)       /* no MP3 frames (nor a WAVE file's sound) in data */
#define BGLOOP_E_DECODER (-2)         /* the stream's frames could not be decoded */
#define BGLOOP_E_NO_DEVICE (-3)       /* no audio device could be opened for the sound */
#define BGLOOP_E_OUT_OF_MEMORY (-4)   /* no memory for the decoded sound */
#define BGLOOP_E_TOO_LARGE (-5)       /* the decoded sound would not fit (see Limits) */
#define BGLOOP_E_ALREADY_PLAYING (-6) /* a tune is playing: bgloop_stop it first */
#define BGLOOP_E_INVALID (-7)         /* data is null, or flags has unknown bits */

/* Decodes `size` bytes at `data` (an MP3 stream or a WAVE file), opens the default
   audio device and starts looping the sound; returns 0 when it plays, else a
   BGLOOP_E_ code and nothing plays. */
int bgloop_play(const void* data, size_t size, unsigned flags);

/* Fades the sound out (20 ms), closes the device and frees the sound, then returns;
   does nothing when nothing plays. A device that stops answering is waited for 0.8 s
   at most: the tune then counts as playing until the device lets go. */
void bgloop_stop(void);

/* 1 from a successful bgloop_play until bgloop_stop has let the device go, else 0. */
int bgloop_is_playing(void);

/* A short English text for a bgloop_play result ("no error" for 0). */
const char* bgloop_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif
