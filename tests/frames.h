// Synthetic MPEG audio frames for the tests: a 4-byte header followed by a
// zero body, so the side information of each frame reads as all zero.
#pragma once

#include <stdint.h>

#include <vector>

inline std::vector<uint8_t> make_frame(uint8_t b1, uint8_t b2, uint8_t b3, size_t length) {
    std::vector<uint8_t> f(length, 0);
    f[0] = 0xFF;
    f[1] = b1;
    f[2] = b2;
    f[3] = b3;
    return f;
}

inline void append(std::vector<uint8_t>& stream, const std::vector<uint8_t>& bytes) {
    stream.insert(stream.end(), bytes.begin(), bytes.end());
}

inline void append_frames(std::vector<uint8_t>& stream, int count, uint8_t b1, uint8_t b2,
                          uint8_t b3, size_t length) {
    for (int i = 0; i < count; ++i)
        append(stream, make_frame(b1, b2, b3, length));
}
