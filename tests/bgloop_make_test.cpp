// bgloop-make as a user runs it: the Windows player it writes carries the tune as a
// resource that a tool nobody here wrote (wrestool) reads back byte for byte, and passes
// check-pe and check-imports; the Linux player is the player without a tune, the tune and a trailer
// the player's reader accepts, and no other; --gapless travels in both, every option in the
// trailer; every refusal is one line, exit code 1 and no file left behind. And the trailer reader
// on damaged trailers.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "resources/appended_tune.h"
#include "tests/frames.h"
#include "tests/stream_support.h"
#include "tests/streamgen/streamgen.h"

namespace {

// Appends 2>&1 so that the captured message holds whatever the tool printed on either stream. The
// tests compare the result with the tool's exit codes, 0 or 1.
int run_make(const std::string& args, std::string* message) {
    return run_command(std::string(BGLOOP_MAKE) + " " + args + " 2>&1", message);
}

// Names starting with a dot are left out, so . and .. drop out. The list is sorted so that two
// listings of the same directory compare equal whatever order readdir gives. A directory that
// cannot be opened gives an empty list.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A stream behind a gapless tag: 0.5 s of the test tone.
std::vector<uint8_t> tagged_stream() {
    // 22050 frames of two channels at 44100 Hz. The tag's padding is measured from the encoded
    // stream against that same frame count.
    const std::vector<int16_t> pcm = streamgen::make_pcm({44100, 2, 22050});
    std::vector<uint8_t> stream = streamgen::encode_all(pcm, 44100, 2, 128);
    streamgen::InfoTag tag;
    tag.padding = streamgen::encoder_padding(stream, 22050);
    return streamgen::add_info_tag(stream, tag);
}

// command -v exits 0 only when the shell finds wrestool, so the Windows test skips instead of
// failing where it is absent.
bool have_wrestool() {
    std::string out;
    return run_command("command -v wrestool", &out) == 0;
}

} // namespace

TEST(BgloopMake, WindowsPlayerCarriesTheTuneAsItsResource) {
    if (!have_wrestool()) GTEST_SKIP() << "wrestool is not installed (Debian icoutils)";
    const ScratchDir scratch;
    const std::string& dir = scratch.path;
    const std::vector<uint8_t> tune = tagged_stream();
    scratch.write("tune.mp3", tune);
    std::string message, listing, extracted;
    // Without --gapless the run still exits 0 but prints a notice about the tag. Only the notice's
    // start has to appear somewhere in the output.
    ASSERT_EQ(run_make(dir + "/tune.mp3 " + dir + "/plain.exe", &message), 0) << message;
    EXPECT_NE(message.find("bgloop-make: the stream carries gapless information: without "
                           "--gapless the loop carries"),
              std::string::npos)
        << message;
    ASSERT_EQ(run_command("wrestool -l " + dir + "/plain.exe", &listing), 0);
    // The offset is copied out of the listing itself: the 7 characters after "offset=". So what is
    // really checked is the type, name 1000, language 0, a size equal to the tune's byte count and
    // a single line.
    EXPECT_EQ(listing, "--type='RC_RTDATA' --name=1000 --language=0 [offset=" +
                           listing.substr(listing.find("offset=") + 7, 7) +
                           " size=" + std::to_string(tune.size()) + "]\n");
    ASSERT_EQ(run_command("wrestool -x --raw --type=RC_RTDATA --name=1000 " + dir + "/plain.exe",
                          &extracted),
              0);
    // The raw resource must equal the input file byte for byte, tag included.
    EXPECT_TRUE(extracted == std::string(tune.begin(), tune.end()));

    ASSERT_EQ(run_make("--gapless " + dir + "/tune.mp3 " + dir + "/gapless.exe", &message), 0);
    EXPECT_NE(message.find("of delay and padding, trimmed"), std::string::npos) << message;
    ASSERT_EQ(run_command("wrestool -x --raw --type=RC_RTDATA --name=1001 " + dir + "/gapless.exe",
                          &extracted),
              0);
    // --gapless adds resource 1001 holding the four bytes 1, 0, 0, 0. A listing of two lines shows
    // that the executable holds exactly these two resources.
    EXPECT_EQ(extracted, std::string("\1\0\0\0", 4));
    ASSERT_EQ(run_command("wrestool -l " + dir + "/gapless.exe | wc -l", &listing), 0);
    EXPECT_EQ(listing, "2\n");

    // The layout and import checks of every Windows executable of ours pass on both.
    std::string faults;
    // check-pe is given the directory rather than one file, and its complaints go into faults for
    // the failure message.
    EXPECT_EQ(
        run_command("python3 " BGLOOP_SOURCE_DIR "/scripts/check-pe " + dir + " 2>&1", &faults), 0)
        << faults;
    EXPECT_EQ(run_command(BGLOOP_SOURCE_DIR "/scripts/check-imports " + dir + " 2>&1", &faults), 0)
        << faults;
}

