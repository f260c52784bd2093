// Intensity stereo (ISO/IEC 11172-3 2.4.3.4.9.3, ISO/IEC 13818-3 2.4.3.2): takes a
// granule's two requantised channels and channel 1's scale factors, and rebuilds both
// channels from channel 0 in the bands above channel 1's last non-zero value.
#pragma once

#include <stdint.h>

#include "decoder/layer3/side_info.h"

// xr: channel 0's 576 lines, then channel 1's. scf, scf_bits and gi belong to channel
// 1; scf_bits holds each scale factor's width (LSF only: its all-ones value marks a
// band that is not intensity-coded; MPEG-1 uses 7 and may pass null).
void intensity_stereo(float xr[2][576], const int32_t scf[39], const int32_t scf_bits[39],
                      const GranuleInfo& gi, int32_t sampling_index, int32_t ms_stereo,
                      int32_t lsf);
