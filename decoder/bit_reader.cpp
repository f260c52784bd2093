// The bit cursor's state and the bit reservoir. The reservoir takes its bytes
// from the previous frame's buffer of the record that current_decoder names.
#include "decoder/bit_reader.h"

#include "decoder/decoder.h"
#include "runtime/runtime.h"

uint8_t* bit_ptr;
int32_t bit_index;

int32_t set_backstep(int32_t n) {
    Mp3Decoder* dec = current_decoder;
    if (dec->prev_frame_size < 0 && n > 0) return -1;
    bit_ptr -= n;
    if (n > 0) {
        // decoder_feed has already flipped buffer_index: it names the previous frame's buffer.
        const uint8_t* prev_end =
            dec->frame_buffers[dec->buffer_index] + 512 + dec->prev_frame_size;
        rt_memcpy(bit_ptr, prev_end - n, uint32_t(n));
    }
    bit_index = 0;
    return 0;
}
