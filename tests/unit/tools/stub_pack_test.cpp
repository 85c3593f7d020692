// Packing the real linked setup program's code section and unpacking it as
// the entry does: the round trip gives back the linked bytes, and damage to
// the stored stream is always found.
#include "setup/packed_code.h"
#include "tools/pe_image.h"
#include "tools/stub_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

std::vector<uint8_t> linkedStub()
{
    std::ifstream in(LINKED_STUB, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const PeSection& section(const PeImage& pe, const char* name)
{
    if (const PeSection* s = pe.findSection(name))
        return *s;
    throw std::runtime_error(std::string("no section ") + name);
}

struct Packed {
    std::vector<uint8_t> linked, packed, linkedCode;
    PeImage before, after;
    Packed()
    {
        linked = packed = linkedStub();
        std::string error;
        if (!parsePe(linked, before, error) || !packSection(packed, ".rdata", error) || !parsePe(packed, after, error))
            throw std::runtime_error(error);
        const PeSection& s = section(before, ".rdata");
        linkedCode.assign(linked.begin() + s.rawPointer, linked.begin() + s.rawPointer + s.virtualSize);
    }
};

TEST(PackSection, RealStubRoundTrips)
{
    Packed p;
    const PeSection &was = section(p.before, ".rdata"), &is = section(p.after, ".rdata");
    EXPECT_EQ(is.virtualAddress, was.virtualAddress);
    EXPECT_EQ(is.virtualSize, was.virtualSize);
    EXPECT_EQ(is.characteristics, was.characteristics);
    EXPECT_LT(is.rawSize, was.rawSize);
    uint32_t stored = readU32(p.packed, is.rawPointer + PackedStoredBytesAt);
    EXPECT_LE(stored, is.rawSize);
    EXPECT_GT(stored, is.rawSize - p.after.fileAlignment);

    std::vector<uint8_t> unpacked;
    std::string error;
    ASSERT_TRUE(unpackSection(p.packed, ".rdata", unpacked, error)) << error;
    EXPECT_EQ(unpacked, p.linkedCode);

    // The sections after it keep their bytes, only moved.
    for (size_t i = 0; i < p.before.sections.size(); ++i) {
        const PeSection &a = p.before.sections[i], &b = p.after.sections[i];
        if (a.name == ".rdata" || a.rawSize == 0)
            continue;
        EXPECT_EQ(a.rawSize, b.rawSize) << a.name;
        EXPECT_TRUE(std::equal(p.linked.begin() + a.rawPointer, p.linked.begin() + a.rawPointer + a.rawSize,
                               p.packed.begin() + b.rawPointer))
            << a.name;
    }
}

TEST(PackSection, DamageIsFound)
{
    Packed p;
    const PeSection& s = section(p.after, ".rdata");
    uint32_t stored = readU32(p.packed, s.rawPointer);
    struct {
        const char* what;
        uint32_t at, value;  // a 32-bit word written at the section offset
    } cases[] = {
        {"stored size beyond the section", PackedStoredBytesAt, s.virtualSize + 1},
        {"stream cut short", PackedStoredBytesAt, stored - 64},
        {"checksum", PackedChecksumAt, readU32(p.packed, s.rawPointer + PackedChecksumAt) ^ 1},
        {"a word of the stream", stored / 2, readU32(p.packed, s.rawPointer + stored / 2) ^ 0x00400000},
        {"the stream check value", stored - 4, readU32(p.packed, s.rawPointer + stored - 4) ^ 0x80},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> damaged = p.packed, unpacked;
        writeU32(damaged, s.rawPointer + c.at, c.value);
        std::string error;
        EXPECT_FALSE(unpackSection(damaged, ".rdata", unpacked, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(MarkImportTable, FindsTheDescriptorsOfTheRealStub)
{
    std::vector<uint8_t> image = linkedStub();
    PeImage pe;
    std::string error;
    ASSERT_TRUE(parsePe(image, pe, error)) << error;
    const uint32_t directory = pe.optionalHeader + 96 + 8;
    ASSERT_EQ(readU32(image, directory), 0u) << "the linker marked the import table itself";
    ASSERT_TRUE(markImportTable(image, error)) << error;
    EXPECT_EQ(readU32(image, directory), pe.sections[0].virtualAddress);
    // One descriptor per library the stub links (kernel32, user32, gdi32,
    // comctl32, advapi32, shell32, ole32) and the zero one that ends them.
    EXPECT_EQ(readU32(image, directory + 4), 8u * 20);
    // A second mark leaves the directory as it is.
    std::vector<uint8_t> marked = image;
    ASSERT_TRUE(markImportTable(image, error)) << error;
    EXPECT_EQ(image, marked);
}

TEST(PackSection, RefusesWhatItCannotPack)
{
    std::vector<uint8_t> image = linkedStub(), unpacked;
    std::string error;
    EXPECT_FALSE(packSection(image, ".nothing", error));
    EXPECT_NE(error.find(".nothing"), std::string::npos);
    EXPECT_EQ(image, linkedStub());
    // A section that was never packed is not taken for a packed one.
    EXPECT_FALSE(unpackSection(image, ".text", unpacked, error));
}

}  // namespace
