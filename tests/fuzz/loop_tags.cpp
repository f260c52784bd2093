// Fuzz target: the loop tag reader on arbitrary streams (ID3v2 tags at the start, an
// APEv2 tag at the end) and the smpl reader on arbitrary WAVE files. A loop found must
// lie within the sound it was checked against; a status must agree with its reason.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "convert/loop_points.h"

namespace {

void check(LoopStatus status, LoopPoints loop, const char* reason, uint32_t frames) {
    if ((status == loop_ignored) != (reason != nullptr)) abort();
    if (status == loop_found && !loop_points_valid(loop, frames)) abort();
    if (status != loop_found && (loop.start || loop.end)) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    LoopTags tags;
    loop_tags_read(data, uint32_t(size), &tags);
    if (tags.present > 7) abort();
    const uint32_t lengths[] = {0, 1, 44100, tags.value[0] + 1, tags.value[2], 0xFFFFFFFFu};
    for (uint32_t frames : lengths) {
        LoopPoints loop;
        const char* reason;
        const LoopStatus status = loop_tags_check(tags, frames, &loop, &reason);
        check(status, loop, reason, frames);
        if (status == loop_none && (tags.present || tags.fault)) abort();
    }
    LoopPoints loop;
    const char* reason;
    const LoopStatus status = loop_points_wave(data, uint32_t(size), &loop, &reason);
    check(status, loop, reason, status == loop_found ? loop.end : 0);
    return 0;
}
