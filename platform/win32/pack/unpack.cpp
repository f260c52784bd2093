// Takes the compressed image written by pack-exe (beside this file) and gives back the bytes:
// LZ77 with range-coded adaptive bit models, then the E8/E9 filter undone. It
// touches no globals and calls only its own functions, so its compiled bytes run
// unchanged wherever the packed executable places them.
#include "platform/win32/pack/unpack.h"

namespace {

// Offsets of the bit models in the caller's array. The context `state` holds the
// kinds of the last two items, two bits each: literal, match, repeat, one-byte repeat.
constexpr int kIsMatch = 0;
constexpr int kIsRep = kIsMatch + 16;
constexpr int kRepIndex = kIsRep + 16;
constexpr int kLiteral = kRepIndex + 16 * 4;
constexpr int kMatchLen = kLiteral + 0x300;
constexpr int kRepLen = kMatchLen + 256;
constexpr int kSlot = kRepLen + 256;
constexpr int kDistBits = kSlot + 4 * 64;
constexpr int kModels = kDistBits + 64 * 32;
static_assert(kModels == kUnpackModels, "the packer reserves kUnpackModels");

typedef uint32_t __attribute__((may_alias, aligned(1))) Unaligned32;

struct RangeDecoder {
    const uint8_t* in;
    uint32_t range;
    uint32_t code;
};

// One bit under the adaptive probability `*prob` of a zero, in 1/2048.
uint32_t decode_bit(RangeDecoder* rc, uint16_t* prob) {
    if (rc->range < (1u << 24)) {
        rc->range <<= 8;
        rc->code = (rc->code << 8) | *rc->in++;
    }
    uint32_t bound = (rc->range >> 11) * *prob;
    if (rc->code < bound) {
        rc->range = bound;
        *prob += (2048 - *prob) >> 5;
        return 0;
    }
    rc->range -= bound;
    rc->code -= bound;
    *prob -= *prob >> 5;
    return 1;
}

// A value of `bits` bits, most significant first, each bit modelled in the
// context of those before it (models probs[1] onwards).
uint32_t decode_tree(RangeDecoder* rc, uint16_t* probs, int bits) {
    uint32_t m = 1;
    for (int i = 0; i < bits; ++i)
        m = (m << 1) | decode_bit(rc, probs + m);
    return m - (1u << bits);
}

} // namespace

extern "C" void unpack_image(const uint8_t* src, uint8_t* dst, uint32_t size, uint32_t code_size,
                             uint16_t* probs) {
    for (int i = 0; i < kModels; ++i)
        probs[i] = 1024;
    RangeDecoder rc = {src, 0xFFFFFFFF, 0};
    for (int i = 0; i < 4; ++i)
        rc.code = (rc.code << 8) | *rc.in++;

    uint8_t* out = dst;
    uint8_t* end = dst + size;
    uint32_t state = 0;
    uint32_t reps[4] = {0, 0, 0, 0}; // distances less 1, the latest first
    while (out < end) {
        uint32_t kind = 0, len = 0;
        if (!decode_bit(&rc, probs + kIsMatch + state)) {
            // After a match the byte at the latest distance predicts the literal up
            // to their first differing bit: until then its bits select the models.
            uint32_t symbol = 1, match_byte = 0, offset = 0;
            if (state & 3) {
                match_byte = out[-(int32_t)reps[0] - 1];
                offset = 0x100;
            }
            do {
                match_byte <<= 1;
                uint32_t match_bit = match_byte & offset;
                uint32_t bit = decode_bit(&rc, probs + kLiteral + offset + match_bit + symbol);
                symbol = (symbol << 1) | bit;
                offset &= bit ? match_bit : ~match_bit;
            } while (symbol < 0x100);
            *out++ = (uint8_t)symbol;
        } else if (decode_bit(&rc, probs + kIsRep + state)) {
            // A repeat moves the distance it uses to the front.
            uint32_t index = decode_tree(&rc, probs + kRepIndex + state * 4 - 1, 2);
            uint32_t distance = reps[index];
            for (; index; --index)
                reps[index] = reps[index - 1];
            reps[0] = distance;
            len = 1 + decode_tree(&rc, probs + kRepLen - 1, 8);
            kind = len == 1 ? 3 : 2;
        } else {
            len = 2 + decode_tree(&rc, probs + kMatchLen - 1, 8);
            // Slot 2n + b (n >= 1) stands for the distances from (2 + b) << (n - 1)
            // on; the n - 1 bits below are modelled by slot and position.
            uint32_t slot = decode_tree(&rc, probs + kSlot + (len < 5 ? len - 2 : 3) * 64 - 1, 6);
            uint32_t distance = slot;
            if (slot >= 4) {
                int bits = (int)(slot >> 1) - 1;
                distance = (2 | (slot & 1)) << bits;
                while (bits--)
                    distance |= decode_bit(&rc, probs + kDistBits + slot * 32 + bits) << bits;
            }
            for (int i = 3; i; --i)
                reps[i] = reps[i - 1];
            reps[0] = distance;
            kind = 1;
        }
        state = ((state << 2) | kind) & 15;
        for (; len && out < end; --len, ++out)
            *out = out[-(int32_t)reps[0] - 1];
    }

    // Calls and jumps hold absolute targets (modulo 2^25) where the relative one
    // fitted in 25 signed bits; other operands were left as they were.
    for (uint32_t i = 0; i + 5 <= code_size;) {
        if ((dst[i] & 0xFE) == 0xE8) {
            Unaligned32* operand = (Unaligned32*)(dst + i + 1);
            if (((*operand + 0x01000000) & 0xFE000000) == 0)
                *operand = (uint32_t)((int32_t)((*operand - (i + 5)) << 7) >> 7);
            i += 5;
        } else {
            ++i;
        }
    }
}