TEST(BgloopMake, LinuxPlayerIsTheTemplateTheTuneAndATrailer) {
    const ScratchDir scratch;
    const std::string& dir = scratch.path;
    const std::vector<uint8_t> tune = tagged_stream();
    scratch.write("tune.mp3", tune);
    // The output must begin with this template unchanged.
    const std::vector<uint8_t> player = load_file(BGLOOP_LINUX_TEMPLATE);
    std::string message;
    // Each option's bit travels in the trailer.
    const char* const options[] = {"", "--gapless ", "--loop-points ", "--gapless --loop-points "};
    // bits indexes options, so it is also the value the trailer must report. --gapless alone is 1,
    // --loop-points alone is 2, and both give 3.
    for (uint32_t bits = 0; bits < 4; ++bits) {
        SCOPED_TRACE(options[bits]);
        ASSERT_EQ(
            run_make(std::string(options[bits]) + "--linux " + dir + "/tune.mp3 " + dir + "/player",
                     &message),
            0)
            << message;
        const std::vector<uint8_t> out = load_file(dir + "/player");
        // The size must be the template plus the tune plus one fixed-size trailer. The two
        // equality checks and the trailer read below then account for every byte of the file.
        ASSERT_EQ(out.size(), player.size() + tune.size() + appended_trailer_size);
        EXPECT_TRUE(std::equal(player.begin(), player.end(), out.begin()));
        EXPECT_TRUE(std::equal(tune.begin(), tune.end(), out.begin() + player.size()));
        AppendedTune found;
        // The trailer is the last appended_trailer_size bytes, and the reader is given the whole
        // file size. It derives the offset as file size minus trailer size minus tune size, so the
        // offset must come out as the template's size.
        ASSERT_TRUE(
            appended_trailer_read(&out[out.size() - appended_trailer_size], out.size(), &found));
        EXPECT_EQ(found.offset, player.size());
        EXPECT_EQ(found.size, tune.size());
        EXPECT_EQ(found.options, bits);
        // The CRC is started from 0 over the tune bytes only, not over the template.
        EXPECT_EQ(found.stream_crc32, appended_crc32(0, tune.data(), tune.size()));
        struct stat st;
        ASSERT_EQ(stat((dir + "/player").c_str(), &st), 0);
        // The owner-execute bit must be set on the written player.
        EXPECT_TRUE(st.st_mode & S_IXUSR);
    }
}

