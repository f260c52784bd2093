// The resource section writer (bgloop-make/pe_resources.cpp) on a Windows executable
// built without resources (BGLOOP_WINDOWS_TEMPLATE): the tree read back by wrestool and
// by a walk of our own, the headers and checksum, check-pe, and the refusals.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "bgloop-make/pe_resources.h"
#include "tests/stream_support.h"

namespace {

// The type name that add() passes by default; wrestool and walk_tree read it back as "RC_RTDATA",
// so the writer stores the name in upper case.
const char* const type = "RC_rtdata";

// Writes `value` little-endian: 0x12345678 at `at` becomes the bytes 78 56 34 12. The caller must
// keep at + 4 within the vector.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(value >> (8 * i));
}

// The headers' offsets in an image that the writer accepted or wrote.
struct Layout {
    uint32_t pe, optional, directories, table, count;
    // pe comes from e_lfanew at 0x3C. The optional header follows the 4-byte signature and the
    // 20-byte COFF header. The data directories sit 112 bytes into a PE32+ header (magic 0x20B)
    // and 96 bytes into a PE32 one. The section table starts SizeOfOptionalHeader (pe + 20) after
    // the optional header, and count is NumberOfSections at pe + 6.
    explicit Layout(const std::vector<uint8_t>& image)
        : pe(le32(&image[0x3C])), optional(pe + 24),
          directories(optional + (le16(&image[optional]) == 0x20B ? 112 : 96)),
          table(optional + le16(&image[pe + 20])), count(le16(&image[pe + 6])) {}
};

// The image with the resources, or empty with the status that refused them; a refusal
// leaves the output untouched.
std::vector<uint8_t> add(const std::vector<uint8_t>& image, const std::vector<PeResource>& rs,
                         PeStatus* status, const char* type_name = type) {
    // Sizing runs first and sets *status. The writer's own status must then match it, so the two
    // functions cannot disagree about a refusal.
    const uint32_t size = pe_resources_size(image.data(), uint32_t(image.size()), type_name,
                                            rs.data(), uint32_t(rs.size()), status);
    // A zero size still gets a buffer of the input's length, so a refused write has bytes to be
    // caught in. The 0xA5 fill makes any stray write visible.
    std::vector<uint8_t> out(size ? size : image.size(), 0xA5);
    const PeStatus written = pe_add_resources(image.data(), uint32_t(image.size()), type_name,
                                              rs.data(), uint32_t(rs.size()), out.data());
    EXPECT_EQ(written, *status);
    if (written == pe_ok) return out;
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xA5)) << "written although refused";
    return {};
}

// Returns only the status, pe_ok included, and drops the image.
PeStatus refusal(const std::vector<uint8_t>& image, const std::vector<PeResource>& rs,
                 const char* type_name = type) {
    PeStatus status;
    add(image, rs, &status, type_name);
    return status;
}

