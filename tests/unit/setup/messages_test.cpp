// The answers a quiet run takes: for every button set the one that stops
// safely, and the names the run log gives them.
#include "setup/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QuietAnswers, TheAnswerThatStopsSafely) {
    struct {
        uint32_t style;
        int answer;
        const char* name;
    } cases[] = {
        {0x10, 1, "OK"},      // a notice (OK, stop icon): passed over
        {0x40, 1, "OK"},      // information
        {0x01, 2, "Cancel"},  // OK, Cancel
        {0x12, 3, "Abort"},   // a file that cannot be created or written
        {0x03, 2, "Cancel"},  // Yes, No, Cancel
        {0x34, 7, "No"},      // an integrity question
        {0x14, 7, "No"},      // the .NET installer is not offered
        {0x15, 2, "Cancel"},  // a folder that cannot be made
        {0x06, 2, "Cancel"},  // Cancel, Try Again, Continue
        {0x0F, 2, "Cancel"},  // a button set without a safe answer of its own
    };
    for (auto& c : cases) {
        EXPECT_EQ(quietAnswer(c.style), c.answer) << c.style;
        EXPECT_STREQ(answerName(quietAnswer(c.style)), c.name) << c.style;
    }
    EXPECT_STREQ(answerName(4), "Retry");
    EXPECT_STREQ(answerName(5), "Ignore");
    EXPECT_STREQ(answerName(6), "Yes");
    EXPECT_STREQ(answerName(-1), "none");
    EXPECT_STREQ(answerName(99), "none");
}

TEST(QuietAnswers, EveryExitCodeHasItsMeaning) {
    EXPECT_STREQ(exitCodeMeaning(0), "completed");
    EXPECT_STREQ(exitCodeMeaning(7), "completed, but some files were not written");
    for (uint32_t code = 0; code <= 7; ++code) EXPECT_NE(std::string(exitCodeMeaning(code)), "unknown") << code;
    EXPECT_STREQ(exitCodeMeaning(8), "unknown");
}

}  // namespace
