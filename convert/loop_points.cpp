// Loop points read from a tune's tags and checked against its sound.
#include "convert/loop_points.h"

LoopStatus loop_points_wave(const uint8_t*, uint32_t, LoopPoints*, const char** reason) {
    *reason = nullptr;
    return loop_none;
}

bool loop_points_valid(LoopPoints loop, uint32_t frames) {
    return loop.start < loop.end && loop.end <= frames;
}
