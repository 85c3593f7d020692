// The restart notice and the run target composed from the finishing section.
#include "setup/finish_target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The two results differ only in bit 0x04, which turns the single OK into Yes and No. The value
// 200 shows that nonzero arguments other than 1 take the same branch.
TEST(FinishingSection, RestartNoticeButtons) {
    EXPECT_EQ(restartNoticeFlags(0), 0x34u);  // Yes and No: Yes restarts
    EXPECT_EQ(restartNoticeFlags(1), 0x30u);  // OK alone: something is opened next
    EXPECT_EQ(restartNoticeFlags(200), 0x30u);
}

TEST(RunTarget, Composition) {
    struct Case {
        uint8_t code;
        const char* base;
        const char* command;
        bool open;
        const char* target;
        const char* params;  // null: none
    } cases[] = {
        {0, "C:\\App\\", "x.exe", false, "", nullptr},
        {1, "C:\\App\\", "bin\\tool.exe /quiet /x", true, "C:\\App\\bin\\tool.exe", "/quiet /x"},
        {1, "C:\\App\\", "readme.txt", true, "C:\\App\\readme.txt", nullptr},
        {2, "C:\\Program Files", "Tool\\t.exe", true, "C:\\Program Files\\Tool\\t.exe", nullptr},
        {2, "C:\\Program Files\\", "Tool\\t.exe", true, "C:\\Program Files\\Tool\\t.exe", nullptr},
        {2, "", "t.exe", true, "\\t.exe", nullptr},
        {3, "C:\\Windows", "notepad.exe /a", true, "C:\\Windows\\notepad.exe", "/a"},
        {4, "C:\\Windows\\system32", "calc.exe", true, "C:\\Windows\\system32\\calc.exe", nullptr},
        // Codes above 4: the command itself.
        {5, "ignored", "http://example.com/a /b", true, "http://example.com/a /b", nullptr},
        {5, "ignored", "https://example.com", true, "https://example.com", nullptr},
        {5, "ignored", "HTTP://example.com /b", true, "HTTP://example.com", "/b"},
        {7, "ignored", "D:\\Tools\\setup2.exe /s", true, "D:\\Tools\\setup2.exe", "/s"},
        {7, "ignored", " /x", true, " /x", nullptr},  // the search starts at the second character
        {7, "ignored", "a  /x /y", true, "a ", "/x /y"},
        {1, "C:\\A\\", "http://x /y", true, "C:\\A\\http://x", "/y"},
    };
    for (const auto& c : cases) {
        char buffer[1024];
        // The buffer goes in holding the base and comes out holding the target, composed in place.
        std::strcpy(buffer, c.base);
        RunTarget r = composeRunTarget(buffer, sizeof buffer, c.code, c.command);
        SCOPED_TRACE(std::to_string(c.code) + " " + c.command);
        EXPECT_EQ(r.open, c.open);
        // When nothing is to be opened, the target and parameters of the row are not compared.
        if (!c.open) continue;
        EXPECT_STREQ(buffer, c.target);
        if (c.params) {
            EXPECT_STREQ(r.params, c.params);
        } else {
            // A command without parameters gives null, not an empty string.
            EXPECT_EQ(r.params, nullptr);
        }
    }
}

// The capacity of 1,024 bytes includes the terminator. With code 2 the added backslash counts too:
// 1000 + 1 + 22 = 1,023 characters fit, and one more is refused.
TEST(RunTarget, TooLongIsRefusedNotCut) {
    struct Case {
        size_t base, command;
        uint8_t code;
        bool open;
    } cases[] = {
        {1000, 23, 1, true},                        // 1,023 characters and the terminator: fits
        {1000, 24, 1, false}, {1000, 22, 2, true},  // plus the added backslash
        {1000, 23, 2, false}, {1023, 0, 3, false},  // no room even for the backslash
        {0, 1023, 7, true},   {0, 1024, 7, false},
    };
    for (const auto& c : cases) {
        char buffer[1024];
        std::string base(c.base, 'b'), command(c.command, 'c');
        std::strcpy(buffer, base.c_str());
        RunTarget r = composeRunTarget(buffer, sizeof buffer, c.code, command.c_str());
        EXPECT_EQ(r.open, c.open) << c.base << "+" << c.command << " code " << int(c.code);
        // Even a refusal must leave a terminated string inside the buffer.
        EXPECT_LT(std::strlen(buffer), sizeof buffer);
    }
}

}  // namespace
