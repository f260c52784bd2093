// What mp3wav's two front ends share, built without the C library: the command line,
// and the lines it prints about a conversion (the one-line reason of a failure, and the
// seam report: the stream's gapless information, and a jump at the loop point that clicks).
#pragma once

#include <stdint.h>

#include "convert/convert.h"

namespace mp3wav {

// A jump from the loop's last sample to its first is heard as a click at every pass
// when it stands out from the waveform's own pace there: more than twice the largest
// step between neighbouring samples near the loop point, and more than 1/32 of full
// scale (about -30 dBFS).
const uint32_t click_floor = 1024;

inline bool seam_clicks(const ConvertReport& r) {
    return r.seam_jump > click_floor && r.seam_jump > 2 * r.seam_pace;
}

struct Line {
    char text[200];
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

const char usage[] = "usage: mp3wav [--gapless] IN.mp3 OUT.wav | mp3wav [--gapless] --check IN.mp3";

struct Options {
    bool gapless = false;
    bool check = false;
    const char* paths[2] = {}; // IN, and OUT.wav unless check
};

inline bool same(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Reads argv[1..argc - 1] into *options; false when they are not a command of usage.
inline bool parse_options(int argc, const char* const* argv, Options* options) {
    int path_count = 0;
    for (int i = 1; i < argc; ++i) {
        if (same(argv[i], "--gapless"))
            options->gapless = true;
        else if (same(argv[i], "--check"))
            options->check = true;
        else if (path_count < 2)
            options->paths[path_count++] = argv[i];
        else
            path_count = 3;
    }
    return path_count == (options->check ? 1 : 2);
}

// The length of a WAVE image the converter returned, from its RIFF size.
inline uint32_t image_bytes(const uint8_t* image) {
    return (image[4] | image[5] << 8 | image[6] << 16 | uint32_t(image[7]) << 24) + 8;
}

// True for a RIFF file, which the player embeds and plays as it is.
inline bool is_riff(const uint8_t* data, uint32_t size) {
    return size >= 4 && data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F';
}

// The reason a conversion failed, as "mp3wav: ..." without a line end.
inline void failure_line(const ConvertReport& r, Line* line) {
    line->put("mp3wav: ");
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
inline int seam_lines(const ConvertReport& r, bool gapless, Line lines[2]) {
    int n = 0;
    if (r.gapless) {
        const uint32_t frames = r.trim_front + r.trim_end;
        // A trim is at most 9342 sample frames: this stays within 32 bits.
        const uint32_t tenths = (frames * 10000 + r.sample_rate / 2) / r.sample_rate;
        Line& l = lines[n++];
        l.put("mp3wav: the stream carries gapless information: ");
        if (!gapless) l.put("without --gapless the loop carries ");
        l.put(r.trim_front).put(" + ").put(r.trim_end).put(" sample frames (");
        l.put(tenths / 10).put(".").put(tenths % 10).put(" ms)");
        l.put(gapless ? " of delay and padding, trimmed" : " of delay and padding at its seam");
    }
    if (seam_clicks(r)) {
        Line& l = lines[n++];
        l.put("mp3wav: the loop jumps by ").put(r.seam_jump);
        l.put(" from its last sample to its first, where its samples step by at most ");
        l.put(r.seam_pace).put(": a click at every pass");
    }
    return n;
}

} // namespace mp3wav
