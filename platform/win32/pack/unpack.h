// The unpacker of pack-exe's compressed images, shared by the packed
// executable's start-up code and the host tests.
#pragma once

#include <stdint.h>

// The number of bit models the unpacker keeps in the caller's array.
constexpr uint32_t kUnpackModels = 3680;

extern "C" {

// Decodes `size` bytes from the compressed bytes at `src` into `dst`, then turns
// the absolute call and jump targets back into relative ones in the first
// `code_size` bytes. `models` is room for kUnpackModels values. The input must come from
// pack-exe: it is not checked.
void unpack_image(const uint8_t* src, uint8_t* dst, uint32_t size, uint32_t code_size,
                  uint16_t* models);
}