// The standard PE checksum, computed with a fold at every step.
uint32_t pe_checksum(std::vector<uint8_t> file, size_t field) {
    // The length added at the end is the file's true length, taken before the padding byte below
    // is pushed.
    const uint32_t length = uint32_t(file.size());
    put32(file, field, 0);
    file.push_back(0); // an odd length's last byte is a word's low half
    uint32_t sum = 0;
    // Adds 16-bit little-endian words and folds the carry back in after each one, so the sum never
    // passes 0xFFFF. For example, 0xFFFF plus 0x0002 is 0x10001, which folds to 0x0002.
    for (size_t i = 0; i + 1 < file.size(); i += 2) {
        sum += le16(&file[i]);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + length;
}

// id comes from the type directory's entry, language from the language directory's entry, and size
// from the data entry.
struct Found {
    uint32_t id, language, offset, size; // offset: of the data, in the section
};

// Walks the tree of the .rsrc section (the output's last) as the loader does, and checks
// the order within it: tables, then the type name, then data entries, then the data.
std::vector<Found> walk_tree(const std::vector<uint8_t>& out, std::string* name) {
    const Layout l(out);
    // The last of the 40-byte section headers. VirtualSize is at +8, VirtualAddress at +12 and
    // PointerToRawData at +20.
    const uint8_t* header = &out[l.table + 40 * (l.count - 1)];
    const uint32_t rva = le32(header + 12), raw = le32(header + 20), size = le32(header + 8);
    const uint8_t* s = &out[raw];
    // The root directory holds one named entry (+12) and no ID entries (+14).
    EXPECT_EQ(le16(s + 12), 1u);
    EXPECT_EQ(le16(s + 14), 0u);
    // The high bit marks a name offset. The entry's second field must point, with its high bit
    // set, to the subdirectory at 24: the root's 16-byte header plus its one 8-byte entry.
    const uint32_t name_at = le32(s + 16) & 0x7FFFFFFF;
    EXPECT_EQ(le32(s + 16) >> 31, 1u);
    EXPECT_EQ(le32(s + 20), 0x80000000u | 24);
    name->clear();
    // The name is a length-prefixed UTF-16 string; each unit is kept as one char.
    for (uint32_t i = 0; i < le16(s + name_at); ++i)
        name->push_back(char(le16(s + name_at + 2 + 2 * i)));
    const uint32_t count = le16(s + 24 + 14);
    // The root takes 24 bytes and the type directory 16 + 8 per resource. Each resource then has a
    // language directory of 16 + 8 bytes, which makes 32 per resource. With two resources the name
    // starts at 104.
    EXPECT_EQ(name_at, 24 + 16 + 32 * count) << "the tables do not come first";
    std::vector<Found> found;
    uint32_t previous_end = name_at + 2 + 2 * uint32_t(name->size());
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = s + 40 + 8 * i;
        const uint8_t* language = s + (le32(entry + 4) & 0x7FFFFFFF);
        EXPECT_EQ(le32(entry + 4) >> 31, 1u);
        EXPECT_EQ(le16(language + 14), 1u);
        const uint32_t data_entry = le32(language + 20);
        // The data entries follow the name, rounded up to 4, at 16 bytes each. For "RC_RTDATA"
        // with two resources, 104 + 2 + 18 = 124 is already aligned, so the entries are at 124 and
        // 140.
        EXPECT_EQ(data_entry, (name_at + 2 + 2 * name->size() + 3) / 4 * 4 + 16 * i);
        // A data entry starts with an RVA; subtracting the section's RVA gives the offset within
        // the section.
        const uint32_t at = le32(s + data_entry) - rva;
        EXPECT_EQ(at % 8, 0u);
        // Each resource's data begins after the previous one's end, so resources never overlap and
        // keep their list order.
        EXPECT_GE(at, previous_end);
        EXPECT_EQ(le32(s + data_entry + 8), 0u); // code page
        found.push_back({le32(entry), le32(language + 16), at, le32(s + data_entry + 4)});
        previous_end = at + found.back().size;
        EXPECT_LE(previous_end, size);
    }
    EXPECT_EQ(previous_end, size) << "VirtualSize is not the tree and data";
    return found;
}

class PeResources : public testing::Test {
  protected:
    // Without the template every test of this fixture is skipped rather than failed.
    void SetUp() override {
        image = load_file(BGLOOP_WINDOWS_TEMPLATE);
        if (image.empty())
            GTEST_SKIP() << "no Windows player without a tune at " BGLOOP_WINDOWS_TEMPLATE;
    }
    std::vector<uint8_t> image;
    // 4099 bytes, an odd size, so the next resource's data needs padding to reach an 8-byte
    // boundary.
    const std::vector<uint8_t> tune = random_bytes(4099, 1);
    const std::vector<uint8_t> tail = random_bytes(8, 2);
    // The ids ascend; the writer refuses them in any other order.
    const std::vector<PeResource> two = {{1000, tune.data(), uint32_t(tune.size())},
                                         {1001, tail.data(), uint32_t(tail.size())}};
};

