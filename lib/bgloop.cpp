// The C interface of include/bgloop.h over the playback: the tune is converted and
// the device opened on the caller's thread, then a thread of its own plays the sound
// until bgloop_stop; the volume, a pause and the position go straight to the playback.
#include <bgloop.h>

#include "convert/convert.h"
#include "lib/playback.h"
#include "platform/platform.h"

namespace {
// Body of the thread that pf_thread_start begins once playback_open has succeeded; its argument,
// always 0 here, is ignored.
void play_thread(uint32_t) {
    playback_run();
}

// Maps a playback status to the header's error codes. playback_no_device, playback_stopped and any
// status not listed all become BGLOOP_E_NO_DEVICE.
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
    case playback_bad_loop:
        return BGLOOP_E_BAD_LOOP;
    case playback_no_device:
    case playback_stopped:
        break;
    }
    return BGLOOP_E_NO_DEVICE;
}
} // namespace

extern "C" {

int bgloop_play(const void* data, size_t size, unsigned flags) {
    // A current-size record with loop_end 0 means no loop is given, so bgloop_play and
    // bgloop_play_with share one path.
    bgloop_options options = {sizeof options, flags, 0, 0};
    return bgloop_play_with(data, size, &options);
}

int bgloop_play_with(const void* data, size_t size, const bgloop_options* options) {
    const unsigned known = BGLOOP_GAPLESS | BGLOOP_LOOP_POINTS | BGLOOP_ONCE;
    // Arguments are checked before the busy check, so a bad call made while a tune plays still
    // gets BGLOOP_E_INVALID. Only a record of exactly this size is accepted.
    if (!data || !options || options->size != sizeof *options || (options->flags & ~known))
        return BGLOOP_E_INVALID;
    if (playback_active()) return BGLOOP_E_ALREADY_PLAYING;
    // The size is passed on as 32 bits below, so larger data is refused rather than cut short.
    if (size > 0xFFFFFFFFu) return BGLOOP_E_TOO_LARGE;
    const unsigned flags = options->flags;
    PlaybackRequest request = {};
    request.convert_flags = ((flags & BGLOOP_GAPLESS) ? convert_gapless : 0) |
                            ((flags & BGLOOP_LOOP_POINTS) ? convert_loop_points : 0);
    request.once = flags & BGLOOP_ONCE;
    // loop_end 0 means no loop: loop_start is then ignored, and the tags or the whole sound decide
    // the loop.
    if (options->loop_end > 0) {
        // Beyond 32 bits no sound reaches: as bad as any loop past its end.
        if (options->loop_end > 0xFFFFFFFFu) return BGLOOP_E_BAD_LOOP;
        request.loop_given = true;
        request.loop = LoopPoints{uint32_t(options->loop_start), uint32_t(options->loop_end)};
    }
    // The playback state is reset before each open; a failed reset is reported as lack of memory.
    if (!playback_reset()) return BGLOOP_E_OUT_OF_MEMORY;
    const PlaybackStatus status =
        playback_open(static_cast<const uint8_t*>(data), uint32_t(size), request);
    if (status != playback_ok) return error_of(status);
    // Without a thread the sound would never play, so the device opened just above is closed again
    // before returning.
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

int bgloop_set_volume(double volume) {
    // Written so that NaN fails too.
    if (!(volume >= 0.0 && volume <= 1.0)) return BGLOOP_E_INVALID;
    // This runs whether or not a tune plays, so a volume set while idle applies to the next
    // bgloop_play.
    playback_set_volume(volume);
    return 0;
}

void bgloop_pause(void) {
    if (playback_active()) playback_pause(true);
}

void bgloop_resume(void) {
    if (playback_active()) playback_pause(false);
}

int bgloop_get_position(bgloop_position* position) {
    if (!position || position->size != sizeof *position) return BGLOOP_E_INVALID;
    PlaybackPosition p;
    // The fields are copied whether or not a tune is open; only the return value tells the two
    // cases apart.
    const bool open = playback_position(&p);
    position->frame = p.frame;
    position->length = p.frames;
    position->loop_start = p.loop_start;
    position->loop_end = p.loop_end;
    position->sample_rate = p.sample_rate;
    position->paused = p.paused;
    return open ? 0 : BGLOOP_E_NOT_PLAYING;
}

// Each code the header defines has its own text; any other value, positive ones included, gives
// "unknown error".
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
    case BGLOOP_E_BAD_LOOP:
        return "the loop lies outside the sound or is empty";
    case BGLOOP_E_NOT_PLAYING:
        return "nothing is playing";
    }
    return "unknown error";
}
}
