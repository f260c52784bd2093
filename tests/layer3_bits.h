// Test helpers for the Layer III stages: a bit writer that builds streams most
// significant bit first, cursor set-up over its bytes, and Huffman code words
// taken from the decoder's own trees.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "decoder/bit_reader.h"
#include "decoder/layer3/requantize.h"
#include "decoder/layer3/tables.h"

struct BitWriter {
    std::vector<uint8_t> bytes;
    int64_t bits = 0;

    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i)
            put_bit((value >> i) & 1);
    }
    void put_bit(int bit) {
        if (bits % 8 == 0) bytes.push_back(0);
        if (bit) bytes.back() |= 0x80 >> (bits % 8);
        ++bits;
    }
    void put_code(const std::string& code) {
        for (char c : code)
            put_bit(c == '1');
    }
};

// Bytes of a frame body with slack behind them, as the frame buffers have; the
// cursor starts at their first bit and main_data_end marks their end.
struct Body {
    std::vector<uint8_t> buffer;
    explicit Body(const BitWriter& w, size_t slack = 32) : buffer(w.bytes) {
        buffer.resize(w.bytes.size() + slack, 0);
        bit_ptr = buffer.data();
        bit_index = 0;
        main_data_end = buffer.data() + w.bytes.size();
    }
    int64_t bits_read() const { return (bit_ptr - buffer.data()) * 8 + bit_index; }
};

// The code word of every leaf of a flattened tree, by leaf value.
inline void collect_codes(const int16_t* tree, int32_t at, const std::string& path,
                          std::vector<std::string>& codes) {
    if (tree[at] >= 0) {
        codes.at(tree[at]) = path;
        return;
    }
    collect_codes(tree, at + 1, path + "0", codes);
    collect_codes(tree, at + 1 - tree[at], path + "1", codes);
}

inline std::vector<std::string> codes_of(const int16_t* tree) {
    std::vector<std::string> codes(256);
    collect_codes(tree, 0, "", codes);
    return codes;
}

inline void ensure_layer3_tables() {
    static bool built = false;
    if (!built) init_layer3_tables(32);
    built = true;
}
