// Frame header decoding with the generated tables, as built for Windows.
#include "decoder/frame_header.h"
#include "decoder/layer3/frame_decoder.h"
#include "tests/win32/wintest.h"

void run_frame_header_tests() {
    FrameHeader h = {};
    WT_EQ(decode_header(&h, 0xFFFB9000u), 1);
    WT_CHECK(h.lsf == 0 && h.mpeg25 == 0 && h.layer == 3 && h.error_protection == 0);
    WT_CHECK(h.bitrate_index == 9 && h.sampling_index == 0 && h.channels == 2);
    // Four less than the 417-byte frame at 128 kbit/s and 44100 Hz (144 × 128000 / 44100, rounded
    // down); the padded header below gives 414.
    WT_EQ(h.frame_size, 413);
    WT_CHECK(h.decode_hook == &decode_layer3_frame);

    WT_EQ(decode_header(&h, 0xFFFA9200u), 1);
    WT_CHECK(h.error_protection == 1 && h.padding == 1 && h.frame_size == 414);
    WT_EQ(decode_header(&h, 0xFFF38400u), 1);
    WT_CHECK(h.lsf == 1 && h.sampling_index == 4 && h.frame_size == 188);
    WT_EQ(decode_header(&h, 0xFFE3EAC0u), 1);
    WT_CHECK(h.mpeg25 == 1 && h.sampling_index == 8 && h.channels == 1);
    // MPEG 2.5 at 160 kbit/s and 8000 Hz with padding: 72 × 160000 / 8000 + 1 = 1441, less 4.
    WT_EQ(h.frame_size, 1437);

    // Refused: reserved sampling bits, bitrate index 0, bitrate index 15, reserved layer bits, and
    // a Layer II header.
    WT_EQ(decode_header(&h, 0xFFFB9C00u), 0);
    WT_EQ(decode_header(&h, 0xFFFB0000u), 0);
    WT_EQ(decode_header(&h, 0xFFFBF000u), 0);
    WT_EQ(decode_header(&h, 0xFFF99000u), 0);
    WT_EQ(decode_header(&h, 0xFFFD9000u), 0);
}
