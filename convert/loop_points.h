// Loop points: where a tune's own tags say its loop begins and ends (the text items
// LOOPSTART, LOOPLENGTH and LOOPEND of an MP3 stream's ID3v2 or APEv2 tag, the first
// loop of a WAVE file's smpl chunk), checked against the sound they loop.
#pragma once

#include <stdint.h>

// Sample frames of the sound: the loop plays frames start to end - 1, then again
// from start; what follows end is never played.
struct LoopPoints {
    uint32_t start;
    uint32_t end; // exclusive
};

enum LoopStatus : int32_t {
    loop_none,    // no loop tags
    loop_found,   // tags giving start < end <= the sound's length
    loop_ignored, // tags that give no usable loop (the report says why)
};

// What an MP3 stream's tags say, before it is checked against the sound: the values
// of LOOPSTART (or LOOP_START), LOOPLENGTH and LOOPEND (or LOOP_END) in sample
// frames of the sound as it was before encoding (the gapless-trimmed image), each
// where its bit in `present` is set; `fault` (static text) when the tags are unusable.
struct LoopTags {
    uint32_t present; // bit 0: start, bit 1: length, bit 2: end
    uint32_t value[3];
    const char* fault;
};

// Reads the loop tags of the stream's `size` bytes: the ID3v2 tags (versions 2.2 to
// 2.4) at its start, else an APEv2 tag at its end (before an ID3v1 tag).
void loop_tags_read(const uint8_t* stream, uint32_t size, LoopTags* tags);

// The loop the tags give for a sound of `frames` sample frames; *reason (static text)
// says why tags were ignored, null otherwise.
LoopStatus loop_tags_check(const LoopTags& tags, uint32_t frames, LoopPoints* loop,
                           const char** reason);

// The loop of a WAVE file's smpl chunk (the file's `size` bytes at `file`), checked
// against the frames of its data chunk; *reason (static text) says why one was ignored.
LoopStatus loop_points_wave(const uint8_t* file, uint32_t size, LoopPoints* loop,
                            const char** reason);

// A smpl chunk (header included) holding one endless forward loop, as
// loop_points_wave reads it back.
const uint32_t smpl_chunk_bytes = 68;
void loop_points_smpl(LoopPoints loop, uint32_t sample_rate, uint8_t* chunk);

// Checks a loop given by a program against a sound of `frames` sample frames.
bool loop_points_valid(LoopPoints loop, uint32_t frames);
