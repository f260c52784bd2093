// The WAVE image builder: scans the stream for its run of frames, writes the
// 44-byte RIFF/WAVE header into a movable block, feeds the run to the decoder
// in 32-byte pieces and appends the PCM, growing the block in 50 MiB steps.
#include "convert/convert.h"

#include "convert/frame_scan.h"
#include "decoder/decoder.h"
#include "runtime/runtime.h"

namespace {

const uint32_t image_step = 52428800; // 50 MiB
const uint32_t header_bytes = 44;
const int32_t piece_bytes = 32;
const int32_t feed_out_size = 8192; // room kept free behind the output before each feed
const uint32_t image_limit = 0x7FFFFFFF;

Mp3Decoder converter_decoder;
uintptr_t image_handle;
uint8_t* image_base;
uint32_t image_capacity;
int32_t image_data_bytes;
int32_t frame_pcm_bytes;

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

void put_tag(uint8_t* p, const char* tag) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(tag[i]);
}

void write_wave_header() {
    uint32_t channels = scan_mode == 3 ? 1 : 2;
    uint32_t block_align = 2 * channels;
    uint8_t* h = image_base;
    put_tag(h, "RIFF");
    put32(h + 4, 36);
    put_tag(h + 8, "WAVE");
    put_tag(h + 12, "fmt ");
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, channels);
    put32(h + 24, uint32_t(scan_sample_rate));
    put32(h + 28, uint32_t(scan_sample_rate) * block_align);
    put16(h + 32, block_align);
    put16(h + 34, 16);
    put_tag(h + 36, "data");
}

// Takes the PCM of one decoded frame into the image and keeps feed_out_size bytes
// free behind it, growing the block; false when the block cannot grow.
bool append_frame(uint8_t** out) {
    image_data_bytes += frame_pcm_bytes;
    *out += frame_pcm_bytes;
    uint32_t offset = uint32_t(*out - image_base);
    if (image_capacity - offset >= uint32_t(feed_out_size)) return true;
    // Beyond 2 GiB the data size would no longer fit the 32-bit size fields.
    if (image_capacity > image_limit - image_step) return false;
    image_capacity += image_step;
    uintptr_t handle = rt_movable_resize(image_handle, image_capacity);
    if (!handle) return false;
    image_handle = handle;
    image_base = static_cast<uint8_t*>(rt_movable_lock(handle));
    if (!image_base) return false;
    *out = image_base + offset;
    return true;
}

// Feeds the run and appends each decoded frame; false on any failure.
bool decode_run(const uint8_t* run, int32_t run_length) {
    uint8_t* out = image_base + header_bytes;
    const uint8_t* in = run;
    const uint8_t* end = run + run_length;
    while (scan_frame_count > 0) {
        // Once the run is all fed, frames still queued are decoded with empty feeds:
        // frames shorter than a piece leave a backlog behind the feeding.
        int32_t n = 0;
        if (in < end) n = end - in < piece_bytes ? int32_t(end - in) : piece_bytes;
        int32_t r = decoder_feed(&converter_decoder, n ? in : nullptr, n, out, feed_out_size,
                                 &frame_pcm_bytes);
        in += n;
        if (r < 0) return false;
        if (r == 1) {
            if (n == 0) break;
            continue;
        }
        if (!append_frame(&out)) return false;
        scan_frame_count -= 1;
    }
    return true;
}

} // namespace

uint8_t* convert_mp3_to_wav(const uint8_t* stream, uint32_t size) {
    const uint8_t* run = scan_frames(stream, size);
    if (!run) return nullptr;

    image_handle = rt_movable_alloc(image_step);
    if (!image_handle) return nullptr;
    image_base = static_cast<uint8_t*>(rt_movable_lock(image_handle));
    bool ok = image_base && decoder_init(&converter_decoder);
    if (ok) {
        write_wave_header();
        image_capacity = image_step - header_bytes;
        image_data_bytes = 0;
        frame_pcm_bytes = 0;
        ok = decode_run(run, scan_run_length);
        decoder_exit(&converter_decoder);
    }
    if (!ok) {
        // A failed build releases its block (image_handle names the live one
        // even when a resize failed), so nothing of it outlives the call.
        rt_movable_free(image_handle);
        image_handle = 0;
        image_base = nullptr;
        return nullptr;
    }
    // Filled even when the decoder yielded fewer frames than the scan counted,
    // so the image handed on always matches the PCM actually written.
    put32(image_base + 4, 36 + uint32_t(image_data_bytes));
    put32(image_base + 40, uint32_t(image_data_bytes));
    return image_base;
}
