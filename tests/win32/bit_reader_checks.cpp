// The bit cursor's reads and the reservoir's carry-over, as built for Windows.
#include "decoder/bit_reader.h"
#include "decoder/decoder.h"
#include "tests/win32/wintest.h"

namespace {
Mp3Decoder dec;
}

void run_bit_reader_tests() {
    // 0xA5 is 10100101, read high bit first; the eighth bit moves the cursor to the next byte.
    uint8_t bytes[] = {0xA5, 0x0F, 0x00, 0x00};
    bit_ptr = bytes;
    bit_index = 0;
    const int32_t expected[] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (int32_t bit : expected)
        WT_EQ(get_bit(), bit);
    WT_CHECK(bit_ptr == bytes + 1 && bit_index == 0);

    bit_ptr = bytes;
    WT_EQ(get_bits(12), 0xA50);
    WT_CHECK(bit_ptr == bytes + 1 && bit_index == 4);
    WT_EQ(get_bits_fast(4), 0xF);
    WT_CHECK(bit_ptr == bytes + 2 && bit_index == 0);

    uint8_t wide[] = {0x01, 0x23, 0x45, 0x00};
    bit_ptr = wide;
    bit_index = 7;
    // From bit 7 of 0x01: its last bit 1, then 0x23 and 0x45, 17 bits in all, ending on byte 3.
    WT_EQ(get_bits(17), 0x12345);
    WT_CHECK(bit_ptr == wide + 3 && bit_index == 0);
    WT_EQ(get_bits(0), 0);
    WT_CHECK(bit_ptr == wide + 3 && bit_index == 0);

    decoder_init(&dec);
    current_decoder = &dec;
    uint8_t* cursor = dec.frame_buffers[1] + 512 + 32;
    bit_ptr = cursor;
    bit_index = 5;
    // With the fresh decoder a backstep of 5 is refused with -1 and leaves cursor and index alone.
    WT_EQ(set_backstep(5), -1);
    WT_CHECK(bit_ptr == cursor && bit_index == 5);

    // Step 7 is odd, so the pattern repeats only every 256 bytes and a shifted copy would show.
    for (int i = 0; i < 2304; ++i)
        dec.frame_buffers[0][i] = uint8_t(i * 7 + 3);
    dec.prev_frame_size = 300;
    WT_EQ(set_backstep(511), 0);
    WT_CHECK(bit_ptr == cursor - 511 && bit_index == 0);
    bool same = true;
    for (int i = 0; i < 511; ++i)
        same = same && bit_ptr[i] == dec.frame_buffers[0][301 + i];
    WT_CHECK(same);
    decoder_exit(&dec);
}
