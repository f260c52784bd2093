// A RIFF reader over a read-only memory buffer with the descend, read, seek and
// ascend operations of the Win32 multimedia file reader. Positions are kept in 64
// bits, so declared chunk sizes near 4 GiB never wrap around.
#include "platform/platform.h"

#include <stdlib.h>
#include <string.h>

// The reader's state. `position` may lie past `length` after riff_ascend; riff_read then copies
// nothing and riff_descend finds nothing, because p + 8 exceeds the bound.
struct RiffFileRec {
    const uint8_t* buffer;
    uint64_t length;
    uint64_t position;
};

namespace {
const uint32_t riff_id = RIFF_FOURCC('R', 'I', 'F', 'F');
const uint32_t list_id = RIFF_FOURCC('L', 'I', 'S', 'T');
// riff_descend's non-zero result when no header within the bound matches.
const uint32_t chunk_not_found = 265;

uint32_t load_u32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool is_form(uint32_t id) {
    return id == riff_id || id == list_id;
}

// Flags are tried in this order, so RIFF_FIND_CHUNK wins when several bits are set. With no flags
// every chunk matches.
bool matches(const RiffChunk* wanted, uint32_t id, uint32_t form, uint32_t flags) {
    if (flags & RIFF_FIND_CHUNK) return id == wanted->id;
    if (flags & RIFF_FIND_RIFF) return id == riff_id && form == wanted->form;
    if (flags & RIFF_FIND_LIST) return id == list_id && form == wanted->form;
    return true;
}
} // namespace

RiffFile riff_open(const uint8_t* buffer, uint32_t length) {
    if (!buffer) return nullptr;
    RiffFile file = static_cast<RiffFile>(malloc(sizeof(RiffFileRec)));
    if (!file) return nullptr;
    file->buffer = buffer;
    file->length = length;
    file->position = 0;
    return file;
}

// The search bound is the parent's end, clipped to the buffer. For example, a parent with
// data_offset 12 and size 100 ends at 112, so the last header examined starts at 104.
uint32_t riff_descend(RiffFile file, RiffChunk* chunk, const RiffChunk* parent, uint32_t flags) {
    uint64_t end = file->length;
    if (parent) {
        uint64_t parent_end = static_cast<uint64_t>(parent->data_offset) + parent->size;
        if (parent_end < end) end = parent_end;
    }
    uint64_t p = file->position;
    while (p + 8 <= end) {
        uint32_t id = load_u32(file->buffer + p);
        uint32_t size = load_u32(file->buffer + p + 4);
        uint64_t data = p + 8;
        uint32_t form = 0;
        if (is_form(id)) {
            // A form chunk whose four-byte form type would cross the bound ends the search instead
            // of being skipped.
            if (data + 4 > end) break;
            form = load_u32(file->buffer + data);
        }
        if (matches(chunk, id, form, flags)) {
            chunk->id = id;
            chunk->size = size;
            chunk->form = form;
            chunk->data_offset = static_cast<uint32_t>(data);
            chunk->flags = 0;
            // For RIFF and LIST the position lands after the form type, so a later descend with
            // this chunk as parent walks its sub-chunks.
            file->position = data + (is_form(id) ? 4 : 0);
            return 0;
        }
        // Odd sizes carry a pad byte. A header at 12 with size 5 puts the next header at 12 + 8 +
        // 5 + 1 = 26. A declared size beyond the bound ends the loop, and 64 bits keep it from
        // wrapping.
        p = data + size + (size & 1);
    }
    return chunk_not_found;
}

uint32_t riff_ascend(RiffFile file, RiffChunk* chunk) {
    // Works from the chunk record alone, not the current position, so it can move past the
    // buffer's end. It always returns 0.
    file->position = static_cast<uint64_t>(chunk->data_offset) + chunk->size + (chunk->size & 1);
    return 0;
}

int32_t riff_read(RiffFile file, void* dst, int32_t n) {
    if (n < 0) return -1;
    uint64_t left = file->position < file->length ? file->length - file->position : 0;
    uint32_t count =
        static_cast<uint64_t>(n) < left ? static_cast<uint32_t>(n) : static_cast<uint32_t>(left);
    if (count == 0) return 0;
    memcpy(dst, file->buffer + file->position, count);
    file->position += count;
    return static_cast<int32_t>(count);
}

int32_t riff_seek(RiffFile file, int32_t offset, int32_t origin) {
    int64_t base;
    switch (origin) {
    case RIFF_SEEK_SET:
        base = 0;
        break;
    case RIFF_SEEK_CUR:
        base = static_cast<int64_t>(file->position);
        break;
    case RIFF_SEEK_END:
        base = static_cast<int64_t>(file->length);
        break;
    default:
        return -1;
    }
    int64_t target = base + offset;
    // Targets above INT32_MAX are refused because the new position is returned as int32_t.
    if (target < 0 || target > static_cast<int64_t>(file->length) || target > INT32_MAX) return -1;
    file->position = static_cast<uint64_t>(target);
    return static_cast<int32_t>(target);
}

void riff_close(RiffFile file) {
    free(file);
}
