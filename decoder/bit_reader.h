// The bit cursor over the frame being decoded, most significant bit first, and
// the Layer III bit reservoir: set_backstep places main data carried over from
// earlier frames directly in front of the cursor.
#pragma once

#include <stdint.h>

// The byte holding the next bit, and that bit's position in it (0 = most significant).
extern uint8_t* bit_ptr;
extern int32_t bit_index;

// The next bit.
inline int32_t get_bit() {
    int32_t bit = (bit_ptr[0] >> (7 - bit_index)) & 1;
    bit_index += 1;
    bit_ptr += bit_index >> 3;
    bit_index &= 7;
    return bit;
}

// The next n bits (0..17), first bit most significant; always loads three bytes.
inline int32_t get_bits(int32_t n) {
    if (n == 0) return 0;
    uint32_t v = (uint32_t(bit_ptr[0]) << 16) | (uint32_t(bit_ptr[1]) << 8) | bit_ptr[2];
    v = ((v << bit_index) & 0xFFFFFF) >> (24 - n);
    bit_index += n;
    bit_ptr += bit_index >> 3;
    bit_index &= 7;
    return int32_t(v);
}

// The next n bits (0..9); loads two bytes.
inline int32_t get_bits_fast(int32_t n) {
    uint32_t v = (uint32_t(bit_ptr[0]) << 8) | bit_ptr[1];
    v = ((v << bit_index) & 0xFFFF) >> (16 - n);
    bit_index += n;
    bit_ptr += bit_index >> 3;
    bit_index &= 7;
    return int32_t(v);
}

// Copies the last n bytes of the previous frame's main data in front of the
// cursor and moves the cursor back onto them at bit 0. 0, or -1 when n > 0 and
// no frame has been decoded yet (nothing changes then).
int32_t set_backstep(int32_t n);
