// Fuzz target: the whole converter (frame scan, decoder, image builder) on
// arbitrary bytes. A returned image must be self-consistent and lie inside its
// block; a failed conversion must leave no block behind.
//
// The image's movable block is served here from fresh anonymous mappings with an
// inaccessible page behind each (the link wraps the runtime's movable-block
// calls): any write past the block faults, and the heap sanitizer's shadow
// upkeep of a 50 MiB heap block, which costs tens of milliseconds per input,
// is avoided.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "convert/convert.h"

namespace {

const size_t page = 4096;
int live_blocks;

struct Block {
    uint8_t* base;
    size_t size;
};
Block blocks[4];

size_t round_up(size_t n) {
    return (n + page - 1) / page * page;
}

Block* find(uintptr_t handle) {
    for (Block& b : blocks)
        if (b.base && uintptr_t(b.base) == handle) return &b;
    abort(); // a handle the runtime never gave out
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" {

uintptr_t __wrap_rt_movable_alloc(uint32_t n) {
    for (Block& b : blocks) {
        if (b.base) continue;
        size_t span = round_up(n);
        void* p =
            mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return 0;
        b.base = static_cast<uint8_t*>(p);
        b.size = n;
        mprotect(b.base + span, page, PROT_NONE);
        live_blocks += 1;
        return uintptr_t(b.base);
    }
    return 0;
}

void* __wrap_rt_movable_lock(uintptr_t block) {
    return find(block)->base;
}

void __wrap_rt_movable_free(uintptr_t block) {
    if (!block) return;
    Block* b = find(block);
    munmap(b->base, round_up(b->size) + page);
    b->base = nullptr;
    live_blocks -= 1;
}

uintptr_t __wrap_rt_movable_resize(uintptr_t block, uint32_t n) {
    Block* old = find(block);
    uintptr_t grown = __wrap_rt_movable_alloc(n);
    if (!grown) return 0;
    memcpy(reinterpret_cast<void*>(grown), old->base, old->size < n ? old->size : n);
    __wrap_rt_movable_free(block);
    return grown;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    uint8_t* image = convert_mp3_to_wav(data, uint32_t(size));
    if (!image) {
        if (live_blocks != 0) abort(); // a failed conversion kept its block
        return 0;
    }
    if (live_blocks != 1) abort();
    uint32_t data_bytes = le32(image + 40);
    uint32_t block_align = image[32];
    if (le32(image + 4) != 36 + data_bytes) abort();
    if (block_align != 2 && block_align != 4) abort();
    if (data_bytes % block_align != 0) abort();
    if (44 + size_t(data_bytes) > find(uintptr_t(image))->size) abort();
    __wrap_rt_movable_free(uintptr_t(image));
    return 0;
}
}
