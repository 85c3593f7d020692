// Each way the install worker can end gives the exit code scripts know, and
// the run log's last line names it.
#include "setup/exit_codes.h"
#include "setup/messages.h"

#include <gtest/gtest.h>

namespace {

TEST(ExitCodes, EveryInstallOutcomeHasItsExitCode) {
    struct {
        InstallOutcome outcome;
        uint32_t code;
        const char* meaning;
    } cases[] = {
        {InstallCompleted, 0, "completed"},
        {InstallSomeNotWritten, 7, "completed, but some files were not written"},
        {InstallNotWritten, 5, "a folder or file could not be created or written"},
        {InstallDamaged, 2, "damaged package"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(installExitCode(c.outcome), c.code) << c.outcome;
        EXPECT_STREQ(exitCodeMeaning(installExitCode(c.outcome)), c.meaning) << c.outcome;
    }
}

}  // namespace