TEST_F(PeResources, WrestoolListsAndExtractsTheResources) {
    std::string output;
    // The test is skipped unless wrestool is on the PATH.
    if (run_command("command -v wrestool", &output) != 0) GTEST_SKIP() << "wrestool is absent";
    PeStatus status;
    const ScratchDir dir;
    const std::string exe = dir.write("player.exe", add(image, two, &status));
    ASSERT_EQ(status, pe_ok);
    ASSERT_EQ(run_command("wrestool -l " + exe, &output), 0);
    // The data's file offsets aside, which the walk of the tree checks.
    EXPECT_EQ(std::regex_replace(output, std::regex("offset=0x[0-9a-f]+ "), ""),
              "--type='RC_RTDATA' --name=1000 --language=0 [size=4099]\n"
              "--type='RC_RTDATA' --name=1001 --language=0 [size=8]\n");
    for (const PeResource& r : two) {
        const std::string id = std::to_string(r.id);
        ASSERT_EQ(
            run_command("wrestool -x --raw --type=RC_RTDATA --name=" + id + " " + exe, &output), 0);
        // `--raw` makes wrestool print the bytes exactly as stored, so they can be compared with
        // the input.
        EXPECT_TRUE(output == std::string(r.data, r.data + r.size)) << id;
    }
}

TEST_F(PeResources, OnlyTheNewSectionAndItsFieldsChange) {
    const Layout in(image);
    // The linker's own checksum of the template vouches for the test's computation.
    ASSERT_EQ(le32(&image[in.optional + 64]), pe_checksum(image, in.optional + 64));
    PeStatus status;
    const std::vector<uint8_t> out = add(image, two, &status);
    ASSERT_EQ(status, pe_ok) << pe_status_text(status);
    const Layout l(out);
    ASSERT_EQ(l.count, in.count + 1);
    // The new header goes in the slot just after the input's last header.
    const uint8_t* h = &out[l.table + 40 * in.count];
    const uint32_t section_alignment = le32(&image[in.optional + 32]);
    const uint32_t vsize = le32(h + 8), rva = le32(h + 12), raw_size = le32(h + 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 8), std::string(".rsrc\0\0\0", 8));
    EXPECT_EQ(rva, le32(&image[in.optional + 56])); // the old SizeOfImage
    // The section's raw data is appended at the input's end.
    EXPECT_EQ(le32(h + 20), image.size());
    // SizeOfRawData must be a multiple of FileAlignment, found at optional + 36.
    EXPECT_EQ(raw_size % le32(&image[in.optional + 36]), 0u);
    EXPECT_EQ(out.size(), image.size() + raw_size);
    // Initialized data, readable.
    EXPECT_EQ(le32(h + 36), 0x40000040u);
    // SizeOfImage becomes the new RVA plus VirtualSize rounded up to SectionAlignment. With an
    // alignment of 0x1000, a VirtualSize of 0x1150 adds 0x2000.
    EXPECT_EQ(le32(&out[l.optional + 56]),
              rva + (vsize + section_alignment - 1) / section_alignment * section_alignment);
    // Data directory 2, the resource table, at 8 × 2 bytes into the directories: its RVA, then its
    // size.
    EXPECT_EQ(le32(&out[l.directories + 16]), rva);
    EXPECT_EQ(le32(&out[l.directories + 20]), vsize);
    // SizeOfInitializedData grows by exactly the raw size.
    EXPECT_EQ(le32(&out[l.optional + 8]), le32(&image[in.optional + 8]) + raw_size);
    EXPECT_EQ(le32(&out[l.optional + 64]), pe_checksum(out, l.optional + 64));

    // Put back the fields named above: then the input's bytes are all there.
    std::vector<uint8_t> restored(out.begin(), out.begin() + image.size());
    // These are NumberOfSections, SizeOfInitializedData, SizeOfImage, CheckSum, the resource
    // directory's RVA and size, and the new section header.
    const std::pair<uint32_t, uint32_t> fields[] = {
        {in.pe + 6, 2},        {in.optional + 8, 4},     {in.optional + 56, 4},
        {in.optional + 64, 4}, {in.directories + 16, 8}, {in.table + 40 * in.count, 40}};
    for (const auto& [at, n] : fields)
        std::copy(image.begin() + at, image.begin() + at + n, restored.begin() + at);
    EXPECT_TRUE(restored == image);
    // Bytes past VirtualSize up to the raw size are zeros.
    for (size_t i = image.size() + vsize; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "padding at " << i;

    std::string name;
    const std::vector<Found> found = walk_tree(out, &name);
    EXPECT_EQ(name, "RC_RTDATA");
    ASSERT_EQ(found.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(found[i].id, two[i].id);
        EXPECT_EQ(found[i].language, 0u);
        ASSERT_EQ(found[i].size, two[i].size);
        EXPECT_TRUE(std::equal(two[i].data, two[i].data + two[i].size,
                               &out[image.size() + found[i].offset]));
    }
}

