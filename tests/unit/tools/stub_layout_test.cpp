// The header compaction on a small image shaped like a linker's output
// (DOS program, new header at 0x80, headers 0x400, two sections with data
// and one without): what moves where, and which images it refuses.
#include "tests/unit/tools/pe_fixture.h"
#include "setup/packed_code.h"
#include "tools/pe_image.h"
#include "tools/stub_layout.h"

#include <gtest/gtest.h>

namespace {

// The optional header follows the 4-byte signature and the 20-byte file header, so it starts at
// 0x98. The data directories begin 96 bytes into it, 8 bytes each, and the section table begins
// 0xE0 bytes into it.
const uint32_t OptionalHeader = 0x80 + 24;

std::vector<uint8_t> linkedImage()
{
    std::vector<uint8_t> b = fixtureImage(0x400 + 0x400 + 0x200, 0x80, 0x400,
                                          {
                                              {".text", 0x1000, 0x3F0, 0x400, 0x400, 0x60000020},
                                              {".bss", 0x2000, 0x100, 0, 0, 0xC0000080},
                                              {".rsrc", 0x3000, 0x1F0, 0x800, 0x200, 0x40000040},
                                          });
    b[0x40] = 0x0E;  // the start of a DOS program
    // Both data sections end in a nonzero byte with this pattern, so they have no trailing zeros
    // until a test puts some there.
    for (uint32_t i = 0x400; i < b.size(); ++i)
        b[i] = uint8_t(i * 7 + 1);
    return b;
}

// With the new header at 0x40 the three-entry section table ends at 0x1B0, so the headers fit in
// one 0x200 file block instead of two. File offsets drop by 0x200 while the virtual addresses must
// not change.
TEST(CompactHeaders, MovesHeadersAndDataDown)
{
    std::vector<uint8_t> before = linkedImage(), after = before;
    std::string error;
    ASSERT_TRUE(compactHeaders(after, error)) << error;
    ASSERT_EQ(after.size(), before.size() - 0x200);
    PeImage pe;
    ASSERT_TRUE(parsePe(after, pe, error)) << error;
    EXPECT_EQ(pe.peOffset, 0x40u);
    EXPECT_EQ(pe.sizeOfHeaders, 0x200u);
    EXPECT_EQ(pe.sizeOfImage, 0x4000u);
    ASSERT_EQ(pe.sections.size(), 3u);
    // The section without data keeps the raw pointer 0; subtracting 0x200 from it as from the
    // others would wrap around.
    struct { uint32_t raw, size, va; } expected[] = {{0x200, 0x400, 0x1000}, {0, 0, 0x2000}, {0x600, 0x200, 0x3000}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pe.sections[i].rawPointer, expected[i].raw) << i;
        EXPECT_EQ(pe.sections[i].rawSize, expected[i].size) << i;
        EXPECT_EQ(pe.sections[i].virtualAddress, expected[i].va) << i;
    }
    // The second range has no end of its own, so this relies on the size check above: 0x600 bytes
    // remain from 0x400 before and from 0x200 after.
    EXPECT_TRUE(std::equal(before.begin() + 0x400, before.end(), after.begin() + 0x200));
    // Nothing of the DOS program or the old headers is left behind the table.
    for (uint32_t i = pe.sectionTableEnd(); i < 0x200; ++i)
        ASSERT_EQ(after[i], 0) << i;
}

