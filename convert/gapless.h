// Gapless information: reads the tag that common encoders put in the first frame of
// a stream (frame count, encoder delay, padding) and works out how many sample
// frames to drop from each end of the decoded image so that it loops seamlessly.
#pragma once

#include <stdint.h>

struct GaplessTrim {
    uint32_t delay;   // the encoder's delay, in sample frames
    uint32_t padding; // the encoder's padding at the end
    uint32_t front;   // sample frames to drop at the start of the image
    uint32_t end;     // and at its end
};

// Reads the tag of the run's first frame (frame_bytes long; run_frames frames in the
// run) into delay and padding. False, with *trim untouched, when there is no tag or
// it is cut off, corrupt or stale, or it gives neither delay nor padding.
bool gapless_read(const uint8_t* frame, uint32_t frame_bytes, int32_t run_frames,
                  GaplessTrim* trim);

// Sets front and end from delay and padding for an image of total sample frames
// (total >= 1) decoded from frames of frame_samples each; keeps at least one.
void gapless_plan(GaplessTrim* trim, uint32_t frame_samples, uint32_t total);
