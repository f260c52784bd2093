// What our commands print about a conversion, built without the C library: the
// one-line reason of a failure, and the seam report (the stream's gapless information,
// a jump at the loop point that clicks, and the loop points its tags give).
#pragma once

#include <stdint.h>

#include "convert/convert.h"

namespace cli {

// A jump from the loop's last sample to its first is heard as a click at every pass
// when it stands out from the waveform's own pace there: more than twice the largest
// step between neighbouring samples near the loop point, and more than 1/32 of full
// scale (about -30 dBFS).
const uint32_t click_floor = 1024;

inline bool seam_clicks(const ConvertReport& r) {
    return r.seam_jump > click_floor && r.seam_jump > 2 * r.seam_pace;
}

struct Line {
    char text[256];
    uint32_t length = 0;

    Line& put(const char* s) {
        while (*s && length < sizeof text - 1)
            text[length++] = *s++;
        text[length] = 0;
        return *this;
    }
    Line& put(uint32_t v) {
        char s[11];
        char* p = s + sizeof s - 1;
        *p = 0;
        do
            *--p = char('0' + v % 10);
        while (v /= 10);
        return put(p);
    }
};

inline bool same(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// True for a RIFF file, which the player embeds and plays as it is.
inline bool is_riff(const uint8_t* data, uint32_t size) {
    return size >= 4 && data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F';
}

// The reason a conversion failed, as "<program>: ..." without a line end.
inline void failure_line(const char* program, const ConvertReport& r, Line* line) {
    line->put(program).put(": ");
    switch (r.status) {
    case convert_no_frames:
        line->put("no frames found");
        break;
    case convert_decoder_error:
        line->put("decoder error at frame ").put(uint32_t(r.failed_frame));
        line->put(" (byte offset ").put(r.failed_offset).put(")");
        break;
    case convert_too_long:
        line->put("stream too long: ").put(r.minutes).put(" minutes, at most ");
        line->put(r.limit_minutes).put(" on this target");
        break;
    default:
        line->put("out of memory");
    }
}

// The seam report of a successful conversion: fills up to two lines, returns how many.
inline int seam_lines(const char* program, const ConvertReport& r, bool gapless, Line lines[2]) {
    int n = 0;
    if (r.gapless) {
        const uint32_t frames = r.trim_front + r.trim_end;
        // A trim is at most 9342 sample frames: this stays within 32 bits.
        const uint32_t tenths = (frames * 10000 + r.sample_rate / 2) / r.sample_rate;
        Line& l = lines[n++];
        l.put(program).put(": the stream carries gapless information: ");
        if (!gapless) l.put("without --gapless the loop carries ");
        l.put(r.trim_front).put(" + ").put(r.trim_end).put(" sample frames (");
        l.put(tenths / 10).put(".").put(tenths % 10).put(" ms)");
        l.put(gapless ? " of delay and padding, trimmed" : " of delay and padding at its seam");
    }
    if (seam_clicks(r)) {
        Line& l = lines[n++];
        l.put(program).put(": the loop jumps by ").put(r.seam_jump);
        l.put(" from its last sample to its first, where its samples step by at most ");
        l.put(r.seam_pace).put(": a click at every pass");
    }
    return n;
}

// A time in sample frames as seconds with three decimals.
inline Line& put_seconds(Line& l, uint32_t frames, uint32_t rate) {
    const uint32_t ms = frames % rate * 1000 / rate; // below 48000 * 1000: within 32 bits
    l.put(frames / rate).put(".");
    if (ms < 100) l.put("0");
    if (ms < 10) l.put("0");
    return l.put(ms).put(" s");
}

// What the stream's loop tags gave and what is done with them (`honoured`: the loop is
// played, intro first); false, with no line, when there were none.
inline bool loop_line(const char* program, LoopStatus status, LoopPoints loop, const char* reason,
                      const ConvertReport& r, bool honoured, Line* l) {
    if (status == loop_none) return false;
    l->put(program).put(": ");
    if (status == loop_ignored) {
        l->put("loop tags ignored (").put(reason).put("): the whole image loops");
        return true;
    }
    l->put("loop points from sample frame ").put(loop.start).put(" to ").put(loop.end).put(" (");
    put_seconds(*l, loop.start, r.sample_rate).put(" to ");
    put_seconds(*l, loop.end, r.sample_rate).put(")");
    if (!r.gapless) l->put(", counted from the first decoded sample (no gapless information)");
    l->put(honoured ? ": the intro plays once, then the loop repeats"
                    : ": without --loop-points the whole image loops");
    return true;
}

} // namespace cli
