// The trailer of a tune appended to a Linux player: written by bgloop-make, read by the
// player. Layout, little-endian: stream size (8 bytes), options (4), CRC-32 of the
// stream (4), zero (4), CRC-32 of the 20 bytes before (4), the mark "BGLOOPT1" (8).
#include "resources/appended_tune.h"
#include "runtime/little_endian.h"

namespace {
const uint8_t mark[8] = {'B', 'G', 'L', 'O', 'O', 'P', 'T', '1'};
const uint32_t checked_bytes = 20;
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
    store_le32(trailer, size);
    store_le32(trailer + 4, 0);
    store_le32(trailer + 8, options);
    store_le32(trailer + 12, stream_crc32);
    store_le32(trailer + 16, 0);
    store_le32(trailer + 20, appended_crc32(0, trailer, checked_bytes));
    for (int i = 0; i < 8; ++i)
        trailer[24 + i] = mark[i];
}

bool appended_trailer_read(const uint8_t trailer[appended_trailer_size], uint64_t file_size,
                           AppendedTune* tune) {
    for (int i = 0; i < 8; ++i)
        if (trailer[24 + i] != mark[i]) return false;
    if (load_le32(trailer + 20) != appended_crc32(0, trailer, checked_bytes)) return false;
    // A stream of 4 GiB or more, or one longer than the file, is no trailer of ours.
    if (load_le32(trailer + 4) != 0 || load_le32(trailer + 16) != 0) return false;
    const uint32_t size = load_le32(trailer);
    if (file_size < appended_trailer_size || file_size - appended_trailer_size < size) return false;
    tune->offset = file_size - appended_trailer_size - size;
    tune->size = size;
    tune->options = load_le32(trailer + 8);
    tune->stream_crc32 = load_le32(trailer + 12);
    return true;
}
