// The trailer of a tune appended to a Linux player: written by bgloop-make, read by the
// player. Layout, little-endian: stream size (8 bytes), options (4), CRC-32 of the
// stream (4), zero (4), CRC-32 of the 20 bytes before (4), the mark "BGLOOPT1" (8).
#include "resources/appended_tune.h"

namespace {
const uint8_t mark[8] = {'B', 'G', 'L', 'O', 'O', 'P', 'T', '1'};
const uint32_t checked_bytes = 20;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> 8 * i);
}

uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
} // namespace

uint32_t appended_crc32(uint32_t crc, const uint8_t* p, size_t n) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void appended_trailer_write(uint32_t size, uint32_t options, uint32_t stream_crc32,
                            uint8_t trailer[appended_trailer_size]) {
    put32(trailer, size);
    put32(trailer + 4, 0);
    put32(trailer + 8, options);
    put32(trailer + 12, stream_crc32);
    put32(trailer + 16, 0);
    put32(trailer + 20, appended_crc32(0, trailer, checked_bytes));
    for (int i = 0; i < 8; ++i)
        trailer[24 + i] = mark[i];
}

bool appended_trailer_read(const uint8_t trailer[appended_trailer_size], uint64_t file_size,
                           AppendedTune* tune) {
    for (int i = 0; i < 8; ++i)
        if (trailer[24 + i] != mark[i]) return false;
    if (get32(trailer + 20) != appended_crc32(0, trailer, checked_bytes)) return false;
    // A stream of 4 GiB or more, or one longer than the file, is no trailer of ours.
    if (get32(trailer + 4) != 0 || get32(trailer + 16) != 0) return false;
    const uint32_t size = get32(trailer);
    if (file_size < appended_trailer_size || file_size - appended_trailer_size < size) return false;
    tune->offset = file_size - appended_trailer_size - size;
    tune->size = size;
    tune->options = get32(trailer + 8);
    tune->stream_crc32 = get32(trailer + 12);
    return true;
}
