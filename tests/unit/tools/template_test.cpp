// The uninstaller template's layout, checked against a raw image shaped like
// the one the system shipped (headers 0x400, new header at 0xB8, three
// sections ending at file offset 0x1000 and address 0x4000): with the same
// icons and a 1,154-byte manifest every header field must come out as the
// installer's completion step expects it.
#include "tests/unit/tools/pe_fixture.h"
#include "tools/pe_image.h"
#include "tools/uninstall_template.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

std::vector<uint8_t> rawImage(uint32_t peOffset) {
    return fixtureImage(0x1000, peOffset, 0x400,
                        {
                            {".text", 0x1000, 0x7F0, 0x400, 0x800, 0x60000020},
                            {".rdata", 0x2000, 0x300, 0xC00, 0x400, 0x40000040},
                            {".bss", 0x3000, 0x100, 0, 0, 0xC0000080},
                        });
}

std::vector<uint8_t> icon() {
    std::ifstream in(SETUP_ICON, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An .ico file whose two images have the shipped icons' sizes: 16 x 16 and
// 32 x 32 at 8 bits per pixel. Only their lengths matter to the layout.
std::vector<uint8_t> shippedIcon() {
    const uint32_t sizes[2] = {1384, 2216};
    std::vector<uint8_t> ico(6 + 16 * 2, 0);
    writeU16(ico, 2, 1);
    writeU16(ico, 4, 2);
    uint32_t offset = uint32_t(ico.size());
    for (int i = 0; i < 2; ++i) {
        size_t e = 6 + 16 * i;
        ico[e] = ico[e + 1] = uint8_t(16 << i);
        writeU16(ico, e + 4, 1);
        writeU16(ico, e + 6, 8);
        writeU32(ico, e + 8, sizes[i]);
        writeU32(ico, e + 12, offset);
        offset += sizes[i];
    }
    for (int i = 0; i < 2; ++i)
        for (uint32_t k = 0; k < sizes[i]; ++k) ico.push_back(uint8_t(k * 7 + i));
    return ico;
}

TEST(UninstallTemplate, ShippedShapeGivesTheInstallersNumbers) {
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(layoutUninstallTemplate(rawImage(0xB8), shippedIcon(), 1154, out, error)) << error;
    ASSERT_EQ(out.size(), 8088u);  // T
    struct {
        uint32_t offset, value;
        const char* field;
    } fields[] = {
        {0xC0, 0, "time stamp"},
        {0x108, 0x6000, "SizeOfImage"},
        {0x140, 0x4000, "resource directory address"},
        {0x144, 0x1428, "resource directory size"},
        {0x230, 0x1428, "VirtualSize"},
        {0x234, 0x4000, "VirtualAddress"},
        {0x238, 0x1600, "SizeOfRawData"},
        {0x23C, 0x1000, "PointerToRawData"},
        {0x24C, 0xC0000040, "characteristics"},
        {0x1130, 0x4F98, "RCDATA 1 address (file offset T)"},
        {0x1134, 1, "RCDATA 1 placeholder size"},
        {0x1150, 0x4FA0, "manifest address (T + 8)"},
        {0x1154, 1154, "manifest size"},
    };
    for (auto& f : fields) EXPECT_EQ(readU32(out, f.offset), f.value) << f.field;
    EXPECT_EQ(readU16(out, 0xBC + 2), 4) << "section count";

    PeImage pe;
    ASSERT_TRUE(parsePe(out, pe, error)) << error;
    EXPECT_EQ(pe.sections.back().name, ".rsrc");
    // The first icon's bytes are stored where its data entry points.
    std::vector<uint8_t> ico = shippedIcon();
    uint32_t iconAt = readU32(out, 0x1110) - 0x4000 + 0x1000;
    ASSERT_EQ(readU32(out, 0x1114), readU32(ico, 6 + 8));
    EXPECT_TRUE(std::equal(out.begin() + iconAt, out.begin() + iconAt + 1384, ico.begin() + readU32(ico, 6 + 12)));
}

TEST(UninstallTemplate, OtherManifestLengthsStillCoverTheManifest) {
    for (uint32_t length : {1u, 1152u, 1160u, 4000u}) {
        std::vector<uint8_t> out;
        std::string error;
        ASSERT_TRUE(layoutUninstallTemplate(rawImage(0x80), icon(), length, out, error)) << error;
        PeImage pe;
        ASSERT_TRUE(parsePe(out, pe, error));
        const PeSection& rsrc = pe.sections.back();
        uint32_t t = uint32_t(out.size());
        EXPECT_EQ(t % 8, 0u);
        EXPECT_GE(rsrc.rawPointer + rsrc.virtualSize, t + 8 + length) << length;
        EXPECT_EQ(rsrc.rawSize % 0x200, 0u);
        EXPECT_GE(pe.sizeOfImage, rsrc.virtualAddress + rsrc.virtualSize);
    }
}

TEST(UninstallTemplate, RefusesWhatItCannotLayOut) {
    std::vector<uint8_t> out;
    std::string error;
    std::vector<uint8_t> notPe(0x400, 0);
    EXPECT_FALSE(layoutUninstallTemplate(notPe, icon(), 1154, out, error));
    std::vector<uint8_t> full = rawImage(0xB8);
    writeU32(full, 0xD0 + 60, 0x200);  // headers end right after the section table
    writeU32(full, 0x1B0 + 20, 0x200);
    EXPECT_FALSE(layoutUninstallTemplate(full, icon(), 1154, out, error));
    std::vector<uint8_t> badIcon = {0, 0, 1, 0, 1, 0};
    EXPECT_FALSE(layoutUninstallTemplate(rawImage(0xB8), badIcon, 1154, out, error));
}

// Another icon for a laid-out template comes out as if the raw uninstaller
// had been laid out with that icon; the same icon gives the same bytes.
TEST(UninstallTemplate, AnotherIconIsLaidOutAsFromTheRawImage) {
    std::vector<uint8_t> shipped, fromRaw, replaced, same;
    std::string error;
    ASSERT_TRUE(layoutUninstallTemplate(rawImage(0xB8), icon(), 1154, shipped, error)) << error;
    ASSERT_TRUE(layoutUninstallTemplate(rawImage(0xB8), shippedIcon(), 1154, fromRaw, error)) << error;
    ASSERT_TRUE(replaceTemplateIcon(shipped, shippedIcon(), 1154, replaced, error)) << error;
    EXPECT_EQ(replaced, fromRaw);
    ASSERT_TRUE(replaceTemplateIcon(shipped, icon(), 1154, same, error)) << error;
    EXPECT_EQ(same, shipped);

    std::vector<uint8_t> out;
    EXPECT_FALSE(replaceTemplateIcon(rawImage(0xB8), icon(), 1154, out, error)) << "no resource section";
    EXPECT_FALSE(replaceTemplateIcon(shipped, std::vector<uint8_t>{0, 0, 2, 0, 1, 0}, 1154, out, error));
}

}  // namespace
