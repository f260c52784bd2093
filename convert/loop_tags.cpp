// The loop tag reader: takes a stream's bytes, walks the ID3v2 tags at its start (their
// user text frames) and the APEv2 tag at its end (its text items), and gives the
// values named LOOPSTART, LOOPLENGTH and LOOPEND. Every read is checked against the
// tag's bounds, and every tag's bounds against the stream's.
#include "convert/loop_points.h"

#include "runtime/little_endian.h"

namespace {

const uint32_t id3_header_bytes = 10;
const uint32_t ape_footer_bytes = 32;
const uint32_t id3v1_bytes = 128;
const uint32_t frame_room = 160; // bytes of a user text frame kept; past them no loop tag fits
const uint32_t text_room = 24;   // characters of a name or value kept

struct Name {
    const char* text;
    uint32_t item; // index into LoopTags::value
};
const Name loop_names[] = {
    {"LOOPSTART", 0}, {"LOOP_START", 0}, {"LOOPLENGTH", 1}, {"LOOPEND", 2}, {"LOOP_END", 2}};

// A text decoded to ASCII: other characters become 0x80, which matches nothing.
struct Text {
    char c[text_room];
    uint32_t length; // text_room + 1 when the text was longer
};

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A 28-bit integer stored 7 bits to a byte; false when a byte has its top bit set.
bool syncsafe(const uint8_t* p, uint32_t* v) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return false;
    *v = uint32_t(p[0]) << 21 | uint32_t(p[1]) << 14 | uint32_t(p[2]) << 7 | p[3];
    return true;
}

bool same_bytes(const uint8_t* p, const char* s, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != uint8_t(s[i])) return false;
    return true;
}

void put_char(Text* t, uint32_t code) {
    if (t->length < text_room) t->c[t->length] = code < 0x80 ? char(code) : char(0x80);
    if (t->length <= text_room) t->length += 1;
}

// Decodes one string from the n bytes at p in the ID3v2 text encoding: 0 ISO-8859-1,
// 1 UTF-16 behind a byte order mark, 2 UTF-16BE, 3 UTF-8 (multi-byte characters are
// never ASCII). Returns the bytes taken, its terminating zero included.
uint32_t decode_string(const uint8_t* p, uint32_t n, uint8_t encoding, Text* t) {
    t->length = 0;
    if (encoding == 0 || encoding == 3) {
        uint32_t i = 0;
        while (i < n && p[i] != 0)
            put_char(t, p[i++]);
        return i < n ? i + 1 : n;
    }
    uint32_t i = 0;
    bool big = true;
    if (encoding == 1 && n >= 2 &&
        ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        big = p[0] == 0xFE;
        i = 2;
    }
    for (; i + 1 < n; i += 2) {
        const uint32_t unit = big ? uint32_t(p[i]) << 8 | p[i + 1] : uint32_t(p[i + 1]) << 8 | p[i];
        if (unit == 0) return i + 2;
        put_char(t, unit);
    }
    return n;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The item a name gives, or -1 for a name that is no loop tag.
int32_t loop_item(const Text& name) {
    for (const Name& n : loop_names) {
        uint32_t i = 0;
        while (i < name.length && i < text_room && n.text[i] && upper(name.c[i]) == n.text[i])
            ++i;
        if (i == name.length && !n.text[i]) return int32_t(n.item);
    }
    return -1;
}

// Records the value of an item: a whole number of sample frames, spaces around it allowed.
void put_value(LoopTags* tags, int32_t item, const Text& value) {
    if (value.length > text_room) {
        tags->fault = "a loop tag's value is too long";
        return;
    }
    uint32_t i = 0, end = value.length;
    while (i < end && value.c[i] == ' ')
        ++i;
    while (end > i && value.c[end - 1] == ' ')
        --end;
    if (i == end) {
        tags->fault = "a loop tag's value is not a whole number";
        return;
    }
    uint64_t v = 0;
    for (; i < end; ++i) {
        if (value.c[i] < '0' || value.c[i] > '9') {
            tags->fault = "a loop tag's value is not a whole number";
            return;
        }
        v = v * 10 + uint32_t(value.c[i] - '0');
        if (v > 0xFFFFFFFFu) {
            tags->fault = "a loop tag's value is too large";
            return;
        }
    }
    const uint32_t bit = 1u << item;
    if ((tags->present & bit) && tags->value[item] != uint32_t(v)) {
        tags->fault = "two loop tags of one name disagree";
        return;
    }
    tags->present |= bit;
    tags->value[item] = uint32_t(v);
}

// A tag's bytes read in order, the zero byte that unsynchronisation puts behind each
// 0xFF dropped where `unsync` is set.
struct Bytes {
    const uint8_t* p;
    uint32_t left;
    bool unsync;
    bool after_ff;
};

bool take(Bytes* b, uint8_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (b->unsync && b->after_ff && b->left && *b->p == 0) {
            ++b->p;
            --b->left;
        }
        if (!b->left) return false;
        const uint8_t c = *b->p++;
        --b->left;
        b->after_ff = c == 0xFF;
        if (out) out[i] = c;
    }
    return true;
}