// Certificate and debug directories involve file offsets that moving the data would make wrong.
// The section cases change the first section's raw pointer: 0x200 lies below the header size of
// 0x400, and 0x410 is not a multiple of the file alignment.
TEST(CompactHeaders, RefusesImagesWithFileOffsetsOrOddLayouts)
{
    struct {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    } cases[] = {
        {"certificate table", [](std::vector<uint8_t>& b) { writeU32(b, OptionalHeader + 96 + 4 * 8 + 4, 0x100); }},
        {"debug directory", [](std::vector<uint8_t>& b) { writeU32(b, OptionalHeader + 96 + 6 * 8, 0x1100); }},
        {"data inside the headers", [](std::vector<uint8_t>& b) { writeU32(b, OptionalHeader + 0xE0 + 20, 0x200); }},
        {"unaligned data", [](std::vector<uint8_t>& b) { writeU32(b, OptionalHeader + 0xE0 + 20, 0x410); }},
        {"no PE header", [](std::vector<uint8_t>& b) { b[0x80] = 'X'; }},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> image = linkedImage();
        c.spoil(image);
        // Copied after the spoiling, so the last check proves that a refusal leaves its input as
        // it was, with no half-done move.
        std::vector<uint8_t> kept = image;
        std::string error;
        EXPECT_FALSE(compactHeaders(image, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(image, kept) << c.what;
    }
}

// Trailing zeros leave the file, but not those of the import address list,
// which a reader of the file needs whole.
TEST(TrimSections, KeepsTheImportAddressListInTheFile)
{
    for (bool list : {false, true}) {
        std::vector<uint8_t> image = linkedImage();
        std::fill(image.begin() + 0x600, image.begin() + 0x800, 0);  // .text from 0x1200 on
        if (list) {
            // Directory 12 is the import address list. It runs from 0x11F0 to 0x1210, 16 bytes
            // into the zeroed half, so the section needs 0x210 bytes in the file, which rounds up
            // to 0x400. Without the list, 0x200 is enough.
            writeU32(image, OptionalHeader + 96 + 12 * 8, 0x11F0);
            writeU32(image, OptionalHeader + 96 + 12 * 8 + 4, 0x20);
        }
        trimSections(image);
        PeImage pe;
        std::string error;
        ASSERT_TRUE(parsePe(image, pe, error)) << error;
        EXPECT_EQ(pe.sections[0].rawSize, list ? 0x400u : 0x200u) << list;
    }
}

TEST(MarkImportTable, RefusesAnImageWithoutDescriptorsWhereExpected)
{
    std::vector<uint8_t> image = linkedImage();
    writeU32(image, OptionalHeader + 96 + 12 * 8, 0x3100);  // an address list in .rsrc
    writeU32(image, OptionalHeader + 96 + 12 * 8 + 4, 0x20);
    std::vector<uint8_t> kept = image;
    std::string error;
    EXPECT_FALSE(markImportTable(image, error));  // .text opens with code, not descriptors
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(image, kept);
}

// A near target is stored as the operand plus the offset just after the instruction: at offset 2,
// 0x10 becomes 0x10 + 7 = 0x17. Only operands whose top byte is 00 or FF are changed, and the sum
// wraps to keep it so: 0x00FFFFFE + 5 is stored as 0xFF000003, which the reverse pass still
// recognises.
TEST(CallFilter, TurnsNearTargetsAndRestoresAnyBytes)
{
    struct {
        const char* what;
        std::vector<uint8_t> code, filtered;
    } cases[] = {
        {"call forward at 2", {0x90, 0x90, 0xE8, 0x10, 0, 0, 0}, {0x90, 0x90, 0xE8, 0x17, 0, 0, 0}},
        {"jump backward at 0", {0xE9, 0xF0, 0xFF, 0xFF, 0xFF}, {0xE9, 0xF5, 0xFF, 0xFF, 0xFF}},
        {"far target untouched", {0xE8, 1, 2, 3, 4}, {0xE8, 1, 2, 3, 4}},
        {"operand cut by the end", {0x90, 0xE8, 0, 0, 0}, {0x90, 0xE8, 0, 0, 0}},
        {"wraps within 25 bits", {0xE8, 0xFE, 0xFF, 0xFF, 0x00}, {0xE8, 0x03, 0x00, 0x00, 0xFF}},
        {"operand not scanned again", {0xE8, 0xE8, 0, 0, 0, 0, 0, 0}, {0xE8, 0xED, 0, 0, 0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> bytes = c.code;
        filterCallTargets(bytes.data(), uint32_t(bytes.size()), false);
        EXPECT_EQ(bytes, c.filtered) << c.what;
        filterCallTargets(bytes.data(), uint32_t(bytes.size()), true);
        EXPECT_EQ(bytes, c.code) << c.what;
    }
    // Any bytes at all come back: opcodes dense enough that operands overlap.
    std::vector<uint8_t> noise(65536);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t x = 12345;
    for (uint8_t& b : noise) {
        x = x * 1103515245u + 12345u;
        uint8_t r = uint8_t(x >> 16);
        // Opcodes take at least three bytes in eight, and 00 and FF are frequent so that many
        // operands have a top byte that makes them near targets.
        b = r < 64 ? 0xE8 : r < 96 ? 0xE9 : r < 160 ? 0x00 : r < 200 ? 0xFF : r;
    }
    std::vector<uint8_t> bytes = noise;
    filterCallTargets(bytes.data(), uint32_t(bytes.size()), false);
    // Without this check a filter that changed nothing would pass the round trip.
    EXPECT_NE(bytes, noise);
    filterCallTargets(bytes.data(), uint32_t(bytes.size()), true);
    EXPECT_EQ(bytes, noise);
}

}  // namespace
