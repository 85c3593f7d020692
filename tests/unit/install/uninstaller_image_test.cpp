#include "install/uninstaller_image.h"

#include "template_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

std::map<uint32_t, uint32_t> fieldsOf(const UninstallerCompletion& c) {
    std::map<uint32_t, uint32_t> m;
    for (const HeaderField& f : c.fields) m[f.offset] = f.value;
    return m;
}

TEST(UninstallerCompletion, ShippedTemplateWithA62ByteLog) {
    auto image = makeTemplate(8088, 1154);
    // The synthetic template carries the shipped template's values.
    EXPECT_EQ(get32(image, 0x108), 0x6000u);
    EXPECT_EQ(get32(image, 0x144), 0x1428u);
    EXPECT_EQ(get32(image, 0x230), 0x1428u);
    EXPECT_EQ(get32(image, 0x238), 0x1600u);
    EXPECT_EQ(get32(image, 0x1130), 0x4F98u);
    EXPECT_EQ(get32(image, 0x1150), 0x4FA0u);

    UninstallerCompletion c;
    ASSERT_TRUE(planUninstallerCompletion(image.data(), 8088, 62, 1154, 0x12345678, &c));
    EXPECT_EQ(c.manifestOffset, 8152u);
    EXPECT_EQ(c.fileEnd, 9728u);
    std::map<uint32_t, uint32_t> expected = {
        {0xC0, 0x12345678}, {0x1134, 62},    {0x1150, 0x4FD8}, {0x1154, 1154},
        {0x230, 0x145F},    {0x144, 0x145F}, {0x238, 0x1600},  {0x108, 0x6000},
    };
    EXPECT_EQ(fieldsOf(c), expected);
}

// Whatever the manifest's and the log's lengths, the corrected section must
// hold the whole manifest, its raw data must end exactly at the file's end,
// and the image size must cover the section.
TEST(UninstallerCompletion, SectionCoversTheManifestAndEndsWithTheFile) {
    for (uint32_t manifestLength : {1154u, 1152u, 1153u, 1160u, 600u, 3001u}) {
        for (uint32_t logLength : {3u, 9u, 62u, 63u, 64u, 500u, 1900u, 70000u}) {
            auto image = makeTemplate(8088, manifestLength);
            UninstallerCompletion c;
            ASSERT_TRUE(planUninstallerCompletion(image.data(), 8088, logLength, manifestLength, 0, &c));
            auto f = fieldsOf(c);
            uint32_t manifestEnd = c.manifestOffset + manifestLength;
            SCOPED_TRACE(testing::Message() << "manifest " << manifestLength << " log " << logLength);
            EXPECT_EQ(c.manifestOffset % 8, 0u);
            EXPECT_GE(c.manifestOffset, 8088 + logLength);
            EXPECT_LT(c.manifestOffset, 8088 + logLength + 8);
            EXPECT_EQ(c.fileEnd % 512, 0u);
            EXPECT_GE(c.fileEnd, manifestEnd);
            EXPECT_LT(c.fileEnd, manifestEnd + 512);
            EXPECT_GE(0x1000 + f[0x230], manifestEnd);  // section holds the manifest
            EXPECT_EQ(0x1000 + f[0x238], c.fileEnd);    // raw data ends with the file
            EXPECT_LE(f[0x230], f[0x238]);
            EXPECT_EQ(f[0x144], f[0x230]);
            EXPECT_EQ(f[0x1150] - 0x4000 + 0x1000, c.manifestOffset);  // manifest entry moved
            EXPECT_EQ(f[0x1134], logLength);
            EXPECT_EQ(f[0x108] % 0x1000, 0u);
            EXPECT_GE(f[0x108], 0x4000 + f[0x230]);
        }
    }
}

TEST(UninstallerCompletion, RefusesATemplateWithoutTheExpectedLayout) {
    UninstallerCompletion c;
    auto notPe = makeTemplate(8088, 1154);
    notPe[0] = 'X';
    EXPECT_FALSE(planUninstallerCompletion(notPe.data(), 8088, 62, 1154, 0, &c));
    auto logElsewhere = makeTemplate(8088, 1154);
    put32(logElsewhere, 0x1130, 0x4F90);  // RCDATA 1 inside the template
    EXPECT_FALSE(planUninstallerCompletion(logElsewhere.data(), 8088, 62, 1154, 0, &c));
    auto noManifest = makeTemplate(8088, 1154);
    put32(noManifest, 0x1000 + 24, 16);  // the second type is no longer 24
    EXPECT_FALSE(planUninstallerCompletion(noManifest.data(), 8088, 62, 1154, 0, &c));
    auto shortFile = makeTemplate(8088, 1154);
    EXPECT_FALSE(planUninstallerCompletion(shortFile.data(), 0x100, 62, 1154, 0, &c));
}

TEST(LocalTimeSeconds, CountsFrom1970AsIfLocalTimeWereUniversal) {
    struct Case {
        uint32_t y, mo, d, h, mi, s;
        uint32_t expected;
    } cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {1970, 1, 2, 0, 0, 1, 86401},
        {2000, 2, 29, 12, 34, 56, 951827696},  // a leap day of a year divisible by 400
        {2026, 12, 18, 23, 59, 59, 1797638399},
        {2100, 3, 1, 0, 0, 0, 4107542400u},  // 2100 has no 29 February
        {2106, 2, 7, 6, 28, 17, 1},          // wraps modulo 2^32
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localTimeSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s), c.expected) << c.y << "-" << c.mo << "-" << c.d;
    }
}

}  // namespace