// Undoes unsynchronisation in place; returns the bytes left.
uint32_t resync(uint8_t* p, uint32_t n) {
    uint32_t out = 0;
    uint8_t prev = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (!(c == 0 && prev == 0xFF)) p[out++] = c;
        prev = c == 0 && prev == 0xFF ? 0 : c;
    }
    return out;
}

// A user text frame's body (encoding byte, name, value): the value of a loop tag
// recorded. `cut` says the body was longer than it is here.
void read_user_text(LoopTags* tags, const uint8_t* body, uint32_t n, bool cut) {
    if (n == 0) return;
    const uint8_t encoding = body[0];
    if (encoding > 3) {
        tags->fault = "a user text frame has an unknown text encoding";
        return;
    }
    Text name, value;
    const uint32_t used = 1 + decode_string(body + 1, n - 1, encoding, &name);
    const int32_t item = loop_item(name);
    if (item < 0) return;
    if (cut) {
        tags->fault = "a loop tag's value is too long";
        return;
    }
    decode_string(body + used, n - used, encoding, &value);
    put_value(tags, item, value);
}

// The frames of an ID3v2 tag of this version whose body (behind the header and any
// extended header) `b` reads; stops at the padding or the first fault.
void read_id3_frames(LoopTags* tags, Bytes* b, uint8_t version, bool tag_unsync) {
    const uint32_t id_bytes = version == 2 ? 3 : 4;
    const uint32_t header_bytes = version == 2 ? 6 : 10;
    while (b->left >= header_bytes && !tags->fault) {
        uint8_t h[10];
        if (!take(b, h, header_bytes) || h[0] == 0) return; // padding
        for (uint32_t i = 0; i < id_bytes; ++i)
            if (!((h[i] >= 'A' && h[i] <= 'Z') || (h[i] >= '0' && h[i] <= '9'))) {
                tags->fault = "an ID3v2 frame has a bad identifier";
                return;
            }
        uint32_t size = 0;
        if (version == 2)
            size = uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5];
        else if (version == 3)
            size = be32(h + 4);
        else if (!syncsafe(h + 4, &size)) {
            tags->fault = "an ID3v2 frame has a bad size";
            return;
        }
        const bool user_text = version == 2 ? same_bytes(h, "TXX", 3) : same_bytes(h, "TXXX", 4);
        // With unsynchronisation the tag holds more bytes than it gives: this bound
        // is loose there, and take() catches the rest.
        if (size > b->left) {
            tags->fault = "an ID3v2 frame runs past its tag";
            return;
        }
        uint8_t body[frame_room];
        const uint32_t kept = size < frame_room ? size : frame_room;
        if (!take(b, user_text ? body : nullptr, kept) || !take(b, nullptr, size - kept)) {
            tags->fault = "an ID3v2 frame runs past its tag";
            return;
        }
        if (!user_text) continue;
        // The flags that add bytes in front of the text, and those that hide it.
        uint32_t skip = 0, data_length = 0;
        bool hidden = false, unsync = false, has_length = false;
        if (version == 3) {
            hidden = (h[9] & 0xC0) != 0; // compressed, encrypted
            skip = (h[9] & 0x20) ? 1 : 0;
        } else if (version == 4) {
            hidden = (h[9] & 0x0C) != 0;
            skip = (h[9] & 0x40) ? 1 : 0;
            unsync = (h[9] & 0x02) || tag_unsync;
            has_length = (h[9] & 0x01) != 0;
        }
        if (hidden) {
            tags->fault = "a user text frame is compressed or encrypted";
            return;
        }
        if (has_length) {
            if (kept < skip + 4 || !syncsafe(body + skip, &data_length)) {
                tags->fault = "an ID3v2 frame has a bad data length";
                return;
            }
            skip += 4;
        }
        if (skip > kept) continue;
        uint32_t n = kept - skip;
        if (unsync) n = resync(body + skip, n);
        if (has_length && size == kept && data_length != n) {
            tags->fault = "an ID3v2 frame's data length disagrees with its size";
            return;
        }
        read_user_text(tags, body + skip, n, size > kept);
    }
}

