// Little-endian 16- and 32-bit fields in byte buffers, as the file formats we read and
// write (RIFF/WAVE, PE, an appended tune's trailer) store them.
#pragma once

#include <stdint.h>

inline uint32_t load_le16(const uint8_t* p) {
    return p[0] | uint32_t(p[1]) << 8;
}

inline uint32_t load_le32(const uint8_t* p) {
    return load_le16(p) | load_le16(p + 2) << 16;
}

inline void store_le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void store_le32(uint8_t* p, uint32_t v) {
    store_le16(p, v);
    store_le16(p + 2, v >> 16);
}
