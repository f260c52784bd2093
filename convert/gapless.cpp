// The tag reader and the trim arithmetic. Every read of the tag is checked against
// the first frame's length, which the scanner has found within the stream.
#include "convert/gapless.h"

namespace {

// The decoder's own delay: the synthesis filterbank puts out a sample 529 sample
// frames after the encoder's analysis took it in.
const uint32_t decoder_delay = 529;
const uint32_t extension_bytes = 24; // version text, then up to delay and padding
const uint32_t known_flags = 0xF;

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool is_marker(const uint8_t* p) {
    return (p[0] == 'X' && p[1] == 'i' && p[2] == 'n' && p[3] == 'g') ||
           (p[0] == 'I' && p[1] == 'n' && p[2] == 'f' && p[3] == 'o');
}

// The encoder's version text: a letter, then printable characters or zero fill.
bool is_version_text(const uint8_t* p) {
    bool letter = (p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z');
    if (!letter) return false;
    for (int i = 1; i < 9; ++i)
        if (p[i] != 0 && (p[i] < 0x20 || p[i] > 0x7E)) return false;
    return true;
}

} // namespace

bool gapless_read(const uint8_t* frame, uint32_t frame_bytes, int32_t run_frames,
                  GaplessTrim* trim) {
    if (frame_bytes < 4 || ((frame[1] >> 1) & 3) != 1) return false; // Layer III only
    const bool mpeg1 = (frame[1] & 0x08) != 0;
    const bool one_channel = (frame[3] >> 6) == 3;
    uint32_t at = (frame[1] & 1) ? 4 : 6; // protection bit clear: a CRC word follows
    if (mpeg1)
        at += one_channel ? 17 : 32;
    else
        at += one_channel ? 9 : 17;
    if (frame_bytes < at + 8 || !is_marker(frame + at)) return false;
    const uint32_t flags = be32(frame + at + 4);
    if (flags & ~known_flags) return false;
    at += 8;
    if (flags & 1) {
        if (frame_bytes < at + 4) return false;
        // Encoders differ on whether the tag's own frame counts: more than one frame
        // off the frames behind it means the stream was cut or joined after tagging.
        const uint64_t count = be32(frame + at);
        const uint64_t behind = uint64_t(run_frames - 1);
        if (count + 1 < behind || count > behind + 1) return false;
        at += 4;
    }
    if (flags & 2) at += 4;
    if (flags & 4) at += 100;
    if (flags & 8) at += 4;
    if (frame_bytes < at + extension_bytes || !is_version_text(frame + at)) return false;
    // Byte 21 of the extension on: 12 bits of delay, then 12 bits of padding.
    const uint8_t* p = frame + at + 21;
    const uint32_t delay = uint32_t(p[0]) << 4 | p[1] >> 4;
    const uint32_t padding = uint32_t(p[1] & 0xF) << 8 | p[2];
    if (delay == 0 && padding == 0) return false;
    trim->delay = delay;
    trim->padding = padding;
    return true;
}

void gapless_plan(GaplessTrim* trim, uint32_t frame_samples, uint32_t total) {
    // From the front: the tag's frame, which decodes to silence, then the encoder's
    // delay and the decoder's own. From the end: the padding, less the decoder's
    // delay, which has already kept that many samples from ever coming out; with
    // padding below 529 the delay has swallowed it all and nothing goes there.
    uint32_t front = frame_samples + trim->delay + decoder_delay;
    uint32_t end = trim->padding > decoder_delay ? trim->padding - decoder_delay : 0;
    if (front > total - 1) front = total - 1;
    if (end > total - 1 - front) end = total - 1 - front;
    trim->front = front;
    trim->end = end;
}
