// Fuzz target: the whole converter (frame scan, decoder, image builder) on
// arbitrary bytes. A returned image must be self-consistent and lie inside its
// block; it is released afterwards so that the fuzzer's leak check stays exact.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "convert/convert.h"
#include "runtime/runtime.h"

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    uint8_t* image = convert_mp3_to_wav(data, uint32_t(size));
    if (!image) return 0;
    uint32_t data_bytes = le32(image + 40);
    uint32_t block_align = image[32];
    if (le32(image + 4) != 36 + data_bytes) abort();
    if (block_align != 2 && block_align != 4) abort();
    if (data_bytes % block_align != 0) abort();
    // Touch the last sample so that an image larger than its block is reported.
    if (data_bytes > 0) {
        volatile uint8_t last = image[44 + data_bytes - 1];
        (void)last;
    }
    // On Linux a movable block's handle is its address.
    rt_movable_free(reinterpret_cast<uintptr_t>(image));
    return 0;
}
