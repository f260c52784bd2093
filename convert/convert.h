// The stream converter: finds the run of MPEG audio frames in a byte stream,
// decodes it and returns a complete 16-bit PCM RIFF/WAVE image in memory, and on
// request a report of why it failed or of what the loop point holds.
#pragma once

#include <stdint.h>

#include "convert/loop_points.h"

// Conversion flags. convert_gapless drops what the stream's gapless information
// marks as encoder delay, decoder delay and padding from the image.
// convert_release_input says the stream is a read-only mapping of a file (the
// player's embedded stream): the pages the decoding has passed are given back as it
// goes, so that they do not add to the image's memory.
const uint32_t convert_gapless = 1;
const uint32_t convert_release_input = 2;
// convert_loop_points reads the stream's loop tags into the report; where they give a
// loop, the image is trimmed as with convert_gapless, since the tags count sample
// frames of the sound as it was before encoding (a stream without gapless information
// keeps its image whole, and the tags count from its first sample). Tags that give no
// usable loop leave the image as without the flag.
const uint32_t convert_loop_points = 4;

enum ConvertStatus : int32_t {
    convert_ok,
    convert_no_frames,
    convert_decoder_error,
    convert_too_long,
    convert_out_of_memory,
};

struct ConvertReport {
    ConvertStatus status;
    int32_t failed_frame;    // convert_decoder_error: the frame, counted from 1 in the run,
    uint32_t failed_offset;  // and the byte offset of its header in the stream
    uint32_t minutes;        // convert_too_long: the stream's length, rounded up,
    uint32_t limit_minutes;  // and the longest this target takes at its format
    uint32_t sample_rate;    // convert_ok: samples per second of the image
    bool gapless;            // the stream carries gapless information:
    uint32_t trim_front;     // sample frames that it marks at the start
    uint32_t trim_end;       // and at the end (dropped with convert_gapless)
    uint32_t seam_jump;      // the largest step, over the channels, from the loop's
                             // last sample frame to its first
    uint32_t seam_pace;      // the largest step between neighbours within 32 sample
                             // frames of the loop point, on either side
    LoopStatus loop_status;  // convert_loop_points: what the stream's loop tags gave,
    LoopPoints loop;         // the loop when found (frames of the image's sound)
    const char* loop_reason; // and why they were ignored (static text)
};

// The WAVE image (valid for the life of the process), or null when the stream
// holds no run of two or more frames or cannot be decoded.
uint8_t* convert_mp3_to_wav(const uint8_t* stream, uint32_t size, uint32_t flags = 0);

// The same conversion, filling *report whether it succeeds or not.
uint8_t* convert_mp3_report(const uint8_t* stream, uint32_t size, uint32_t flags,
                            ConvertReport* report);

// Releases `image`, the image the last successful conversion returned.
void convert_free(uint8_t* image);
