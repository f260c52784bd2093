// The Layer III frame driver: reads the side information, engages the bit reservoir
// and runs, granule by granule, scale factors and requantisation, mid/side and
// intensity stereo, the hybrid filterbank and the synthesis that appends the PCM.
#include "decoder/layer3/frame_decoder.h"

#include "decoder/bit_reader.h"
#include "decoder/layer3/hybrid_filter.h"
#include "decoder/layer3/requantize.h"
#include "decoder/layer3/scalefactors.h"
#include "decoder/layer3/side_info.h"
#include "decoder/layer3/stereo.h"
#include "decoder/synth/dct64.h"
#include "decoder/synth/synth_filter.h"

namespace {

// The granule in flight: spectral lines, one row per channel (row 1 directly after
// row 0, as intensity stereo reads them), and the subband samples [channel][slot].
alignas(16) float hybrid_in[2][576];
alignas(16) float hybrid_out[2][18][32];
// The synthesis transforms of the granule's 18 time slots per channel (dct64_slots).
alignas(32) float slot_transforms[2][33][20];

// ISO/IEC 11172-3 2.4.3.4.9.2: the sum and difference of the two channels; the
// 2^-1/2 of the reconstruction is already in both channels' gains.
void undo_mid_side() {
    for (int32_t i = 0; i < 576; ++i) {
        const float m = hybrid_in[0][i];
        const float s = hybrid_in[1][i];
        hybrid_in[0][i] = (float)((double)m + s);
        hybrid_in[1][i] = (float)((double)m - s);
    }
}

} // namespace

int32_t decode_layer3_frame(FrameHeader* frame, uint8_t* out, int32_t* out_done) {
    const int32_t channels = frame->channels;
    const int32_t lsf = frame->lsf;
    const int32_t sampling_index = frame->sampling_index;
    const int32_t joint = frame->mode == 1;
    const int32_t ms_stereo = joint ? frame->mode_extension & 2 : 0;
    const int32_t i_stereo = joint ? frame->mode_extension & 1 : 0;
    const int32_t granules = lsf ? 1 : 2;

    SideInfo si;
    const int32_t refused = lsf ? read_side_info_lsf(&si, channels, ms_stereo, sampling_index)
                                : read_side_info_mpeg1(&si, channels, ms_stereo, sampling_index);
    if (refused) return -1;
    // Without an earlier frame to take the reservoir bytes from, the frame yields no PCM.
    if (set_backstep((int32_t)si.main_data_begin) < 0) return 0;

    // Both granules share the arrays, so scale factors reused through scfsi stay in
    // place; cleared so that every entry is defined whatever the block types.
    int32_t scf[2][39] = {};
    int32_t scf_bits[2][39] = {};

    for (int32_t g = 0; g < granules; ++g) {
        for (int32_t c = 0; c < channels; ++c) {
            GranuleInfo* gi = &si.granules[c][g];
            const int32_t part2_bits =
                lsf ? read_scalefactors_lsf(scf[c], gi, c ? i_stereo : 0, scf_bits[c])
                    : read_scalefactors_mpeg1(scf[c], gi);
            // An overrun ends the frame; PCM of earlier granules stays.
            if (dequantize_granule(hybrid_in[c], scf[c], gi, sampling_index, part2_bits)) return 0;
        }
        if (channels == 2) {
            GranuleInfo* gi0 = &si.granules[0][g];
            GranuleInfo* gi1 = &si.granules[1][g];
            if (ms_stereo) undo_mid_side();
            if (i_stereo)
                intensity_stereo(hybrid_in, scf[1], scf_bits[1], *gi1, sampling_index, ms_stereo,
                                 lsf);
            if (ms_stereo || i_stereo) {
                if (gi1->active_subbands > gi0->active_subbands)
                    gi0->active_subbands = gi1->active_subbands;
                else
                    gi1->active_subbands = gi0->active_subbands;
            }
        }
        for (int32_t c = 0; c < channels; ++c) {
            const GranuleInfo& gi = si.granules[c][g];
            antialias(hybrid_in[c], gi);
            hybrid_filter(hybrid_in[c], hybrid_out[c], c, gi);
        }
        // The transforms of all time slots run side by side; the slots then go
        // through the synthesis in order, as synth_mono and synth_channel would.
        if (channels == 1)
            dct64_slots(hybrid_out[0], slot_transforms[0]);
        else
            dct64_slots_stereo(hybrid_out[0], hybrid_out[1], slot_transforms[0],
                               slot_transforms[1]);
        for (int32_t t = 0; t < 18; ++t) {
            if (channels == 1) {
                synth_mono_transformed(slot_transforms[0], t, out, out_done);
            } else {
                synth_stereo_transformed(slot_transforms[0], slot_transforms[1], t, out, out_done);
            }
        }
    }
    return 0;
}
