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

// The loop of a WAVE file's smpl chunk (the file's `size` bytes at `file`), checked
// against the frames of its data chunk; *reason (static text) says why one was ignored.
LoopStatus loop_points_wave(const uint8_t* file, uint32_t size, LoopPoints* loop,
                            const char** reason);

// Checks a loop given by a program against a sound of `frames` sample frames.
bool loop_points_valid(LoopPoints loop, uint32_t frames);
