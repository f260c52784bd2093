// The committed table sources against a fresh run of the table generator on
// gen/data: the same sources apart from the layout clang-format gave them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <string>

#include "tests/stream_support.h"

namespace {

// Every whitespace byte is dropped, including any inside string literals, so layout changes from
// formatting cannot cause a mismatch.
std::string without_spaces(const std::vector<uint8_t>& text) {
    std::string s;
    for (uint8_t c : text)
        if (!isspace(c)) s += char(c);
    return s;
}

TEST(GeneratedTables, TheGeneratorReproducesTheCommittedSources) {
    const ScratchDir scratch;
    const std::string& dir = scratch.path;
    const char* sources[] = {"decoder/frame_tables.cpp", "convert/scan_tables.cpp",
                             "decoder/synth/synth_window_coeffs.cpp",
                             "decoder/layer3/layer3_data.cpp"};
    const std::string root = BGLOOP_SOURCE_DIR;
    // The output subdirectories are created first because the generator writes each table under
    // the same relative path as its committed source.
    const std::string command = "mkdir -p " + dir + "/decoder/layer3 " + dir + "/decoder/synth " +
                                dir + "/convert && " + root + "/gen/gen_tables.py " + root +
                                "/gen/data " + dir;
    ASSERT_EQ(system(command.c_str()), 0) << command;
    for (const char* source : sources) {
        const std::vector<uint8_t> committed = load_file(root + "/" + source);
        // An empty committed file would compare equal to an empty generator result, so it is
        // rejected first.
        ASSERT_FALSE(committed.empty()) << source;
        EXPECT_EQ(without_spaces(load_file(dir + "/" + source)), without_spaces(committed))
            << source << " differs from the generator's output";
    }
}

} // namespace
