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

// Writes one granule and channel of side information (ISO/IEC 11172-3 2.4.1.7,
// ISO/IEC 13818-3 2.4.1.7) from any record with the fields named here.
template <typename Granule> void put_granule(BitWriter& w, const Granule& g, bool lsf) {
    w.put(g.part2_3_length, 12);
    w.put(g.big_values, 9);
    w.put(g.global_gain, 8);
    w.put(g.scalefac_compress, lsf ? 9 : 4);
    w.put(g.switching, 1);
    if (g.switching) {
        w.put(g.block_type, 2);
        w.put(g.mixed, 1);
        w.put(g.tables[0], 5);
        w.put(g.tables[1], 5);
        for (uint32_t s : g.subblock_gain)
            w.put(s, 3);
    } else {
        for (uint32_t t : g.tables)
            w.put(t, 5);
        w.put(g.region0_count, 4);
        w.put(g.region1_count, 3);
    }
    if (!lsf) w.put(g.preflag, 1);
    w.put(g.scalefac_scale, 1);
    w.put(g.count1table_select, 1);
}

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
