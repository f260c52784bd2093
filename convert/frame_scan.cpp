// Frame scanner: a quick test of each 4-byte header (the 11 sync bits, MPEG-1 or
// MPEG-2, a layer) measures the frame from its bitrate, sampling frequency and
// padding, so the next header is expected where the frame ends.
#include "convert/frame_scan.h"

#include "convert/scan_tables.h"

int32_t scan_frame_count;
int32_t scan_run_length;
int32_t scan_sample_rate;
uint16_t scan_mode;

namespace {

// The length of the frame whose header is at p, when that frame lies within the
// avail bytes from p; otherwise 0, and nothing is recorded.
int32_t measure_frame(const uint8_t* p, uint32_t avail) {
    if (p[0] != 0xFF) return 0;
    int32_t c = p[1] >> 1;
    int32_t lsf;
    if (c >= 0x7D && c <= 0x7F)
        lsf = 0;
    else if (c >= 0x79 && c <= 0x7B)
        lsf = 1;
    else
        return 0;
    const ScanTable& table = scan_tables[lsf];
    // Layer I and II headers pass too; the decoder refuses them, so their run fails to build.
    int32_t layer_code = c & 3;
    int32_t kbits = table.bitrate[3 - layer_code][p[2] >> 4];
    int32_t rate = table.rate[(p[2] >> 2) & 3];
    // Free format, the forbidden bitrate and the reserved rate never start or extend a run.
    if (kbits == 0 || kbits == 65535 || rate == 65535) return 0;
    // MPEG-2 Layer III frames carry 576 samples per channel, half of MPEG-1's 1152.
    int32_t divisor = (lsf && layer_code == 1) ? 2 * rate : rate;
    int32_t length = kbits * 144000 / divisor + ((p[2] >> 1) & 1);
    // A frame reaching past the stream's end ends the run before it.
    if (uint32_t(length) > avail) return 0;
    scan_sample_rate = rate;
    scan_mode = uint16_t(p[3] >> 6);
    return length;
}

} // namespace

const uint8_t* scan_frames(const uint8_t* stream, uint32_t size) {
    scan_frame_count = 0;
    scan_run_length = 0;
    uint32_t pos = 0;
    uint32_t run_start = 0;
    for (;;) {
        bool in_stream = size > 4 && pos < size - 4;
        int32_t length = in_stream ? measure_frame(stream + pos, size - pos) : 0;
        if (length > 0) {
            if (scan_frame_count == 0) run_start = pos;
            pos += uint32_t(length);
            scan_run_length += length;
            scan_frame_count += 1;
        } else if (scan_frame_count >= 2) {
            break;
        } else if (scan_frame_count == 1) {
            // A lone header is dropped and the scan resumes just after its first byte,
            // so that a false sync cannot swallow real frames within its measured length.
            scan_frame_count = 0;
            scan_run_length = 0;
            pos = run_start + 1;
        } else if (!in_stream) {
            return nullptr;
        } else {
            pos += 1;
        }
    }
    return stream + run_start;
}

uint32_t scan_frame_offset(const uint8_t* run, int32_t index) {
    // Measuring records each frame's rate and mode; the scan's own results stay.
    const int32_t rate = scan_sample_rate;
    const uint16_t mode = scan_mode;
    uint32_t at = 0;
    for (int32_t i = 0; i < index && at < uint32_t(scan_run_length); ++i)
        at += uint32_t(measure_frame(run + at, uint32_t(scan_run_length) - at));
    scan_sample_rate = rate;
    scan_mode = mode;
    return at;
}