TEST_F(PeResources, CheckPeAcceptsTheOutput) {
    PeStatus status;
    const ScratchDir dir;
    dir.write("player.exe", add(image, two, &status));
    ASSERT_EQ(status, pe_ok);
    std::string faults;
    // check-pe is given the whole scratch directory and must exit with 0.
    EXPECT_EQ(run_command("python3 " BGLOOP_SOURCE_DIR "/scripts/check-pe " + dir.path + " 2>&1",
                          &faults),
              0)
        << faults;
}

TEST_F(PeResources, EmptyAndOddSizedDataAreAligned) {
    // The first list is a single empty resource. The second mixes empty data with sizes 1, 7 and
    // 13 and has gaps between its ids.
    const std::vector<PeResource> lists[] = {{{1, nullptr, 0}},
                                             {{1, nullptr, 0},
                                              {2, tune.data(), 1},
                                              {3, tune.data(), 7},
                                              {9, nullptr, 0},
                                              {10, tune.data(), 13}}};
    for (const std::vector<PeResource>& list : lists) {
        PeStatus status;
        // A name of even length: the data entries need 2 bytes of padding to be aligned.
        const std::vector<uint8_t> out = add(image, list, &status, "tune");
        ASSERT_EQ(status, pe_ok);
        std::string name;
        const std::vector<Found> found = walk_tree(out, &name);
        // The writer stores "tune" upper-cased.
        EXPECT_EQ(name, "TUNE");
        ASSERT_EQ(found.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(found[i].id, list[i].id);
            ASSERT_EQ(found[i].size, list[i].size);
            EXPECT_TRUE(std::equal(list[i].data, list[i].data + list[i].size,
                                   &out[image.size() + found[i].offset]));
        }
    }
}

