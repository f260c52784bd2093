// The playback thread: loads the embedded stream, has it converted into a WAVE
// image unless it already is a RIFF file, reads the image's format and sample data
// and loops the data through the wave output device with two queued buffers until
// stop_playback asks it to end, then releases the device. Shared by both targets
// over platform/platform.h.
#include "app/app.h"
#include "convert/convert.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {
// Shared with stop_playback on the main thread and with the device callback. The
// events are never closed: a playback thread held up by a device that stops
// answering may still use them when the process ends.
bool device_open;
WaveHeader* current_header;
PfEvent playback_event;
PfEvent stopped_event;

// How long a stop waits for the playback thread to let go of the device.
const uint32_t stop_wait_ms = 800;

WaveHeader header_a;
WaveHeader header_b;

const uint32_t riff_id = RIFF_FOURCC('R', 'I', 'F', 'F');

uint32_t load_u32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PF_CALLBACK wave_out_done(WaveDevice, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
    if (message == WAVE_DONE) pf_event_signal(playback_event);
}

// Plays one buffer after the other until current_header is cleared.
void play_loop(WaveDevice device) {
    wave_prepare(device, &header_a);
    wave_write(device, &header_a);
    for (;;) {
        WaveHeader* next = __atomic_load_n(&current_header, __ATOMIC_SEQ_CST);
        if (!next) break;
        wave_prepare(device, next);
        wave_write(device, next);
        pf_event_wait(playback_event);
        // Switch only if no stop cleared the pointer meanwhile.
        WaveHeader* other = next == &header_a ? &header_b : &header_a;
        if (!__atomic_compare_exchange_n(&current_header, &next, other, false, __ATOMIC_SEQ_CST,
                                         __ATOMIC_SEQ_CST))
            break;
    }
    // Nothing may stay queued when the buffers are freed.
    wave_reset(device);
    wave_unprepare(device, &header_a);
    wave_unprepare(device, &header_b);
}

// Reads the format and the sample data of the WAVE image in `file` (`length`
// bytes) and plays them until stopped.
void play_image(RiffFile file, uint32_t length) {
    RiffChunk riff = {};
    riff.form = RIFF_FOURCC('W', 'A', 'V', 'E');
    if (riff_descend(file, &riff, nullptr, RIFF_FIND_RIFF) != 0) return;

    // A missing chunk ends here rather than playing an undefined format or length.
    RiffChunk fmt = {};
    fmt.id = RIFF_FOURCC('f', 'm', 't', ' ');
    if (riff_descend(file, &fmt, &riff, RIFF_FIND_CHUNK) != 0) return;
    WaveFormat format = {};
    riff_read(file, &format, fmt.size < sizeof format ? fmt.size : sizeof format);
    format.extra_size = 0; // the record holds no extra format bytes
    riff_ascend(file, &fmt);

    RiffChunk data = {};
    data.id = RIFF_FOURCC('d', 'a', 't', 'a');
    if (riff_descend(file, &data, &riff, RIFF_FIND_CHUNK) != 0) return;
    // Only the bytes present, in whole sample frames; no buffer of nothing to play.
    uint32_t size = data.size;
    if (size > length - data.data_offset) size = length - data.data_offset;
    if (format.block_align) size -= size % format.block_align;
    if (size == 0) return;

    header_a.data = static_cast<uint8_t*>(rt_alloc(size));
    header_b.data = static_cast<uint8_t*>(rt_alloc(size));
    playback_event = pf_event_create();
    stopped_event = pf_event_create();
    if (header_a.data && header_b.data && playback_event && stopped_event) {
        header_a.length = size;
        riff_read(file, header_a.data, static_cast<int32_t>(size));
        riff_seek(file, static_cast<int32_t>(data.data_offset), RIFF_SEEK_SET);
        header_b.length = size;
        riff_read(file, header_b.data, static_cast<int32_t>(size));

        // Set before stop_playback may see the device open and clear it.
        current_header = &header_b;
        WaveDevice device = nullptr;
        if (wave_open(&device, &format, wave_out_done, 0) == 0) {
            __atomic_store_n(&device_open, true, __ATOMIC_SEQ_CST);
            play_loop(device);
            wave_close(device);
        }
    }
    rt_free(header_a.data);
    rt_free(header_b.data);
    // Only a stop ends the loop, and this tells it that the device is released.
    if (stopped_event) pf_event_signal(stopped_event);
}

void play_thread(uint32_t resource_id) {
    uint32_t size = 0;
    const uint8_t* resource = pf_resource_load(app_instance, "RC_RTDATA", resource_id, &size);
    if (!resource) return;
    const uint8_t* image = resource;
    uint32_t available = size;
    if (size < 4 || load_u32(resource) != riff_id) {
        image = convert_mp3_to_wav(resource, size, BGLOOP_CONVERT_FLAGS);
        if (!image) return;
        available = 0xFFFFFFFF;
    }
    // The image ends where its RIFF size says, but never beyond the resource.
    uint64_t length = available;
    if (available >= 8 && static_cast<uint64_t>(load_u32(image + 4)) + 8 < length)
        length = static_cast<uint64_t>(load_u32(image + 4)) + 8;
    RiffFile file = riff_open(image, static_cast<uint32_t>(length));
    if (!file) return;
    play_image(file, static_cast<uint32_t>(length));
    riff_close(file);
}
} // namespace

void start_playback(uint32_t resource_id) {
    pf_thread_start(play_thread, resource_id);
}

void stop_playback() {
    if (!__atomic_load_n(&device_open, __ATOMIC_SEQ_CST)) return;
    __atomic_store_n(&current_header, nullptr, __ATOMIC_SEQ_CST);
    pf_event_signal(playback_event);
    // The playback thread resets the device itself: one that stops answering holds
    // up that thread, never the stop, and it frees nothing before the reset returns.
    pf_event_wait_for(stopped_event, stop_wait_ms);
}
