// Fuzz target: the player's RIFF reader on arbitrary images. The image is read as
// the playback thread reads an embedded WAVE file (its length cut to the RIFF size,
// the "fmt " and "data" chunks of the WAVE form, the sample data read twice with a
// seek between), then walked chunk by chunk into nested forms. Every chunk found
// must start inside the image and every read must return the image's own bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"

namespace {

const uint8_t* image;
uint32_t length;

uint32_t load_u32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads up to n bytes into dst (n bytes long) and checks that they are the image's
// bytes from offset at, where the reader stood.
void read_checked(RiffFile file, void* dst, uint32_t at, uint32_t n) {
    int32_t got = riff_read(file, dst, int32_t(n));
    if (got < 0 || uint32_t(got) > n) abort();
    if (got > 0 && (uint64_t(at) + uint32_t(got) > length || memcmp(dst, image + at, got) != 0))
        abort();
}

// The same into a heap block of exactly n bytes.
void read_into_block(RiffFile file, uint32_t at, uint32_t n) {
    void* block = malloc(n ? n : 1);
    read_checked(file, block, at, n);
    free(block);
}

void read_like_the_player(RiffFile file) {
    RiffChunk riff = {};
    riff.form = RIFF_FOURCC('W', 'A', 'V', 'E');
    if (riff_descend(file, &riff, nullptr, RIFF_FIND_RIFF) != 0) return;
    RiffChunk fmt = {};
    fmt.id = RIFF_FOURCC('f', 'm', 't', ' ');
    if (riff_descend(file, &fmt, &riff, RIFF_FIND_CHUNK) != 0) return;
    if (fmt.data_offset > length) abort();
    WaveFormat format = {};
    read_checked(file, &format, fmt.data_offset,
                 fmt.size < sizeof format ? fmt.size : uint32_t(sizeof format));
    riff_ascend(file, &fmt);
    RiffChunk data = {};
    data.id = RIFF_FOURCC('d', 'a', 't', 'a');
    if (riff_descend(file, &data, &riff, RIFF_FIND_CHUNK) != 0) return;
    if (data.data_offset > length) abort();
    uint32_t size = data.size;
    if (size > length - data.data_offset) size = length - data.data_offset;
    if (format.block_align) size -= size % format.block_align;
    if (size == 0) return;
    read_into_block(file, data.data_offset, size);
    if (riff_seek(file, int32_t(data.data_offset), RIFF_SEEK_SET) != int32_t(data.data_offset))
        abort();
    read_into_block(file, data.data_offset, size);
}

bool is_form(uint32_t id) {
    return id == RIFF_FOURCC('R', 'I', 'F', 'F') || id == RIFF_FOURCC('L', 'I', 'S', 'T');
}

void walk(RiffFile file, const RiffChunk* parent, int depth) {
    for (int i = 0; i < 64; ++i) {
        RiffChunk chunk = {};
        if (riff_descend(file, &chunk, parent, 0) != 0) return;
        if (chunk.data_offset < 8 || chunk.data_offset > length) abort();
        if (load_u32(image + chunk.data_offset - 8) != chunk.id) abort();
        if (is_form(chunk.id) && depth < 4)
            walk(file, &chunk, depth + 1);
        else
            read_into_block(file, chunk.data_offset + (is_form(chunk.id) ? 4 : 0), 16);
        riff_ascend(file, &chunk);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    // As the playback thread does: the image ends where its RIFF size says, but
    // never beyond the bytes there are.
    image = data;
    length = uint32_t(size);
    if (size >= 8 && uint64_t(load_u32(data + 4)) + 8 < length) length = load_u32(data + 4) + 8;
    RiffFile file = riff_open(data, length);
    if (!file) abort();
    read_like_the_player(file);
    if (riff_seek(file, 0, RIFF_SEEK_SET) != 0) abort();
    walk(file, nullptr, 0);
    riff_close(file);
    return 0;
}
