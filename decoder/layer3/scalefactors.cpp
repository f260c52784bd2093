// Reads a granule's scale factors from the bit cursor: MPEG-1 with slen1/slen2 and
// scfsi reuse, LSF with the packed lengths and partitions of tables.h. Gives the
// scale-factor array and the number of bits read.
#include "decoder/layer3/scalefactors.h"

#include "decoder/bit_reader.h"
#include "decoder/layer3/tables.h"

namespace {

int32_t* read_values(int32_t* scf, int32_t count, int32_t slen) {
    for (int32_t i = 0; i < count; ++i)
        scf[i] = get_bits_fast(slen);
    return scf + count;
}

} // namespace

int32_t read_scalefactors_mpeg1(int32_t* scf, const GranuleInfo* gi) {
    int32_t s1 = slen_mpeg1[0][gi->scalefac_compress];
    int32_t s2 = slen_mpeg1[1][gi->scalefac_compress];
    if (gi->block_type == 2) {
        int32_t first = gi->mixed_block_flag ? 17 : 18;
        int32_t* p = read_values(read_values(scf, first, s1), 18, s2);
        p[0] = p[1] = p[2] = 0;
        return first * s1 + 18 * s2;
    }
    int32_t bits = 0;
    if (gi->scfsi < 0) {
        read_values(read_values(scf, 11, s1), 10, s2);
        bits = 11 * s1 + 10 * s2;
    } else {
        // scfsi bit 3 marks band group 0 (bands 0..5) for reuse, bit 0 group 3 (16..20).
        static const int32_t group_start[5] = {0, 6, 11, 16, 21};
        for (int32_t group = 0; group < 4; ++group) {
            if (gi->scfsi & (8 >> group)) continue;
            int32_t count = group_start[group + 1] - group_start[group];
            int32_t slen = group < 2 ? s1 : s2;
            read_values(scf + group_start[group], count, slen);
            bits += count * slen;
        }
    }
    scf[21] = 0;
    return bits;
}

int32_t read_scalefactors_lsf(int32_t* scf, GranuleInfo* gi, int32_t intensity_channel,
                              int32_t* widths) {
    uint32_t e = intensity_channel ? is_slen_table[gi->scalefac_compress >> 1]
                                   : slen_table[gi->scalefac_compress];
    gi->preflag = e >> 15 & 1;
    int32_t kind = gi->block_type != 2 ? 0 : gi->mixed_block_flag ? 2 : 1;
    const uint8_t* partitions = sfb_partition_table[kind][e >> 12 & 7];
    int32_t bits = 0, n = 0;
    for (int32_t i = 0; i < 4; ++i) {
        int32_t slen = (int32_t)(e >> 3 * i & 7);
        for (int32_t j = 0; j < partitions[i]; ++j, ++n) {
            scf[n] = slen ? get_bits_fast(slen) : 0;
            if (widths) widths[n] = slen;
        }
        bits += partitions[i] * slen;
    }
    for (int32_t j = 0; j < 2 * kind + 1; ++j, ++n) {
        scf[n] = 0;
        if (widths) widths[n] = 0;
    }
    return bits;
}
