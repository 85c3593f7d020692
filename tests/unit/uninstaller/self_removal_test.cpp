/*
 * Checks how the uninstaller chooses to remove its own file and the command line it would leave to
 * run at the next logon. The choice depends on the log's setting bits and a flag; the command is
 * either built whole or refused with an empty string.
 */
#include "uninstaller/self_removal.h"

#include "install/log_marks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SelfRemoval, PerUserUninstallersNeedNoRights) {
    EXPECT_EQ(selfRemovalFor(0, true), RemoveAtRestart);
    EXPECT_EQ(selfRemovalFor(0, false), RemoveByWininit);
    EXPECT_EQ(selfRemovalFor(LogSettingRegistry64 | LogSettingNativeFiles, true), RemoveAtRestart);
    // Deletion at the next restart needs administrator rights.
    EXPECT_EQ(selfRemovalFor(LogSettingPerUser, true), RemoveAtNextLogon);
    // The per-user bit decides even when other bits are set.
    EXPECT_EQ(selfRemovalFor(LogSettingPerUser | LogSettingRegistry64, true), RemoveAtNextLogon);
}

TEST(SelfRemoval, TheRunOnceCommand) {
    const std::string file = "C:\\Users\\u\\AppData\\Local\\Programs\\Tool\\Uninstall.exe";
    const std::string folder = "C:\\Users\\u\\AppData\\Local\\Programs\\Tool";
    const std::string cmd = "\"C:\\Windows\\system32\\cmd.exe\" /c del /f /q \"" + file + "\"";
    const struct {
        const char* name;
        const char* system;
        std::string file;
        // Null leaves out the rd part. With a folder, "&" runs rd after del whatever del's result.
        const char* folder;
        // Refusal matters because cmd expands % even inside quotes, and a quote in a path would
        // let the "&" after it start another command.
        bool made;
        std::string command;
    } cases[] = {
        {"the file alone", "C:\\Windows\\system32", file, nullptr, true, cmd},
        {"a system folder with its backslash", "C:\\Windows\\system32\\", file, nullptr, true, cmd},
        {"and then its folder", "C:\\Windows\\system32", file, folder.c_str(), true, cmd + " & rd \"" + folder + "\""},
        {"a % would expand", "C:\\Windows\\system32", "C:\\100%\\Uninstall.exe", nullptr, false, ""},
        {"a % in the folder too", "C:\\Windows\\system32", file, "C:\\%TEMP%", false, ""},
        {"a quote would end the quoting", "C:\\Windows\\system32", "C:\\a\"&b\\Uninstall.exe", nullptr, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char out[512];
        EXPECT_EQ(runOnceCommand(out, sizeof out, c.system, c.file.c_str(), c.folder), c.made);
        // A refused command must still leave a terminated, empty string.
        EXPECT_EQ(std::string(out), c.command);
    }
    // One byte short of the command and its terminator: nothing at all.
    char exact[512];
    ASSERT_LT(cmd.size(), sizeof exact);
    // The size includes the terminator, so this is the smallest buffer that works.
    EXPECT_TRUE(runOnceCommand(exact, uint32_t(cmd.size() + 1), "C:\\Windows\\system32", file.c_str(), nullptr));
    EXPECT_EQ(std::string(exact), cmd);
    EXPECT_FALSE(runOnceCommand(exact, uint32_t(cmd.size()), "C:\\Windows\\system32", file.c_str(), nullptr));
    // A truncated command could name a different path, so nothing is kept.
    EXPECT_EQ(std::string(exact), "");
}

}  // namespace
