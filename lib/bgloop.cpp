// The C interface of include/bgloop.h over the looping playback: the tune is
// converted and the device opened on the caller's thread, then a thread of its own
// loops the sound until bgloop_stop.
#include <bgloop.h>

#include "convert/convert.h"
#include "lib/playback.h"
#include "platform/platform.h"

namespace {
void play_thread(uint32_t) {
    playback_run();
}

int error_of(PlaybackStatus status) {
    switch (status) {
    case playback_ok:
        return 0;
    case playback_no_frames:
        return BGLOOP_E_NO_FRAMES;
    case playback_decoder_error:
        return BGLOOP_E_DECODER;
    case playback_too_long:
        return BGLOOP_E_TOO_LARGE;
    case playback_out_of_memory:
        return BGLOOP_E_OUT_OF_MEMORY;
    case playback_no_device:
    case playback_stopped:
        break;
    }
    return BGLOOP_E_NO_DEVICE;
}
} // namespace

extern "C" {

int bgloop_play(const void* data, size_t size, unsigned flags) {
    if (!data || (flags & ~BGLOOP_GAPLESS)) return BGLOOP_E_INVALID;
    if (playback_active()) return BGLOOP_E_ALREADY_PLAYING;
    if (size > 0xFFFFFFFFu) return BGLOOP_E_TOO_LARGE;
    if (!playback_reset()) return BGLOOP_E_OUT_OF_MEMORY;
    const uint32_t convert_flags = (flags & BGLOOP_GAPLESS) ? convert_gapless : 0;
    const PlaybackStatus status =
        playback_open(static_cast<const uint8_t*>(data), uint32_t(size), convert_flags);
    if (status != playback_ok) return error_of(status);
    if (!pf_thread_start(play_thread, 0)) {
        playback_close();
        return BGLOOP_E_OUT_OF_MEMORY;
    }
    return 0;
}

void bgloop_stop(void) {
    if (playback_active()) playback_stop();
}

int bgloop_is_playing(void) {
    return playback_active() ? 1 : 0;
}

const char* bgloop_error_text(int code) {
    switch (code) {
    case 0:
        return "no error";
    case BGLOOP_E_NO_FRAMES:
        return "no MP3 frames or WAVE sound found in the data";
    case BGLOOP_E_DECODER:
        return "the MP3 stream could not be decoded";
    case BGLOOP_E_NO_DEVICE:
        return "no audio device could be opened for the sound";
    case BGLOOP_E_OUT_OF_MEMORY:
        return "out of memory";
    case BGLOOP_E_TOO_LARGE:
        return "the decoded sound would be too large";
    case BGLOOP_E_ALREADY_PLAYING:
        return "a tune is already playing";
    case BGLOOP_E_INVALID:
        return "invalid argument";
    }
    return "unknown error";
}
}
