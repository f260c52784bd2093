// Fuzz target: decoder_feed driven by a script in the input. Each step takes a
// control byte: 0 feeds nothing (in == null), 1..0xEF a piece of that many
// bytes, 0xF0..0xFE a piece of (c - 0xEF) * 256 bytes, 0xFF a call with an
// output area one byte too small. The piece bytes follow the control byte.
// After every call the queue must be well linked and queued_bytes must equal
// the unconsumed bytes it holds; PCM must stay inside the exact output area, and
// after a decoded frame the bit cursor, which only moves forward once the
// reservoir is in place, must still stand inside that frame's buffer with room
// for the three bytes a read loads: the buffers lie inside the decoder record,
// where the address sanitizer cannot see an overrun.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "decoder/bit_reader.h"
#include "decoder/decoder.h"

namespace {

const int32_t out_size = 4608; // one frame at most: an overrun leaves the heap block

Mp3Decoder dec;

void check_queue(const Mp3Decoder& d) {
    int64_t sum = 0;
    const InputChunk* prev = nullptr;
    for (const InputChunk* c = d.queue_head; c; c = c->next) {
        if (c->prev != prev || c->pos < 0 || c->pos > c->size) abort();
        sum += c->size - c->pos;
        prev = c;
    }
    if (d.queue_tail != prev || sum != d.queued_bytes) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* out = static_cast<uint8_t*>(malloc(out_size));
    decoder_init(&dec);
    size_t at = 0;
    int steps = 0;
    while (at < size && steps++ < 100000) {
        uint8_t c = data[at++];
        size_t len = c <= 0xEF ? c : size_t(c - 0xEF) * 256;
        if (c == 0xFF) len = 0;
        if (len > size - at) len = size - at;
        const uint8_t* in = c == 0 ? nullptr : data + at;
        at += len;
        int32_t done = -7;
        Mp3Decoder before;
        if (c == 0xFF) memcpy(&before, &dec, sizeof dec);
        int32_t r =
            decoder_feed(&dec, in, int32_t(len), out, c == 0xFF ? out_size - 1 : out_size, &done);
        check_queue(dec);
        if (c == 0xFF && (r != -1 || memcmp(&before, &dec, sizeof dec) != 0)) abort();
        if (r < -1 || r > 1) abort();
        if (r == 0 && (done < 0 || done > out_size)) abort();
        if (r == 0) {
            const uint8_t* buffer = dec.frame_buffers[dec.buffer_index ^ 1];
            if (bit_ptr < buffer || bit_ptr + 3 > buffer + sizeof dec.frame_buffers[0]) abort();
        }
        if (r == 1 && done != -7) abort();
    }
    decoder_exit(&dec);
    if (dec.queue_head || dec.queued_bytes) abort();
    free(out);
    return 0;
}
