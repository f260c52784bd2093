// The player's sound: the stream embedded in its own executable, converted and
// looped (whole, or its intro and then its tagged loop) on a thread of its own, so
// that the entry's control loop stays free to take a stop while the stream is still
// being converted.
#include "app/app.h"
#include "convert/convert.h"
#include "lib/playback.h"
#include "platform/platform.h"
#include "resources/stream_resource.h"
#include "runtime/little_endian.h"

namespace {
// The conversion flags of the options resource that bgloop-make may put beside the
// stream; none when there is none.
uint32_t resource_options() {
    uint32_t size = 0;
    const uint8_t* options =
        pf_resource_load(app_instance, BGLOOP_STREAM_TYPE_NAME, BGLOOP_OPTIONS_ID, &size);
    if (!options || size < 4) return 0;
    const uint32_t bits = load_le32(options);
    return ((bits & BGLOOP_OPTION_GAPLESS) ? convert_gapless : 0) |
           ((bits & BGLOOP_OPTION_LOOP_POINTS) ? convert_loop_points : 0);
}

void play_thread(uint32_t) {
    uint32_t size = 0;
    const uint8_t* resource =
        pf_resource_load(app_instance, BGLOOP_STREAM_TYPE_NAME, BGLOOP_STREAM_ID, &size);
    PlaybackRequest request = {};
    request.convert_flags = BGLOOP_CONVERT_FLAGS | resource_options() | convert_release_input;
    // The resource is part of the executable's read-only file mapping. Every failure
    // ends in silence.
    if (resource && playback_open(resource, size, request) == playback_ok) playback_run();
}
} // namespace

void start_playback() {
    if (playback_reset()) pf_thread_start(play_thread, 0);
}

void stop_playback() {
    playback_stop();
}