TEST_F(PeResources, RefusesWhatIsNoResourceFreeExecutable) {
    const Layout l(image);
    // Random bytes carry no MZ/PE structure at all.
    EXPECT_EQ(refusal(random_bytes(4096, 3), two), pe_not_pe);
    std::vector<uint8_t> bad = image;
    bad[l.pe + 4] = 0x64; // x86-64 on a PE32 optional header
    bad[l.pe + 5] = 0x86;
    EXPECT_EQ(refusal(bad, two), pe_not_pe);
    // The image is cut inside the DOS header, inside the COFF header, inside the section table,
    // and one byte short of its end.
    for (size_t cut : {size_t(40), size_t(l.pe + 20), size_t(l.table + 20), image.size() - 1})
        EXPECT_EQ(refusal(std::vector<uint8_t>(image.begin(), image.begin() + cut), two),
                  pe_truncated)
            << cut;
    PeStatus status;
    // An output of the writer already has a resource directory, so writing to it a second time is
    // refused.
    EXPECT_EQ(refusal(add(image, two, &status), two), pe_has_resources);

    std::vector<uint8_t> overlay = image;
    // Even one byte past the last section's raw data counts as an overlay.
    overlay.push_back(0);
    EXPECT_EQ(refusal(overlay, two), pe_has_overlay);
    bad = image;
    // A nonzero size in directory 4, whose data lies in the file outside the sections.
    put32(bad, l.directories + 8 * 4 + 4, 8); // a certificate table
    EXPECT_EQ(refusal(bad, two), pe_has_overlay);
    bad = image;
    // PointerToSymbolTable is at pe + 12.
    put32(bad, l.pe + 12, 0x1000); // a COFF symbol table
    EXPECT_EQ(refusal(bad, two), pe_has_overlay);
}

// The template with its PE headers moved on so that the section table ends `left`
// bytes before SizeOfHeaders.
std::vector<uint8_t> headers_moved(const std::vector<uint8_t>& image, uint32_t left) {
    const Layout l(image);
    const uint32_t end = l.table + 40 * l.count;
    // SizeOfHeaders is at optional + 60. For example, with SizeOfHeaders 0x400, a table ending at
    // 0x1F8 and left 40, shift = 0x400 - 0x28 - 0x1F8 = 0x1E0.
    const uint32_t shift = le32(&image[l.optional + 60]) - left - end;
    std::vector<uint8_t> moved = image;
    // The old headers are zeroed first, so no stale bytes remain in the gap left behind them.
    std::fill(moved.begin() + l.pe, moved.begin() + end, 0);
    std::copy(image.begin() + l.pe, image.begin() + end, moved.begin() + l.pe + shift);
    put32(moved, 0x3C, l.pe + shift);
    return moved;
}

TEST_F(PeResources, NeedsFortyUnusedBytesForTheSectionHeader) {
    PeStatus status;
    EXPECT_FALSE(add(headers_moved(image, 40), two, &status).empty());
    EXPECT_EQ(refusal(headers_moved(image, 39), two), pe_no_header_room);
    std::vector<uint8_t> used = image;
    const Layout l(image);
    // The 40 bytes must be zero as well as present: one nonzero byte in the last of them is enough
    // to refuse.
    used[l.table + 40 * l.count + 39] = 1;
    EXPECT_EQ(refusal(used, two), pe_no_header_room);
}

TEST_F(PeResources, RefusesBadResourcesAndTypeNames) {
    const std::vector<PeResource> lists[] = {
        {}, {two[1], two[0]}, {two[0], two[0]}, {{0, tail.data(), 8}}};
    for (const std::vector<PeResource>& list : lists)
        EXPECT_EQ(refusal(image, list), pe_bad_resources) << list.size();
    const std::string longest(255, 'A'), too_long = longest + 'A';
    // The names are empty, start with '#', contain a space, contain a byte above 0x7F, and run to
    // 256 characters. 255 characters are still accepted, as the next line shows.
    for (const char* name : {"", "#10", "RC DATA", "RC\xE9", too_long.c_str()})
        EXPECT_EQ(refusal(image, two, name), pe_bad_resources) << name;
    EXPECT_EQ(refusal(image, two, longest.c_str()), pe_ok);
}

