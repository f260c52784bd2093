// Input queue of the decoder: every pushed piece is copied into a fixed block
// of its own, behind its node; queued_bytes is always the sum of the unconsumed
// bytes (size - pos) over the chunks. Blocks of short pieces are kept for reuse.
#include "decoder/input_queue.h"

#include "runtime/runtime.h"

namespace {

// Pieces up to short_piece bytes get a block of that room, and up to spare_limit
// such blocks are kept once used up: feeding in small pieces then allocates only
// until the queue reaches its longest, not once per piece (heaps that are slow to
// allocate and free make that the larger cost of feeding).
const int32_t short_piece = 64;
const int32_t spare_limit = 128;

InputChunk* new_chunk(Mp3Decoder* dec, int32_t len) {
    if (len <= short_piece && dec->spare_chunks) {
        InputChunk* node = dec->spare_chunks;
        dec->spare_chunks = node->next;
        dec->spare_count -= 1;
        return node;
    }
    const int32_t room = len <= short_piece ? short_piece : len;
    InputChunk* node = static_cast<InputChunk*>(rt_alloc(uint32_t(sizeof(InputChunk) + room)));
    if (node) node->data = reinterpret_cast<uint8_t*>(node + 1);
    return node;
}

void release_chunk(Mp3Decoder* dec, InputChunk* node) {
    if (node->size > short_piece || dec->spare_count == spare_limit) {
        rt_free(node);
        return;
    }
    node->next = dec->spare_chunks;
    dec->spare_chunks = node;
    dec->spare_count += 1;
}

} // namespace

InputChunk* queue_push(Mp3Decoder* dec, const uint8_t* bytes, int32_t len) {
    InputChunk* node = new_chunk(dec, len);
    if (!node) return nullptr;
    node->size = len;
    rt_memcpy(node->data, bytes, uint32_t(len));
    node->next = nullptr;
    node->prev = dec->queue_tail;
    node->pos = 0;
    if (!dec->queue_head)
        dec->queue_head = node;
    else
        dec->queue_tail->next = node;
    dec->queue_tail = node;
    dec->queued_bytes += len;
    return node;
}

void queue_pop(Mp3Decoder* dec) {
    InputChunk* node = dec->queue_head;
    dec->queue_head = node->next;
    if (dec->queue_head)
        dec->queue_head->prev = nullptr;
    else
        dec->queue_tail = nullptr;
    release_chunk(dec, node);
}

int32_t queue_read_byte(Mp3Decoder* dec) {
    while (dec->queue_head && dec->queue_head->pos >= dec->queue_head->size)
        queue_pop(dec);
    InputChunk* head = dec->queue_head;
    if (!head) return 0;
    dec->queued_bytes -= 1;
    return head->data[head->pos++];
}

void read_header_word(Mp3Decoder* dec) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word = (word << 8) | uint32_t(queue_read_byte(dec));
    dec->header_word = word;
}

void queue_move(Mp3Decoder* dec, uint8_t* dst, int32_t n) {
    int32_t moved = 0;
    while (moved < n) {
        InputChunk* head = dec->queue_head;
        int32_t take = head->size - head->pos;
        if (take > n - moved) take = n - moved;
        rt_memcpy(dst + moved, head->data + head->pos, uint32_t(take));
        head->pos += take;
        moved += take;
        dec->queued_bytes -= take;
        if (head->pos == head->size) queue_pop(dec);
    }
}

void queue_free_all(Mp3Decoder* dec) {
    InputChunk* node = dec->queue_head;
    while (node) {
        InputChunk* next = node->next;
        rt_free(node);
        node = next;
    }
    while (InputChunk* spare = dec->spare_chunks) {
        dec->spare_chunks = spare->next;
        rt_free(spare);
    }
    dec->queue_head = nullptr;
    dec->queue_tail = nullptr;
    dec->spare_count = 0;
    dec->queued_bytes = 0;
}
