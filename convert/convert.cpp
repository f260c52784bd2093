// The WAVE image builder: scans the stream for its run of frames, writes the
// 44-byte RIFF/WAVE header into a movable block, feeds the run to the decoder
// in 32-byte pieces and appends the PCM to a block sized once from the scan's frame
// count; with convert_gapless, or convert_loop_points where the stream's loop tags give
// a loop, it then drops the samples the stream's gapless tag marks.
#include "convert/convert.h"

#include "convert/frame_scan.h"
#include "convert/gapless.h"
#include "decoder/decoder.h"
#include "runtime/little_endian.h"
#include "runtime/runtime.h"

namespace {

const uint32_t image_step = 52428800; // 50 MiB: the steps the image once grew by
const uint32_t header_bytes = 44;
const int32_t piece_bytes = 32;
const int32_t feed_out_size = 8192; // room kept free behind the output before each feed
const uint32_t image_limit = 0x7FFFFFFF;
const uint32_t seam_window = 32;      // sample frames on either side of the loop point
const int32_t release_step = 1 << 20; // input given back at a time (convert_release_input)
// The largest block that growth in image_step steps reached, and the PCM it held with
// the header counted twice and a feed's room kept free: the stream length limit.
const uint32_t block_limit = image_limit / image_step * image_step;
const uint32_t pcm_limit = block_limit - 2 * header_bytes - uint32_t(feed_out_size);

Mp3Decoder converter_decoder;
uintptr_t image_handle;
uint8_t* image_base;
uint32_t image_capacity;
int32_t image_data_bytes;
int32_t frame_pcm_bytes;

void put_tag(uint8_t* p, const char* tag) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(tag[i]);
}

void write_wave_header() {
    uint32_t channels = scan_mode == 3 ? 1 : 2;
    uint32_t block_align = 2 * channels;
    uint8_t* h = image_base;
    put_tag(h, "RIFF");
    store_le32(h + 4, 36);
    put_tag(h + 8, "WAVE");
    put_tag(h + 12, "fmt ");
    store_le32(h + 16, 16);
    store_le16(h + 20, 1);
    store_le16(h + 22, channels);
    store_le32(h + 24, uint32_t(scan_sample_rate));
    store_le32(h + 28, uint32_t(scan_sample_rate) * block_align);
    store_le16(h + 32, block_align);
    store_le16(h + 34, 16);
    put_tag(h + 36, "data");
}

// Takes the PCM of one decoded frame into the image and keeps feed_out_size bytes
// free behind it while frames remain. The block holds the scanned frames at the
// run's format: only a run whose frames change to a larger format outgrows it, and
// grows once to hold the rest at the largest format; otherwise the reason it cannot.
ConvertStatus append_frame(uint8_t** out) {
    image_data_bytes += frame_pcm_bytes;
    *out += frame_pcm_bytes;
    const uint32_t offset = uint32_t(*out - image_base);
    const uint32_t frames_left = uint32_t(scan_frame_count - 1);
    if (frames_left == 0 || image_capacity - offset >= uint32_t(feed_out_size)) return convert_ok;
    const uint32_t largest_frame = 1152 * 2 * 2;
    if (offset > block_limit - feed_out_size ||
        frames_left > (block_limit - feed_out_size - offset) / largest_frame)
        return convert_too_long;
    image_capacity = offset + frames_left * largest_frame + feed_out_size;
    uintptr_t handle = rt_movable_resize(image_handle, image_capacity);
    if (!handle) return convert_out_of_memory;
    image_handle = handle;
    image_base = static_cast<uint8_t*>(rt_movable_lock(handle));
    if (!image_base) return convert_out_of_memory;
    *out = image_base + offset;
    return convert_ok;
}

// Feeds the run and appends each decoded frame; the first failure ends it. With
// `release`, the input fed gives its pages back a step at a time.
ConvertStatus decode_run(const uint8_t* run, int32_t run_length, bool release) {
    uint8_t* out = image_base + header_bytes;
    const uint8_t* in = run;
    const uint8_t* end = run + run_length;
    const uint8_t* released = run;
    while (scan_frame_count > 0) {
        if (release && in - released >= release_step) {
            rt_release_pages(released, size_t(in - released));
            released = in;
        }
        // Once the run is all fed, frames still queued are decoded with empty feeds:
        // frames shorter than a piece leave a backlog behind the feeding.
        int32_t n = 0;
        if (in < end) n = end - in < piece_bytes ? int32_t(end - in) : piece_bytes;
        int32_t r = decoder_feed(&converter_decoder, n ? in : nullptr, n, out, feed_out_size,
                                 &frame_pcm_bytes);
        in += n;
        if (r < 0) return convert_decoder_error;
        if (r == 1) {
            if (n == 0) break;
            continue;
        }
        ConvertStatus status = append_frame(&out);
        if (status != convert_ok) return status;
        scan_frame_count -= 1;
    }
    return convert_ok;
}

uint32_t block_align() {
    return scan_mode == 3 ? 2 : 4;
}

// The larger of the steps between the sample frames at a and b, over the channels.
uint32_t step_between(const uint8_t* a, const uint8_t* b) {
    uint32_t largest = 0;
    for (uint32_t c = 0; c < block_align(); c += 2) {
        int32_t step = int16_t(a[c] | a[c + 1] << 8) - int16_t(b[c] | b[c + 1] << 8);
        uint32_t size = uint32_t(step < 0 ? -step : step);
        if (size > largest) largest = size;
    }
    return largest;
}