// Reads the ID3v2 tag at p (n bytes from p to the stream's end); returns its length,
// 0 when none starts there.
uint32_t read_id3_tag(LoopTags* tags, const uint8_t* p, uint32_t n) {
    uint32_t size;
    if (n < id3_header_bytes || !same_bytes(p, "ID3", 3) || p[3] == 0xFF || p[4] == 0xFF ||
        !syncsafe(p + 6, &size))
        return 0;
    const uint8_t version = p[3], flags = p[5];
    const bool footer = version == 4 && (flags & 0x10);
    const uint32_t total = id3_header_bytes + size + (footer ? id3_header_bytes : 0);
    if (total > n) {
        tags->fault = "an ID3v2 tag runs past the stream's end";
        return 0;
    }
    if (version < 2 || version > 4) return total; // a version we cannot read
    if (version == 2 && (flags & 0x40)) {
        tags->fault = "an ID3v2.2 tag is compressed";
        return 0;
    }
    // Before version 2.4, unsynchronisation covers the whole tag behind its header.
    Bytes b = {p + id3_header_bytes, size, version < 4 && (flags & 0x80), false};
    if (version > 2 && (flags & 0x40)) {
        uint8_t e[4];
        uint32_t length = 0;
        bool ok = take(&b, e, 4);
        if (version == 3) {
            length = be32(e);
            ok = ok && (length == 6 || length == 10) && take(&b, nullptr, length);
        } else {
            ok = ok && syncsafe(e, &length) && length >= 6 && take(&b, nullptr, length - 4);
        }
        if (!ok) {
            tags->fault = "an ID3v2 tag has a bad extended header";
            return 0;
        }
    }
    read_id3_frames(tags, &b, version, version == 4 && (flags & 0x80));
    return tags->fault ? 0 : total;
}

// The APEv2 (or v1) tag whose footer ends at `end`: its text items.
void read_ape_tag(LoopTags* tags, const uint8_t* stream, uint32_t end) {
    const uint8_t* footer = stream + end - ape_footer_bytes;
    const uint32_t version = load_le32(footer + 8);
    const uint32_t length = load_le32(footer + 12); // items and footer
    uint32_t count = load_le32(footer + 16);
    if (version != 1000 && version != 2000) {
        tags->fault = "an APE tag has an unknown version";
        return;
    }
    if (length < ape_footer_bytes || length > end) {
        tags->fault = "an APE tag runs past the stream's start";
        return;
    }
    const uint8_t* p = stream + end - length;
    uint32_t left = length - ape_footer_bytes;
    for (; count > 0 && !tags->fault; --count) {
        if (left < 9) {
            tags->fault = "an APE item runs past its tag";
            return;
        }
        const uint32_t value_bytes = load_le32(p);
        const uint32_t item_flags = load_le32(p + 4);
        uint32_t key = 8;
        while (key < left && p[key] != 0)
            ++key;
        if (key == left || value_bytes > left - key - 1) {
            tags->fault = "an APE item runs past its tag";
            return;
        }
        Text name;
        decode_string(p + 8, key + 1 - 8, 0, &name);
        const uint8_t* value = p + key + 1;
        const int32_t item = loop_item(name);
        if (item >= 0 && (item_flags & 6) == 0) { // a text item
            Text t;
            decode_string(value, value_bytes, 3, &t); // a list of values: the first
            put_value(tags, item, t);
        }
        const uint32_t item_bytes = key + 1 + value_bytes;
        p += item_bytes;
        left -= item_bytes;
    }
}

} // namespace

void loop_tags_read(const uint8_t* stream, uint32_t size, LoopTags* tags) {
    *tags = LoopTags();
    // The tags at the start: a tagger may have put one in front of another.
    uint32_t at = 0;
    for (uint32_t length; (length = read_id3_tag(tags, stream + at, size - at)) != 0;)
        at += length;
    if (tags->present || tags->fault) return;
    uint32_t end = size;
    const bool id3v1 = size >= id3v1_bytes && same_bytes(stream + size - id3v1_bytes, "TAG", 3);
    if (size >= ape_footer_bytes && !same_bytes(stream + size - ape_footer_bytes, "APETAGEX", 8) &&
        id3v1)
        end = size - id3v1_bytes;
    if (end >= ape_footer_bytes && same_bytes(stream + end - ape_footer_bytes, "APETAGEX", 8))
        read_ape_tag(tags, stream, end);
}
