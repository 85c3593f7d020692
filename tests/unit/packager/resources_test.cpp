// The resource section the packager writes and reads back, and the version
// information: what goes in comes out, in a layout the system can walk.
#include <gtest/gtest.h>

#include "fixture.h"
#include "packager/resources.h"
#include "tools/pe_image.h"

namespace {

// The tests build resource bytes in memory, read them back, then damage them and expect a reason.
// The order of calls matters: resourceSection needs the address the section will have, 0x1000
// here, because its data entries hold image addresses, and replaceResourceSection must put it into
// the stub before the image is parsed or read. The readers return an empty string for success and
// a reason otherwise. Version information goes through the same round trip without an executable
// around it.
TEST(Resources, ASectionWrittenReadsBackInOrder) {
    std::vector<ResourceItem> items = {
        {ResourceTypeRcdata, 1, ResourceLanguageEnglishUs, randomBytes(301, 1)},
        {ResourceTypeIcon, 2, ResourceLanguageEnglishUs, randomBytes(17, 2)},
        {ResourceTypeIcon, 1, ResourceLanguageEnglishUs, randomBytes(40, 3)},
        {ResourceTypeIcon, 1, 1031, randomBytes(5, 4)},
        {ResourceTypeManifest, 1, ResourceLanguageEnglishUs, Bytes()},
    };
    Bytes stub = minimalStub();
    Bytes section = resourceSection(items, 0x1000);
    replaceResourceSection(stub, section);
    EXPECT_EQ(stub.size() % 0x200, 0u);
    PeImage pe;
    std::string error;
    ASSERT_TRUE(parsePe(stub, pe, error)) << error;
    EXPECT_EQ(pe.sections.back().virtualSize, section.size());
    EXPECT_EQ(pe.sections.back().characteristics, 0x40000040u);
    EXPECT_EQ(pe.sizeOfImage, roundUp(0x1000 + uint32_t(section.size()), 0x1000));
    std::vector<ResourceItem> read;
    ASSERT_EQ(readResources(stub, read), "");
    ASSERT_EQ(read.size(), items.size());
    // Sorted by type, id and language; each item's bytes where its entry points.
    uint32_t order[][3] = {{3, 1, 1031}, {3, 1, 1033}, {3, 2, 1033}, {10, 1, 1033}, {24, 1, 1033}};
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].type, order[i][0]);
        EXPECT_EQ(read[i].id, order[i][1]);
        EXPECT_EQ(read[i].language, order[i][2]);
        // Items come back sorted while the list above is not, so position is no guide; type, id
        // and language together pick one. Icon 1 is there twice, told apart by its language.
        const ResourceItem* original = nullptr;
        for (const ResourceItem& r : items)
            if (r.type == read[i].type && r.id == read[i].id && r.language == read[i].language) original = &r;
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(read[i].bytes, original->bytes);
    }
    EXPECT_EQ(resourceSection(items, 0x1000), section);
}

TEST(Resources, DamagedDirectoriesAreRefused) {
    Bytes good = minimalStub();
    replaceResourceSection(good,
                           resourceSection({{ResourceTypeRcdata, 1, ResourceLanguageEnglishUs, Bytes(8, 1)}}, 0x1000));
    // The section starts at 0x400 in the file. A directory with one entry takes 16 bytes of header
    // and 8 of entry, so 0x400 + 16 + 4 is the entry's second word, whose top bit marks a further
    // directory; 0x18 lacks it. Three such levels take 3 * 24 bytes, then comes the data entry,
    // led by its address. 0x58 + 96 + 16 passes the optional header's fields and two 8-byte
    // directories to reach the resource directory's address.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        const char* reason;
    } cases[] = {
        {"type that is no directory", 0x400 + 16 + 4, 0x18, "not a directory"},
        {"directory past the section", 0x400 + 16 + 4, 0x80000000u | 0x7000, "outside the section"},
        {"data past the section", 0x400 + 3 * 24, 0x1000 + 0x900, "data lies outside"},
        {"directory elsewhere", 0x58 + 96 + 16, 0x1004, "does not start its last section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        putWord(bad, c.at, c.value);
        std::vector<ResourceItem> read;
        std::string problem = readResources(bad, read);
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    }
}

TEST(Version, TheResourceCarriesEveryFieldAndReadsBack) {
    Identity id;
    id.version[0] = 2, id.version[1] = 4, id.version[2] = 65535, id.version[3] = 7;
    id.versionText = "2.4.65535.7";
    id.productName = "Caf\xC3\xA9";
    id.publisher = "Vendor \xF0\x9F\x98\x80";  // outside the 16-bit plane: a surrogate pair
    // An empty text still gets its entry: LegalCopyright is expected below with an empty value.
    id.copyright = "";
    id.description = "Caf\xC3\xA9 Setup";
    Bytes bytes = versionResource(id, "cafe-setup.exe");
    EXPECT_EQ(bytes.size() % 4, 0u);
    EXPECT_EQ(readU16(bytes, 0), bytes.size());
    VersionInfo info;
    ASSERT_EQ(readVersionResource(bytes, info), "");
    uint16_t expected[4] = {2, 4, 65535, 7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(info.fileVersion[i], expected[i]);
        EXPECT_EQ(info.productVersion[i], expected[i]);
    }
    std::vector<std::pair<std::string, std::string>> strings = {
        {"CompanyName", id.publisher},          {"FileDescription", id.description},
        {"FileVersion", "2.4.65535.7"},         {"LegalCopyright", ""},
        {"OriginalFilename", "cafe-setup.exe"}, {"ProductName", id.productName},
        {"ProductVersion", "2.4.65535.7"},
    };
    EXPECT_EQ(info.strings, strings);

    // The first 40 bytes are three 16-bit words, the 32-byte UTF-16 key with its null and 2 bytes
    // of padding, so the cut falls just before the fixed part.
    Bytes cut(bytes.begin(), bytes.begin() + 40);
    EXPECT_NE(readVersionResource(cut, info), "");
    Bytes unsigned_ = bytes;
    putWord(unsigned_, 40, 0);  // the fixed part's signature
    EXPECT_NE(readVersionResource(unsigned_, info), "");
}

}  // namespace
