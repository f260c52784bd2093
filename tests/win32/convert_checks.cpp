// The scanner, the decoder's queue and the image builder over the movable global
// heap, as built for Windows: a run of three frames behind junk becomes a WAVE image.
#include "convert/convert.h"
#include "convert/frame_scan.h"
#include "tests/win32/wintest.h"

namespace {
const int junk = 9;
const int frame_length = 417; // 128 kbit/s, 44100 Hz
uint8_t stream[junk + 3 * frame_length];

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
} // namespace

void run_convert_tests() {
    for (int i = 0; i < junk; ++i)
        stream[i] = 0xFF;
    for (int f = 0; f < 3; ++f) {
        uint8_t* p = stream + junk + f * frame_length;
        p[0] = 0xFF;
        p[1] = 0xFB;
        p[2] = 0x90;
        p[3] = 0xC0;
    }
    WT_CHECK(scan_frames(stream, sizeof stream) == stream + junk);
    WT_EQ(scan_frame_count, 3);

    const uint8_t* w = convert_mp3_to_wav(stream, sizeof stream);
    WT_CHECK(w != nullptr);
    if (!w) return;
    WT_CHECK(w[0] == 'R' && w[8] == 'W' && w[36] == 'd');
    WT_EQ(w[22], 1);
    WT_EQ(le32(w + 24), 44100u);
    WT_EQ(le32(w + 28), 88200u);
    WT_EQ(le32(w + 4), 36 + le32(w + 40));
    WT_EQ(scan_frame_count, 0);
    WT_CHECK(convert_mp3_to_wav(stream, 4) == nullptr);
}
