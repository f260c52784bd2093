// The bit cursor's reads and the bit reservoir's carry-over.
#include <gtest/gtest.h>
#include <string.h>

#include "decoder/bit_reader.h"
#include "decoder/decoder.h"

namespace {

// bit_ptr and bit_index are the reader's shared cursor: the byte being read, and the bit within it
// counted from the most significant, 0 to 7.
void point_at(uint8_t* p, int32_t index) {
    bit_ptr = p;
    bit_index = index;
}

TEST(BitReader, GetBitReadsMostSignificantFirst) {
    uint8_t bytes[] = {0xA5, 0x0F};
    point_at(bytes, 0);
    const int expected[] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (int bit : expected)
        EXPECT_EQ(get_bit(), bit);
    EXPECT_EQ(bit_ptr, bytes + 1);
    EXPECT_EQ(bit_index, 0);
}

TEST(BitReader, GetBitsThenGetBitsFastContinueAcrossBytes) {
    uint8_t bytes[] = {0xA5, 0x0F, 0x00, 0x00};
    point_at(bytes, 0);
    // 12 bits from bit 0 are all of 0xA5 plus the high nibble 0 of 0x0F, giving 0xA50. The cursor
    // is left 4 bits into byte 1.
    EXPECT_EQ(get_bits(12), 0xA50);
    EXPECT_EQ(bit_ptr, bytes + 1);
    EXPECT_EQ(bit_index, 4);
    EXPECT_EQ(get_bits_fast(4), 0xF);
    EXPECT_EQ(bit_ptr, bytes + 2);
    EXPECT_EQ(bit_index, 0);
}

TEST(BitReader, WidestReadsAtTheLastBitOfAByte) {
    uint8_t bytes[] = {0x01, 0x23, 0x45, 0x00};
    point_at(bytes, 7);
    // From bit 7, 17 bits are the low 1 of 0x01 followed by 0x23 and 0x45, giving 0x12345. 16 bits
    // stop one short: 0x12345 >> 1 = 0x91A2, ending at bit 7 of byte 2.
    EXPECT_EQ(get_bits(17), 0x12345);
    EXPECT_EQ(bit_ptr, bytes + 3);
    EXPECT_EQ(bit_index, 0);

    point_at(bytes, 7);
    EXPECT_EQ(get_bits(16), 0x91A2);
    EXPECT_EQ(bit_ptr, bytes + 2);
    EXPECT_EQ(bit_index, 7);

    uint8_t nine[] = {0x01, 0xFF, 0x00};
    point_at(nine, 7);
    EXPECT_EQ(get_bits_fast(9), 0x1FF);
    EXPECT_EQ(bit_ptr, nine + 2);
    EXPECT_EQ(bit_index, 0);
}

TEST(BitReader, ZeroBitReadsLeaveTheCursor) {
    point_at(nullptr, 3); // get_bits(0) must not touch memory
    EXPECT_EQ(get_bits(0), 0);
    EXPECT_EQ(bit_ptr, nullptr);
    EXPECT_EQ(bit_index, 3);

    uint8_t bytes[] = {0xFF, 0xFF};
    point_at(bytes, 5);
    EXPECT_EQ(get_bits_fast(0), 0);
    EXPECT_EQ(bit_ptr, bytes);
    EXPECT_EQ(bit_index, 5);
}

class Reservoir : public ::testing::Test {
  protected:
    void SetUp() override {
        decoder_init(&dec);
        current_decoder = &dec;
    }
    void TearDown() override { decoder_exit(&dec); }
    Mp3Decoder dec;
};

// Before any frame there is no previous body. A backstep of 5 fails and leaves the cursor
// untouched, while 0 succeeds and only drops the bit position to 0.
TEST_F(Reservoir, BeforeAnyFrameOnlyAnEmptyBackstepSucceeds) {
    uint8_t* cursor = dec.frame_buffers[0] + 520;
    point_at(cursor, 6);
    EXPECT_EQ(set_backstep(5), -1);
    EXPECT_EQ(bit_ptr, cursor);
    EXPECT_EQ(bit_index, 6);

    EXPECT_EQ(set_backstep(0), 0);
    EXPECT_EQ(bit_ptr, cursor);
    EXPECT_EQ(bit_index, 0);
}

TEST_F(Reservoir, CarriesTheTailOfThePreviousBodyInFrontOfTheCursor) {
    // Previous body (300 bytes, behind earlier carried bytes) in buffer 0; the current
    // frame is in buffer 1 and buffer_index already names buffer 0, as during a decode hook.
    const int32_t prev_size = 300;
    // The byte value advances by 7 per position, so a copy shifted by a byte fails the memcmp.
    for (int i = 0; i < 2304; ++i)
        dec.frame_buffers[0][i] = uint8_t(i * 7 + 3);
    dec.prev_frame_size = prev_size;
    dec.buffer_index = 0;
    // Buffer 1's body also begins at offset 512, so the cursor is 32 bytes into it.
    uint8_t* cursor = dec.frame_buffers[1] + 512 + 32;

    // After a backstep of n, the n bytes before the cursor must equal the last n bytes in front of
    // offset 512 + 300 of buffer 0. With n = 511 this reaches 211 bytes before buffer 0's body.
    for (int32_t n : {200, 511}) {
        point_at(cursor, 2);
        ASSERT_EQ(set_backstep(n), 0);
        EXPECT_EQ(bit_ptr, cursor - n);
        EXPECT_EQ(bit_index, 0);
        EXPECT_EQ(0, memcmp(bit_ptr, dec.frame_buffers[0] + 512 + prev_size - n, size_t(n)));
    }
}

} // namespace
