// The player's sound: the stream embedded in its own executable, converted and
// looped on a thread of its own, so that the entry's control loop stays free to take
// a stop while the stream is still being converted.
#include "app/app.h"
#include "convert/convert.h"
#include "lib/playback.h"
#include "platform/platform.h"

namespace {
void play_thread(uint32_t resource_id) {
    uint32_t size = 0;
    const uint8_t* resource = pf_resource_load(app_instance, "RC_RTDATA", resource_id, &size);
    // The resource is part of the executable's read-only file mapping. Every failure
    // ends in silence.
    if (resource &&
        playback_open(resource, size, BGLOOP_CONVERT_FLAGS | convert_release_input) == playback_ok)
        playback_run();
}
} // namespace

void start_playback(uint32_t resource_id) {
    if (playback_reset()) pf_thread_start(play_thread, resource_id);
}

void stop_playback() {
    playback_stop();
}