// Fills the report's seam_jump, the step from the loop's last sample frame to its
// first, and seam_pace, the largest step between neighbours within seam_window
// sample frames of either end of the loop.
void measure_seam(const uint8_t* pcm, LoopPoints loop, ConvertReport* report) {
    if (loop.end <= loop.start) return;
    const uint32_t align = block_align();
    const uint8_t* data = pcm + loop.start * align;
    const uint32_t frames = loop.end - loop.start;
    const uint8_t* last = data + (frames - 1) * align;
    report->seam_jump = step_between(last, data);
    const uint32_t n = frames < seam_window ? frames : seam_window;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        uint32_t head = step_between(data + i * align, data + (i + 1) * align);
        uint32_t tail = step_between(last - i * align, last - (i + 1) * align);
        if (head > report->seam_pace) report->seam_pace = head;
        if (tail > report->seam_pace) report->seam_pace = tail;
    }
}

// Drops trim.front sample frames at the start of the data and trim.end at its end.
void apply_trim(const GaplessTrim& trim) {
    uint32_t align = block_align();
    uint32_t kept = uint32_t(image_data_bytes) - (trim.front + trim.end) * align;
    uint8_t* to = image_base + header_bytes;
    const uint8_t* from = to + trim.front * align;
    // Forward byte by byte: the two ranges overlap when little is dropped.
    for (uint32_t i = 0; i < kept; ++i)
        to[i] = from[i];
    image_data_bytes = int32_t(kept);
}

} // namespace

uint8_t* convert_mp3_to_wav(const uint8_t* stream, uint32_t size, uint32_t flags) {
    ConvertReport report;
    return convert_mp3_report(stream, size, flags, &report);
}

uint8_t* convert_mp3_report(const uint8_t* stream, uint32_t size, uint32_t flags,
                            ConvertReport* report) {
    rt_memset(report, 0, sizeof *report);
    const uint8_t* run = scan_frames(stream, size);
    if (!run) {
        report->status = convert_no_frames;
        return nullptr;
    }
    const int32_t run_frames = scan_frame_count;
    const uint32_t frame_samples = (run[1] & 0x08) ? 1152 : 576;
    const uint32_t rate = uint32_t(scan_sample_rate);
    // In 32 bits throughout: the Windows player links no 64-bit division.
    const uint32_t frame_bytes = frame_samples * block_align();
    if (uint32_t(run_frames) > pcm_limit / frame_bytes) {
        const uint32_t per_minute = rate * 60;
        const uint32_t whole = uint32_t(run_frames) / per_minute;
        const uint32_t rest = uint32_t(run_frames) % per_minute * frame_samples;
        report->status = convert_too_long;
        report->minutes = whole * frame_samples + (rest + per_minute - 1) / per_minute;
        report->limit_minutes = pcm_limit / (per_minute * block_align());
        return nullptr;
    }
    // Read before the decoding releases the stream's pages.
    LoopTags tags;
    if (flags & convert_loop_points) loop_tags_read(stream, size, &tags);
    GaplessTrim trim;
    report->gapless = gapless_read(run, scan_frame_offset(run, 1), run_frames, &trim);

    // Within pcm_limit, so the sum stays below 2 GiB.
    image_capacity = header_bytes + uint32_t(run_frames) * frame_bytes + uint32_t(feed_out_size);
    image_handle = rt_movable_alloc(image_capacity);
    image_base = image_handle ? static_cast<uint8_t*>(rt_movable_lock(image_handle)) : nullptr;
    ConvertStatus status = convert_out_of_memory;
    if (image_base && decoder_init(&converter_decoder)) {
        write_wave_header();
        image_data_bytes = 0;
        frame_pcm_bytes = 0;
        status = decode_run(run, scan_run_length, flags & convert_release_input);
        decoder_exit(&converter_decoder);
    }
    if (flags & convert_release_input) rt_release_pages(stream, size);
    report->status = status;
    if (status == convert_decoder_error) {
        report->failed_frame = run_frames - scan_frame_count + 1;
        report->failed_offset =
            uint32_t(run - stream) + scan_frame_offset(run, report->failed_frame - 1);
    }
    if (status != convert_ok) {
        if (!image_handle) return nullptr;
        // A failed build releases its block (image_handle names the live one
        // even when a resize failed), so nothing of it outlives the call.
        rt_movable_free(image_handle);
        image_handle = 0;
        image_base = nullptr;
        return nullptr;
    }
    const uint32_t total = uint32_t(image_data_bytes) / block_align();
    report->gapless = report->gapless && total > 0;
    uint32_t trimmed = total;
    if (report->gapless) {
        gapless_plan(&trim, frame_samples, total);
        report->trim_front = trim.front;
        report->trim_end = trim.end;
        trimmed = total - trim.front - trim.end;
    }
    // The tags count the sound before encoding: the trimmed one, when it can be told.
    LoopPoints loop = {0, total};
    if (flags & convert_loop_points) {
        report->loop_status = loop_tags_check(tags, trimmed, &report->loop, &report->loop_reason);
        if (report->loop_status == loop_found) loop = report->loop;
    }
    if (report->gapless && (flags & convert_gapless || report->loop_status == loop_found)) {
        apply_trim(trim);
        if (report->loop_status != loop_found) loop.end = trimmed;
    }
    report->sample_rate = rate;
    measure_seam(image_base + header_bytes, loop, report);
    // Filled even when the decoder yielded fewer frames than the scan counted,
    // so the image handed on always matches the PCM actually written.
    store_le32(image_base + 4, 36 + uint32_t(image_data_bytes));
    store_le32(image_base + 40, uint32_t(image_data_bytes));
    return image_base;
}

void convert_free(uint8_t* image) {
    if (!image || image != image_base) return;
    rt_movable_free(image_handle);
    image_handle = 0;
    image_base = nullptr;
}
