// The frame scanner: finds the first run of two or more MPEG audio frames whose
// headers follow each other at their measured lengths, and reports its frame
// count, byte length, sampling frequency and channel mode.
#pragma once

#include <stdint.h>

// Results of the last scan_frames call; the image builder counts
// scan_frame_count down once per decoded frame.
extern int32_t scan_frame_count;
extern int32_t scan_run_length;
extern int32_t scan_sample_rate;
extern uint16_t scan_mode;

// The start of the run (scan_run_length bytes, all inside the stream), or null
// when the stream holds no run of two or more frames.
const uint8_t* scan_frames(const uint8_t* stream, uint32_t size);

// The byte offset of frame index (counted from 0) from the start of the run the last
// scan found; the run's length when index is the frame count or beyond.
uint32_t scan_frame_offset(const uint8_t* run, int32_t index);
