// Loop points checked against the sound they loop: the values of an MP3 stream's
// loop tags, and the first loop of a WAVE file's smpl chunk, which is also written here.
#include "convert/loop_points.h"

#include "runtime/little_endian.h"
#include "runtime/runtime.h"

namespace {

const uint32_t riff_header_bytes = 12; // "RIFF", size, "WAVE"
const uint32_t smpl_fixed_bytes = 36;  // the sampler fields in front of the loops
const uint32_t smpl_loop_bytes = 24;   // a loop: id, type, start, end, fraction, count
const uint32_t smpl_loop_count_at = 28;
const uint32_t smpl_unity_note = 60; // middle C: the sound plays at its own pitch

bool is_id(const uint8_t* p, const char* id) {
    return p[0] == uint8_t(id[0]) && p[1] == uint8_t(id[1]) && p[2] == uint8_t(id[2]) &&
           p[3] == uint8_t(id[3]);
}

LoopStatus ignored(const char* why, const char** reason) {
    *reason = why;
    return loop_ignored;
}

// The loop [start, end) when it lies within the sound's frames.
LoopStatus check_loop(uint64_t start, uint64_t end, uint32_t frames, LoopPoints* loop,
                      const char** reason) {
    if (start >= frames) return ignored("the loop starts past the end of the sound", reason);
    if (end <= start) return ignored("the loop ends before it starts", reason);
    if (end > frames) return ignored("the loop ends past the end of the sound", reason);
    loop->start = uint32_t(start);
    loop->end = uint32_t(end);
    return loop_found;
}

} // namespace

LoopStatus loop_tags_check(const LoopTags& tags, uint32_t frames, LoopPoints* loop,
                           const char** reason) {
    *loop = LoopPoints();
    *reason = nullptr;
    if (tags.fault) return ignored(tags.fault, reason);
    if (!tags.present) return loop_none;
    const uint64_t start = (tags.present & 1) ? tags.value[0] : 0;
    uint64_t end = frames; // a start alone loops to the sound's end
    // LOOPEND is exclusive, the first frame after the loop, as LOOPSTART + LOOPLENGTH
    // is: the tags come from game engines that give a loop as start and length, and the
    // game sound libraries that also take LOOPEND end the loop there, so taggers that
    // write both write LOOPEND = LOOPSTART + LOOPLENGTH. One less is a writer that
    // counts the loop's last frame instead: LOOPLENGTH says which, and is taken.
    if (tags.present & 2) {
        if (tags.value[1] == 0) return ignored("the loop's length is 0", reason);
        end = start + tags.value[1];
        if ((tags.present & 4) && tags.value[2] != end && uint64_t(tags.value[2]) + 1 != end)
            return ignored("LOOPEND disagrees with LOOPSTART + LOOPLENGTH", reason);
    } else if (tags.present & 4) {
        end = tags.value[2];
    }
    return check_loop(start, end, frames, loop, reason);
}

LoopStatus loop_points_wave(const uint8_t* file, uint32_t size, LoopPoints* loop,
                            const char** reason) {
    *loop = LoopPoints();
    *reason = nullptr;
    if (size < riff_header_bytes || !is_id(file, "RIFF") || !is_id(file + 8, "WAVE"))
        return loop_none;
    // The file ends where its RIFF size says, never beyond its bytes, as the player reads it.
    const uint64_t riff_end = uint64_t(load_le32(file + 4)) + 8;
    const uint32_t end = riff_end < size ? uint32_t(riff_end) : size;
    uint32_t block_align = 0, data_bytes = 0;
    const uint8_t* smpl = nullptr;
    uint32_t smpl_bytes = 0;
    bool have_data = false;
    for (uint64_t at = riff_header_bytes; at + 8 <= end;) {
        const uint8_t* chunk = file + at;
        const uint32_t declared = load_le32(chunk + 4);
        const uint32_t avail = end - uint32_t(at) - 8;
        const uint32_t bytes = declared < avail ? declared : avail;
        if (is_id(chunk, "fmt ") && bytes >= 16 && !block_align) {
            block_align = load_le16(chunk + 8 + 12);
        } else if (is_id(chunk, "data") && !have_data) {
            have_data = true;
            data_bytes = bytes;
        } else if (is_id(chunk, "smpl") && !smpl) {
            smpl = chunk + 8;
            smpl_bytes = bytes;
        }
        at += 8 + uint64_t(declared) + (declared & 1);
    }
    if (!smpl) return loop_none;
    if (smpl_bytes < smpl_fixed_bytes) return ignored("the smpl chunk is cut short", reason);
    if (load_le32(smpl + smpl_loop_count_at) == 0) return loop_none;
    if (smpl_bytes < smpl_fixed_bytes + smpl_loop_bytes)
        return ignored("the smpl chunk is cut short", reason);
    const uint8_t* first = smpl + smpl_fixed_bytes;
    if (load_le32(first + 4) != 0)
        return ignored("the smpl chunk's first loop does not play forward", reason);
    if (!block_align || !have_data)
        return ignored("the WAVE file has no format or no data to loop", reason);
    // The chunk's loop end is the loop's last sample frame, which plays: ours is one past it.
    const uint64_t end_frame = uint64_t(load_le32(first + 12)) + 1;
    return check_loop(load_le32(first + 8), end_frame, data_bytes / block_align, loop, reason);
}

void loop_points_smpl(LoopPoints loop, uint32_t sample_rate, uint8_t* chunk) {
    rt_memset(chunk, 0, smpl_chunk_bytes);
    chunk[0] = 's';
    chunk[1] = 'm';
    chunk[2] = 'p';
    chunk[3] = 'l';
    store_le32(chunk + 4, smpl_chunk_bytes - 8);
    uint8_t* body = chunk + 8;
    store_le32(body + 8, 1000000000 / sample_rate); // the sample period in nanoseconds
    store_le32(body + 12, smpl_unity_note);
    store_le32(body + smpl_loop_count_at, 1);
    // Type 0 (forward) and play count 0 (endless) stay zero; the end is inclusive there.
    uint8_t* first = body + smpl_fixed_bytes;
    store_le32(first + 8, loop.start);
    store_le32(first + 12, loop.end - 1);
}

bool loop_points_valid(LoopPoints loop, uint32_t frames) {
    return loop.start < loop.end && loop.end <= frames;
}
