// The decoder's entry points: decoder_feed queues each piece, decodes the next
// frame header, waits for the whole body, moves it into a frame buffer behind
// the reservoir room, points the bit cursor at it and calls the decode hook.
#include "decoder/decoder.h"

#include "decoder/bit_reader.h"
#include "decoder/frame_header.h"
#include "decoder/input_queue.h"
#include "decoder/layer3/requantize.h"
#include "decoder/layer3/tables.h"
#include "decoder/synth/synth_tables.h"
#include "runtime/runtime.h"

namespace {
const int32_t max_frame_pcm_bytes = 4608; // 1152 samples x 2 channels x 2 bytes
const int32_t reservoir_room = 512;       // bytes in front of each stored body
} // namespace

Mp3Decoder* current_decoder;

int32_t decoder_init(Mp3Decoder* dec) {
    rt_memset(dec, 0, sizeof(Mp3Decoder));
    dec->pending_size = 0;
    dec->prev_frame_size = -1;
    dec->queued_bytes = 0;
    dec->queue_head = nullptr;
    dec->queue_tail = nullptr;
    dec->buffer_index = 0;
    dec->synth_offset = 1;
    init_synth_window(32767);
    init_layer3_tables(32);
    return 1;
}

int32_t decoder_feed(Mp3Decoder* dec, const uint8_t* in, int32_t in_len, uint8_t* out,
                     int32_t out_size, int32_t* out_done) {
    current_decoder = dec;
    if (out_size < max_frame_pcm_bytes) return -1;
    // A negative length is refused; an empty piece has nothing to queue.
    if (in && in_len < 0) return -1;
    if (in && in_len > 0 && !queue_push(dec, in, in_len)) return -1;

    if (dec->pending_size == 0) {
        if (dec->queued_bytes < 4) return 1;
        read_header_word(dec);
        if (decode_header(&dec->frame, dec->header_word) <= 0) return -1;
        dec->pending_size = dec->frame.frame_size;
    }
    if (dec->frame.frame_size > dec->queued_bytes) return 1;

    uint8_t* body = dec->frame_buffers[dec->buffer_index] + reservoir_room;
    bit_ptr = body;
    bit_index = 0;
    main_data_end = body + dec->pending_size;
    // From here to the end of the hook buffer_index names the previous frame's buffer.
    dec->buffer_index ^= 1;
    queue_move(dec, body, dec->pending_size);

    *out_done = 0;
    if (dec->frame.error_protection) get_bits(16); // the CRC word is skipped, not verified
    if (dec->frame.decode_hook(&dec->frame, out, out_done) < 0) return -1;
    dec->prev_frame_size = dec->pending_size;
    dec->pending_size = 0;
    return 0;
}

void decoder_exit(Mp3Decoder* dec) {
    queue_free_all(dec);
}
