// The RIFF reader over a memory buffer: chunk search within parents, padding,
// bounds of reads and seeks, and chunk sizes that run past the buffer.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {
std::string u32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>(v >> (8 * i));
    return s;
}

std::string chunk(const std::string& id, const std::string& body) {
    std::string s = id + u32(static_cast<uint32_t>(body.size())) + body;
    if (body.size() & 1) s += '\0';
    return s;
}

const uint32_t wave = RIFF_FOURCC('W', 'A', 'V', 'E');
const uint32_t fmt_id = RIFF_FOURCC('f', 'm', 't', ' ');
const uint32_t data_id = RIFF_FOURCC('d', 'a', 't', 'a');

// A WAVE file with a LIST chunk, an odd-sized chunk and trailing bytes after the RIFF form.
std::string wave_file() {
    std::string body = "WAVE" + chunk("LIST", "INFO" + chunk("ISFT", "abc")) +
                       chunk("fmt ", std::string(16, 'f')) + chunk("junk", "xyz") +
                       chunk("data", "0123456789");
    return chunk("RIFF", body) + chunk("tail", "zz");
}

struct Reader {
    std::string bytes;
    RiffFile file;
    explicit Reader(std::string b) : bytes(std::move(b)) {
        file = riff_open(reinterpret_cast<const uint8_t*>(bytes.data()),
                         static_cast<uint32_t>(bytes.size()));
    }
    ~Reader() { riff_close(file); }
};
} // namespace

TEST(RiffReader, WalksAWaveFileAsThePlayerDoes) {
    Reader r(wave_file());
    ASSERT_NE(r.file, nullptr);
    RiffChunk riff = {};
    riff.form = wave;
    ASSERT_EQ(riff_descend(r.file, &riff, nullptr, RIFF_FIND_RIFF), 0u);
    EXPECT_EQ(riff.data_offset, 8u);
    EXPECT_EQ(riff.size, r.bytes.size() - 8 - 10);

    RiffChunk fmt = {};
    fmt.id = fmt_id;
    ASSERT_EQ(riff_descend(r.file, &fmt, &riff, RIFF_FIND_CHUNK), 0u);
    EXPECT_EQ(fmt.size, 16u);
    char format[16];
    EXPECT_EQ(riff_read(r.file, format, 16), 16);
    EXPECT_EQ(std::string(format, 16), std::string(16, 'f'));
    EXPECT_EQ(riff_ascend(r.file, &fmt), 0u);

    // The odd-sized chunk in between is skipped with its pad byte.
    RiffChunk data = {};
    data.id = data_id;
    ASSERT_EQ(riff_descend(r.file, &data, &riff, RIFF_FIND_CHUNK), 0u);
    EXPECT_EQ(data.size, 10u);
    char samples[32];
    EXPECT_EQ(riff_read(r.file, samples, 10), 10);
    EXPECT_EQ(std::string(samples, 10), "0123456789");
    EXPECT_EQ(riff_seek(r.file, static_cast<int32_t>(data.data_offset), RIFF_SEEK_SET),
              static_cast<int32_t>(data.data_offset));
    EXPECT_EQ(riff_read(r.file, samples, 4), 4);
    EXPECT_EQ(std::string(samples, 4), "0123");
}

TEST(RiffReader, FindsListsAndTheNextChunk) {
    Reader r(wave_file());
    RiffChunk riff = {};
    riff.form = wave;
    ASSERT_EQ(riff_descend(r.file, &riff, nullptr, RIFF_FIND_RIFF), 0u);
    RiffChunk list = {};
    list.form = RIFF_FOURCC('I', 'N', 'F', 'O');
    ASSERT_EQ(riff_descend(r.file, &list, &riff, RIFF_FIND_LIST), 0u);
    RiffChunk any = {};
    ASSERT_EQ(riff_descend(r.file, &any, &list, 0), 0u);
    EXPECT_EQ(any.id, RIFF_FOURCC('I', 'S', 'F', 'T'));
    EXPECT_EQ(any.size, 3u);
    riff_ascend(r.file, &any);
    // The list holds nothing more.
    EXPECT_NE(riff_descend(r.file, &any, &list, 0), 0u);
    riff_ascend(r.file, &list);
    ASSERT_EQ(riff_descend(r.file, &any, &riff, 0), 0u);
    EXPECT_EQ(any.id, fmt_id);
}

TEST(RiffReader, SearchesStopAtTheParentAndTheBuffer) {
    {
        // A chunk after the RIFF form's end is outside the form.
        Reader r(chunk("RIFF", "WAVE" + chunk("fmt ", "ab")) + chunk("data", "cd"));
        RiffChunk riff = {};
        riff.form = wave;
        ASSERT_EQ(riff_descend(r.file, &riff, nullptr, RIFF_FIND_RIFF), 0u);
        RiffChunk data = {};
        data.id = data_id;
        EXPECT_NE(riff_descend(r.file, &data, &riff, RIFF_FIND_CHUNK), 0u);
    }
    {
        Reader r(chunk("RIFF", "AVI " + chunk("data", "cd")));
        RiffChunk riff = {};
        riff.form = wave;
        EXPECT_NE(riff_descend(r.file, &riff, nullptr, RIFF_FIND_RIFF), 0u);
    }
    {
        // Truncated: a chunk header cut short, and a form type cut short.
        Reader a(std::string("RIFF\x10\0\0\0WA", 10));
        RiffChunk riff = {};
        riff.form = wave;
        EXPECT_NE(riff_descend(a.file, &riff, nullptr, RIFF_FIND_RIFF), 0u);
        Reader b(std::string("fmt \x10\0\0", 7));
        RiffChunk any = {};
        EXPECT_NE(riff_descend(b.file, &any, nullptr, 0), 0u);
    }
    {
        // A size near 4 GiB runs past the end instead of wrapping to an earlier chunk.
        Reader r(std::string("junk") + u32(0xFFFFFFFFu) + chunk("data", "cd"));
        RiffChunk data = {};
        data.id = data_id;
        EXPECT_NE(riff_descend(r.file, &data, nullptr, RIFF_FIND_CHUNK), 0u);
    }
}

TEST(RiffReader, ReadsAndSeeksStayInsideTheBuffer) {
    Reader r(chunk("data", "0123456789"));
    RiffChunk data = {};
    ASSERT_EQ(riff_descend(r.file, &data, nullptr, 0), 0u);
    char buffer[128];
    EXPECT_EQ(riff_read(r.file, buffer, 128), 10);
    EXPECT_EQ(riff_read(r.file, buffer, 1), 0);
    EXPECT_EQ(riff_read(r.file, buffer, -1), -1);
    EXPECT_EQ(riff_seek(r.file, -2, RIFF_SEEK_END), 16);
    EXPECT_EQ(riff_seek(r.file, 1, RIFF_SEEK_CUR), 17);
    EXPECT_EQ(riff_seek(r.file, 2, RIFF_SEEK_CUR), -1);
    EXPECT_EQ(riff_seek(r.file, -1, RIFF_SEEK_SET), -1);
    EXPECT_EQ(riff_read(r.file, buffer, 8), 1);
    EXPECT_EQ(buffer[0], '9');
    // Ascending from a chunk that claims to run past the end leaves nothing to read.
    data.size = 0xFFFFFFFFu;
    riff_ascend(r.file, &data);
    EXPECT_EQ(riff_read(r.file, buffer, 8), 0);
    EXPECT_EQ(riff_open(nullptr, 4), nullptr);
}
