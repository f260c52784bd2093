// Frame header fields per ISO/IEC 11172-3 2.4.2.3 and ISO/IEC 13818-3 2.4.2.3,
// with MPEG 2.5 marked by a clear bit 20. Gives the body length (the frame less
// its four header bytes) and the Layer III decode hook.
#include "decoder/frame_header.h"

#include "decoder/frame_tables.h"
#include "decoder/layer3/frame_decoder.h"

int32_t decode_header(FrameHeader* frame, uint32_t word) {
    if (word & (1u << 20)) {
        frame->lsf = 1 - int32_t((word >> 19) & 1);
        frame->mpeg25 = 0;
    } else {
        // The reserved version code (bits 20..19 = 01) is taken as MPEG 2.5.
        frame->lsf = 1;
        frame->mpeg25 = 1;
    }
    frame->layer = 4 - int32_t((word >> 17) & 3);

    int32_t rate_code = int32_t((word >> 10) & 3);
    if (rate_code == 3) return 0;
    frame->sampling_index = frame->mpeg25 ? rate_code + 6 : rate_code + 3 * frame->lsf;

    frame->error_protection = 1 - int32_t((word >> 16) & 1);
    frame->bitrate_index = int32_t((word >> 12) & 15);
    frame->padding = int32_t((word >> 9) & 1);
    frame->mode = int32_t((word >> 6) & 3);
    frame->mode_extension = int32_t((word >> 4) & 3);
    frame->channels = frame->mode == 3 ? 1 : 2;

    // Free format (index 0) is refused; so is the forbidden index 15, whose length would be
    // negative.
    if (frame->bitrate_index == 0 || frame->bitrate_index == 15) return 0;
    // Only Layer III is decoded: Layer I and II headers are refused like the reserved layer code.
    if (frame->layer != 3) return 0;

    int32_t kbits = bitrate_table[frame->lsf][2][frame->bitrate_index];
    int32_t rate = sampling_rate_table[frame->sampling_index];
    frame->decode_hook = decode_layer3_frame;
    frame->frame_size = kbits * 144000 / (rate << frame->lsf) + frame->padding - 4;
    return 1;
}