TEST(BgloopMake, RefusesInOneLineAndLeavesNoFile) {
    const ScratchDir scratch;
    const std::string& dir = scratch.path;
    // 200 bytes of 'x' hold no frame, and empty.mp3 holds zero bytes. Each gets its own message.
    scratch.write("text.mp3", std::vector<uint8_t>(200, 'x'));
    scratch.write("empty.mp3", {});
    // A run whose side information is refused: two frames with window switching and
    // block type 0.
    std::vector<uint8_t> refused;
    // Two 417-byte frames starting at offsets 0 and 417. Each write starts just past a frame's
    // 4-byte header, in its side information.
    append_frames(refused, 2, 0xFB, 0x90, 0x00, 417);
    for (size_t at : {size_t(0), size_t(417)})
        streamgen::write_field(&refused[at + 4], 20 + 33, 1, 1);
    scratch.write("refused.mp3", refused);
    const std::vector<uint8_t> tune = tagged_stream();
    scratch.write("tune.mp3", tune);
    // A hard link gives the same file a second name, so the OUT-is-IN refusal must compare the
    // files rather than the paths. The message names the input path.
    ASSERT_EQ(link((dir + "/tune.mp3").c_str(), (dir + "/linked.mp3").c_str()), 0);
    // The snapshot is taken after every input exists. Each refused run must leave exactly this
    // listing, with no output file and no partial file.
    const std::vector<std::string> before = files_in(dir);

    const struct {
        std::string args, message;
    } cases[] = {
        {"text.mp3 out.exe", "bgloop-make: no frames found\n"},
        {"empty.mp3 out.exe", "bgloop-make: " + dir + "/empty.mp3 is empty\n"},
        {"refused.mp3 out.exe", "bgloop-make: decoder error at frame 1 (byte offset 0)\n"},
        {"--linux refused.mp3 out", "bgloop-make: decoder error at frame 1 (byte offset 0)\n"},
        {"tune.mp3 tune.mp3", "bgloop-make: OUT is IN: " + dir + "/tune.mp3\n"},
        {"--linux tune.mp3 linked.mp3", "bgloop-make: OUT is IN: " + dir + "/tune.mp3\n"},
        {"missing.mp3 out.exe", "bgloop-make: cannot read " + dir + "/missing.mp3: "},
        {"tune.mp3 tune.mp3/out.exe", "bgloop-make: cannot write " + dir + "/tune.mp3/out.exe: "},
        {"--linux tune.mp3 no/out", "bgloop-make: cannot write " + dir + "/no/out: "},
    };
    std::string message;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string args;
        // Splits on single spaces and puts dir/ before each word that does not start with '-'. For
        // example, "--linux tune.mp3 no/out" becomes "--linux DIR/tune.mp3 DIR/no/out ". next is
        // clamped to the size, so the last word ends the loop.
        for (size_t at = 0, next; at < c.args.size(); at = next + 1) {
            next = std::min(c.args.find(' ', at), c.args.size());
            const std::string word = c.args.substr(at, next - at);
            args += (word[0] == '-' ? word : dir + "/" + word) + " ";
        }
        EXPECT_EQ(run_make(args, &message), 1);
        // Only the expected start is compared, because the read and write messages continue after
        // ": " with text this test does not fix. The newline count of exactly 1 makes every
        // refusal one line.
        EXPECT_EQ(message.compare(0, c.message.size(), c.message), 0) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_EQ(files_in(dir), before);
    }
    // tune.mp3 was named as OUT in two cases and must still hold the tune.
    EXPECT_EQ(load_file(dir + "/tune.mp3"), tune);

    const std::string usage =
        "usage: bgloop-make [--gapless] [--loop-points] [--linux | --windows] IN.mp3|IN.wav "
        "OUT | bgloop-make --version\n";
    // No arguments, one file, three files, both targets, an unknown option, and --version with a
    // file: each gets the usage line and exit 1.
    for (const char* args :
         {"", "a.mp3", "a b c", "--linux --windows a b", "--loud a b", "--version a"}) {
        EXPECT_EQ(run_make(args, &message), 1) << args;
        EXPECT_EQ(message, usage) << args;
    }
    // --version alone exits 0 and prints only the version line.
    EXPECT_EQ(run_make("--version", &message), 0);
    EXPECT_EQ(message, "bgloop-make " BGLOOP_VERSION "\n");
}

TEST(AppendedTune, TrailerReaderTakesOnlyWholeTrailersThatFitTheFile) {
    uint8_t trailer[appended_trailer_size];
    // The writer is given no offset. Read against a 5000-byte file, the trailer reports 5000 minus
    // the trailer size minus 1000.
    appended_trailer_write(1000, 1, 0x12345678, trailer);
    AppendedTune tune;
    ASSERT_TRUE(appended_trailer_read(trailer, 5000, &tune));
    EXPECT_EQ(tune.offset, 5000u - appended_trailer_size - 1000);
    EXPECT_EQ(tune.size, 1000u);
    EXPECT_EQ(tune.options, 1u);
    EXPECT_EQ(tune.stream_crc32, 0x12345678u);
    // The stream may fill the file up to the trailer, not a byte more.
    EXPECT_TRUE(appended_trailer_read(trailer, 1000 + appended_trailer_size, &tune));
    // A file of 1000 + trailer size bytes gives offset 0, the smallest that fits. One byte less
    // would need an offset of -1 and is refused, as is a file size of 0.
    EXPECT_FALSE(appended_trailer_read(trailer, 999 + appended_trailer_size, &tune));
    EXPECT_FALSE(appended_trailer_read(trailer, 0, &tune));
    // Any bit changed anywhere is a damaged trailer.
    for (uint32_t bit = 0; bit < 8 * appended_trailer_size; ++bit) {
        // Each of the 8 × appended_trailer_size bits is flipped, checked and flipped back, so
        // every case starts from the same valid trailer.
        trailer[bit / 8] ^= uint8_t(1 << bit % 8);
        EXPECT_FALSE(appended_trailer_read(trailer, 5000, &tune)) << "bit " << bit;
        trailer[bit / 8] ^= uint8_t(1 << bit % 8);
    }
    // The check value of the CRC-32 that zip and PNG use.
    EXPECT_EQ(appended_crc32(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    // Passing the first call's result as the start value of the second gives the same CRC as one
    // call, so the CRC can be computed over data in pieces.
    EXPECT_EQ(appended_crc32(appended_crc32(0, reinterpret_cast<const uint8_t*>("1234"), 4),
                             reinterpret_cast<const uint8_t*>("56789"), 5),
              0xCBF43926u);
}
