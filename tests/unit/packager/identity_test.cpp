// The vendor's identity: .ico files are read image by image and refused
// with the reason when Windows could not use them; versions are one to four
// 16-bit numbers; the project's fields reach the project record.
#include <gtest/gtest.h>

#include "fixture.h"
#include "packager/identity.h"
#include "packager/project.h"

namespace {

// A bitmap information header of 40 bytes for a square image, then `extra`
// zero bytes of pixels and mask.
Bytes dibImage(int32_t side, uint16_t bits, size_t extra = 64) {
    // Only the header fields set below are non-zero. The height covers the colour rows and the
    // mask rows together, so a 16-pixel image states 32. The depth is written as one byte, which
    // limits `bits` to 255.
    Bytes b(40 + extra, 0);
    putWord(b, 0, 40);
    putWord(b, 4, uint32_t(side));
    putWord(b, 8, uint32_t(side * 2));  // colour image and mask
    b[12] = 1;
    b[14] = uint8_t(bits);
    return b;
}

// The eight-byte PNG signature, then the length (13) and type of the first chunk. It stops before
// the dimensions, so the size and depth the test expects can come only from the directory entry.
Bytes pngImage() { return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}; }

TEST(Icon, EveryImageIsReadWithItsDirectoryEntry) {
    // The three images mix both encodings and differ in length (104, 16 and 104 bytes), so a wrong
    // offset or order shows up in the byte comparison below.
    std::vector<IcoImage> images = {
        {16, 16, 32, dibImage(16, 32)}, {0, 0, 32, pngImage()}, {32, 32, 8, dibImage(32, 8)}};
    std::vector<IconImage> read;
    ASSERT_EQ(readIconFile(icoFile(images), read), "");
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(read[i].width, images[i].width);
        EXPECT_EQ(read[i].bitCount, images[i].bits);
        EXPECT_EQ(read[i].bytes, images[i].bytes);
    }
    // A stored width and height of 0 are kept as 0 in the entry and become 256 only in the text.
    EXPECT_EQ(iconSizesText(read), "16x16 32-bit, 256x256 32-bit, 32x32 8-bit");
}

TEST(Icon, FilesWindowsCannotUseAreRefusedWithTheReason) {
    // 126 bytes: 6 of header, 16 of directory entry and 104 of image. Each damaged copy below
    // changes one field of it, so a refusal can be put down to that field.
    Bytes good = icoFile({{16, 16, 32, dibImage(16, 32)}});
    Bytes cursor = good;
    cursor[2] = 2;  // a .cur file
    Bytes none = good;
    none[4] = 0;
    Bytes pastEnd = good;
    // The image starts at 22, so a size of 126 would end at 148, past the 126 bytes there are.
    putWord(pastEnd, 6 + 8, uint32_t(good.size()));  // image size beyond the file
    Bytes intoDirectory = good;
    // Offset 4 lies within the first 22 bytes, which belong to the header and the directory.
    putWord(intoDirectory, 6 + 12, 4);
    Bytes emptyImage = good;
    putWord(emptyImage, 6 + 8, 0);
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"a text file", Bytes{'h', 'e', 'l', 'l', 'o', '\n', 'x'}, "not an .ico file"},
        {"too short for the header", Bytes{0, 0, 1}, "not an .ico file"},
        {"a cursor", cursor, "not an .ico file"},
        {"no image", none, "holds no image"},
        {"list of images cut short", Bytes(good.begin(), good.begin() + 14), "cut short"},
        {"image past the end", pastEnd, "image 1 of the .ico file lies outside the file"},
        {"image over the directory", intoDirectory, "lies outside the file"},
        {"empty image", emptyImage, "is empty"},
        {"image neither PNG nor bitmap", icoFile({{16, 16, 32, Bytes(60, 'z')}}), "neither a PNG nor a bitmap"},
        {"bitmap of 7 bits", icoFile({{16, 16, 7, dibImage(16, 7)}}), "7 bits per pixel"},
        {"second image damaged", icoFile({{16, 16, 32, dibImage(16, 32)}, {32, 32, 32, Bytes(10, 0)}}), "image 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IconImage> read;
        std::string problem = readIconFile(c.file, read);
        // A file that is accepted gives an empty message, which contains none of the reasons, so
        // this check also fails when nothing is refused.
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    }
}

TEST(Version, OneToFourSixteenBitNumbers) {
    struct Case {
        // `parts` is compared only for sound versions, so the refused ones leave it empty. Numbers
        // not given count as 0, and a leading zero does not mean octal: "010.2" is 10 and 2.
        const char* text;
        bool sound;
        uint16_t parts[4];
    } cases[] = {
        {"2.4.1", true, {2, 4, 1, 0}},
        {"7", true, {7, 0, 0, 0}},
        {"65535.0.65535.1", true, {65535, 0, 65535, 1}},
        {"010.2", true, {10, 2, 0, 0}},
        {"", false, {}},
        {"1.2.3.4.5", false, {}},
        {"65536", false, {}},
        {"1..2", false, {}},
        {"1.2.", false, {}},
        {".1", false, {}},
        {"1.2b", false, {}},
        {"-1", false, {}},
        {"1 .2", false, {}},
        {"99999999999999999999", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Left unset on purpose of the comparison below: parseVersion has to fill all four, even
        // for "7".
        uint16_t parts[4];
        std::string problem = parseVersion(c.text, parts);
        EXPECT_EQ(problem.empty(), c.sound) << problem;
        if (c.sound) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(parts[i], c.parts[i]);
        }
    }
}

TEST(Version, TheProjectsFieldsReachTheProject) {
    Scratch s;
    // The icon lies in a subfolder that writeBytes creates, and the project names it relative to
    // its own folder; the loaded path is expected to be the full one.
    writeBytes(s / "art/product.ico", icoFile({{32, 32, 32, dibImage(32, 32)}}));
    writeText(s / "p.toml",
              "product_name = \"Caf\xC3\xA9\"\nicon = \"art/product.ico\"\nversion = \"2.4.1\"\n"
              "publisher = \"Vendor Ltd\"\ncopyright = \"\xC2\xA9 2026 Vendor\"\n"
              "[install_folder]\nrelative = \"T\"\n");
    Identity id = loadProject((s / "p.toml").string()).identity;
    EXPECT_EQ(id.iconFile, (s / "art/product.ico").string());
    ASSERT_EQ(id.icon.size(), 1u);
    EXPECT_TRUE(id.hasVersion);
    EXPECT_EQ(id.versionText, "2.4.1");
    EXPECT_EQ(id.version[2], 1);
    EXPECT_EQ(id.publisher, "Vendor Ltd");
    EXPECT_EQ(id.copyright, "\xC2\xA9 2026 Vendor");  // UTF-8 kept for the resource
    // No description is given, so it is made from the product name followed by " Setup".
    EXPECT_EQ(id.description, "Caf\xC3\xA9 Setup");

    // The opposite case: a description of its own replaces the derived one, and without a version
    // the text falls back to four zeros while hasVersion stays false.
    writeText(s / "q.toml", "product_name = \"P\"\ndescription = \"Installs P\"\n[install_folder]\nrelative = \"T\"\n");
    Identity plain = loadProject((s / "q.toml").string()).identity;
    EXPECT_TRUE(plain.icon.empty());
    EXPECT_FALSE(plain.hasVersion);
    EXPECT_EQ(plain.versionText, "0.0.0.0");
    EXPECT_EQ(plain.description, "Installs P");
}

}  // namespace
