// The packer's compression (platform/win32/pack/pack-exe) against the unpacker the packed
// Windows executables carry (unpack.cpp beside it): real code and tables, incompressible
// and degenerate inputs, and the call/jump filter's edge cases.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/stream_support.h"
#include "platform/win32/pack/unpack.h"

namespace {

// Runs the packer; returns its exit status and what it printed.
int run_packer(const std::string& arguments, std::string* errors) {
    return run_command(std::string(BGLOOP_PACK_EXE) + " " + arguments + " 2>&1", errors);
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& data, uint32_t code_size) {
    const ScratchDir dir;
    std::string errors;
    int status = run_packer("--compress --code-size " + std::to_string(code_size) + " " +
                                dir.write("in", data) + " " + dir.path + "/out",
                            &errors);
    EXPECT_EQ(status, 0) << errors;
    return load_file(dir.path + "/out");
}

// Compresses and unpacks `data`, which must come back whole with nothing written
// past its end; returns the compressed size.
size_t round_trip(const std::vector<uint8_t>& data, uint32_t code_size) {
    std::vector<uint8_t> packed = compress(data, code_size);
    std::vector<uint8_t> out(data.size() + 64, 0xA5);
    std::vector<uint16_t> models(kUnpackModels);
    unpack_image(packed.data(), out.data(), uint32_t(data.size()), code_size, models.data());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    for (size_t i = data.size(); i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xA5) << "written past the end at " << i;
    return packed.size();
}

TEST(Pack, RealCodeAndTablesComeBackAndShrink) {
    // The Linux converter's machine code, filtered as code from start to end.
    std::vector<uint8_t> code = load_file(BGLOOP_MP3WAV);
    ASSERT_GT(code.size(), 10000u);
    EXPECT_LT(round_trip(code, uint32_t(code.size())), code.size() / 2);

    std::vector<uint8_t> tables =
        load_file(std::string(BGLOOP_SOURCE_DIR) + "/decoder/layer3/layer3_data.cpp");
    ASSERT_GT(tables.size(), 1000u);
    EXPECT_LT(round_trip(tables, 0), tables.size() / 3);
}

TEST(Pack, DegenerateInputsComeBack) {
    round_trip({}, 0);
    round_trip({0x42}, 0);
    round_trip({0xE8}, 1);
    // Incompressible bytes cost little more than themselves.
    std::vector<uint8_t> noise = random_bytes(40000, 7);
    EXPECT_LT(round_trip(noise, uint32_t(noise.size())), noise.size() + noise.size() / 50);
    // Zeros in runs far longer than the longest match, and a short period repeated.
    EXPECT_LT(round_trip(std::vector<uint8_t>(70000, 0), 0), 200u);
    std::vector<uint8_t> periodic;
    for (int i = 0; i < 30000; ++i)
        periodic.push_back(uint8_t("abcabd"[i % 6]));
    round_trip(periodic, 0);
}

TEST(Pack, CallAndJumpOperandsAtTheFilterLimits) {
    // Operands just inside and outside 25 signed bits, calls that overlap, one
    // cut by the end of the code and one past it.
    const uint32_t operands[] = {0x00000000, 0x00FFFFFF, 0x01000000, 0xFF000000,
                                 0xFEFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000};
    std::vector<uint8_t> code;
    for (int round = 0; round < 40; ++round) {
        for (uint32_t operand : operands) {
            code.push_back(round & 1 ? 0xE9 : 0xE8);
            for (int k = 0; k < 4; ++k)
                code.push_back(uint8_t((operand + round) >> (8 * k)));
        }
        code.insert(code.end(), {0xE8, 0xE8, 0xE9, 0xE8, 0x90});
    }
    std::vector<uint8_t> data = code;
    data.insert(data.end(), {0xE8, 0x01, 0x02});
    round_trip(data, uint32_t(data.size()));
    data.insert(data.end(), {0x03, 0xE8, 0x10, 0x00, 0x00, 0x00});
    round_trip(data, uint32_t(code.size() + 2));
}

TEST(Pack, PackerRefusesWhatIsNoExecutableAndLeavesNoOutput) {
    const ScratchDir dir;
    const std::string object = dir.write("unpack.obj", random_bytes(100, 1));
    const std::string in = dir.write("in.exe", random_bytes(5000, 2));
    std::string errors;
    EXPECT_EQ(run_packer(object + " " + in + " " + dir.path + "/out.exe", &errors), 1);
    EXPECT_EQ(errors.rfind("pack-exe: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    struct stat st;
    EXPECT_NE(stat((dir.path + "/out.exe").c_str(), &st), 0);
}

} // namespace
