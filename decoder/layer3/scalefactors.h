// Scale factors of one granule and channel (ISO/IEC 11172-3 2.4.1.7 and 2.4.2.7,
// ISO/IEC 13818-3): read from the bit cursor into a 39-entry array laid out as the
// band maps of tables.h walk it, one entry per map entry.
#pragma once

#include <stdint.h>

#include "decoder/layer3/side_info.h"

// MPEG-1: fills scf (22 entries for long blocks, 39 short, 38 mixed); granule 1 of a
// long block keeps the groups that scfsi marks for reuse. Returns the bits read.
int32_t read_scalefactors_mpeg1(int32_t* scf, const GranuleInfo* gi);

// LSF: fills scf (22, 39 or 38 entries) and gi->preflag; intensity_channel selects
// the lengths of the intensity-coded channel. widths, unless null, receives each
// entry's bit width (0 for entries written as 0 without reading). Returns the bits read.
int32_t read_scalefactors_lsf(int32_t* scf, GranuleInfo* gi, int32_t intensity_channel,
                              int32_t* widths);