TEST_F(PeResources, TheFileAndItsImageStayBelow2GiB) {
    // Sizing reads no resource data: sizes alone will do.
    PeResource big = {1, nullptr, 0x7FF00000};
    PeStatus status;
    const uint32_t size =
        pe_resources_size(image.data(), uint32_t(image.size()), type, &big, 1, &status);
    EXPECT_EQ(status, pe_ok);
    // The output exceeds the data plus the input by the tree, the alignment and the padding.
    EXPECT_GT(size, big.size + image.size());
    EXPECT_LT(size, 0x80000000u);
    // A resource this large, or the largest 32-bit size, is refused.
    for (uint32_t too_big : {0x7FFFF000u, 0xFFFFFFFFu}) {
        big.size = too_big;
        EXPECT_EQ(refusal(image, {big}), pe_too_large);
    }
    // Two that overflow 32 bits together.
    EXPECT_EQ(refusal(image, {{1, nullptr, 0xFFFFFFF0u}, {2, nullptr, 0x20}}), pe_too_large);

    // The last section grown in memory until one more page reaches 2 GiB, or not.
    const Layout l(image);
    const size_t last = l.table + 40 * (l.count - 1);
    // SizeOfImage is raised by lengthening the last section's VirtualSize. A small resource adds
    // one page: 0x7FFFE000 reaches 0x7FFFF000 and is accepted, while 0x7FFFF000 would reach
    // 0x80000000 and is refused.
    for (uint32_t image_end : {0x7FFFE000u, 0x7FFFF000u}) {
        std::vector<uint8_t> grown = image;
        put32(grown, last + 8, image_end - le32(&image[last + 12]));
        put32(grown, l.optional + 56, image_end);
        EXPECT_EQ(refusal(grown, {two[1]}), image_end == 0x7FFFE000u ? pe_ok : pe_too_large);
    }
}

// A small x86-64 PE32+ image: one section of code, no resources.
std::vector<uint8_t> pe32_plus() {
    // The headers take the first 0x200 bytes and the section's raw data the next 0x200.
    std::vector<uint8_t> v(0x400);
    const uint32_t optional = 0x58, section = optional + 240;
    // The values are written 32 bits at a time. 0x18664 sets the machine to 0x8664 and
    // NumberOfSections to 1. 240 | 0x22 << 16 sets SizeOfOptionalHeader and the COFF
    // characteristics.
    const uint32_t fields[][2] = {
        // "MZ", e_lfanew, "PE", machine and one section, optional header size and flags
        {0, 0x5A4D},
        {0x3C, 0x40},
        {0x40, 0x4550},
        {0x44, 0x18664},
        {0x54, 240 | 0x22 << 16},
        // magic, alignments, SizeOfImage, SizeOfHeaders, 16 data directories
        {optional, 0x20B},
        {optional + 32, 0x1000},
        {optional + 36, 0x200},
        {optional + 56, 0x2000},
        {optional + 60, 0x200},
        {optional + 108, 16},
        // ".tex", virtual size and address, raw size and offset, code
        {section, 0x7865742E},
        {section + 8, 0x10},
        {section + 12, 0x1000},
        {section + 16, 0x200},
        {section + 20, 0x200},
        {section + 36, 0x60000020}};
    for (const auto& [at, value] : fields)
        put32(v, at, value);
    return v;
}

TEST(PeResourcesPlus, Pe32PlusGetsTheTreeAtItsOwnOffsets) {
    const std::vector<uint8_t> image = pe32_plus(), data = random_bytes(100, 4);
    PeStatus status;
    // The new section's raw data starts at 0x400, the input's length, which is where the check
    // below looks.
    const std::vector<uint8_t> out = add(image, {{7, data.data(), 100}}, &status);
    ASSERT_EQ(status, pe_ok) << pe_status_text(status);
    const Layout l(out);
    // The tree goes at the old SizeOfImage, 0x2000. A 100-byte resource fits in one page, so
    // SizeOfImage becomes 0x3000.
    EXPECT_EQ(le32(&out[l.directories + 16]), 0x2000u);
    EXPECT_EQ(le32(&out[l.optional + 56]), 0x3000u);
    EXPECT_EQ(le32(&out[l.optional + 64]), pe_checksum(out, l.optional + 64));
    std::string name;
    const std::vector<Found> found = walk_tree(out, &name);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, 7u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), &out[0x400 + found[0].offset]));
}

} // namespace
