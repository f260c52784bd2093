// A Linux player's tune that was not linked in (bgloop-make --linux): the stream's
// bytes appended to the executable file, then a trailer of appended_trailer_size bytes
// that ends the file and gives the stream's size, the player's options and checksums.
#pragma once

#include <stddef.h>
#include <stdint.h>

const uint32_t appended_trailer_size = 32;

struct AppendedTune {
    uint64_t offset; // of the stream's first byte in the file
    uint32_t size;
    uint32_t options;      // BGLOOP_OPTION_ flags (resources/stream_resource.h)
    uint32_t stream_crc32; // of the stream's bytes
};

// Continues the CRC-32 (ISO 3309, as zip and PNG use it) `crc` of earlier bytes over
// n more; 0 starts one.
uint32_t appended_crc32(uint32_t crc, const uint8_t* p, size_t n);

// Fills the trailer of a stream of `size` bytes whose CRC-32 is `stream_crc32`.
void appended_trailer_write(uint32_t size, uint32_t options, uint32_t stream_crc32,
                            uint8_t trailer[appended_trailer_size]);

// Reads the last appended_trailer_size bytes of a file of file_size bytes; false unless
// they are a whole trailer whose stream lies within the file (the stream's own bytes
// are the caller's to check against stream_crc32).
bool appended_trailer_read(const uint8_t trailer[appended_trailer_size], uint64_t file_size,
                           AppendedTune* tune);
