// The finishing actions: restart notice, then the program, document or web
// address the package names.
#include <windows.h>
#include <shellapi.h>

#include "install/text.h"
#include "setup/finish.h"
#include "setup/globals.h"
#include "setup/messages.h"
#include "setup/setup.h"
#include "setup/finish_target.h"

namespace {

void enableShutdownPrivilege() {
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
    HANDLE token;
    if (!OpenProcessToken(process, TOKEN_ADJUST_PRIVILEGES, &token)) return;
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
}

void restartNotice(uint8_t runCode) {
    const SetupConfig& config = setupConfig;
    uint32_t flags = restartNoticeFlags(runCode);
    Sleep(200);
    const char* caption = config.windowTitle[0] ? config.windowTitle : "Warning";
    if (showMessage(nullptr, RestartNoticeText, caption, flags) != IDYES) return;
    // Only the NT family guards the restart with a privilege.
    if (platformId == VER_PLATFORM_WIN32_NT) enableShutdownPrivilege();
    ExitWindowsEx(EWX_REBOOT, 0);
    endSetup(installedCode);
}

}  // namespace

void runFinishingActions() {
    char* installFolder = workArea.installFolder;
    PlanCursor cursor = {setupConfig.recordCursor, setupConfig.configEnd};
    FinishingSection section;
    if (readFinishing(&cursor, &section) != PackageOk) endSetup(installedCode);
    if (section.restartFlag != 0) restartNotice(section.runCode);
    if (section.runCode == RunNothing) endSetup(installedCode);
    // {app} in the parameters is the install folder, whose slot the target
    // is composed in: keep the folder first.
    char* here = workArea.linkText;
    appFolderText(here, LinkTextBytes, installFolder);
    switch (section.runCode) {
    case RunInInstallFolder: break;  // ends with a backslash after the installation
    case RunInProgramFiles:
        if (!readCurrentVersionText("ProgramFilesDir", installFolder, MAX_PATH)) installFolder[0] = 0;
        break;
    case RunInWindowsFolder:
        if (!GetWindowsDirectoryA(installFolder, MAX_PATH)) installFolder[0] = 0;
        break;
    case RunInSystemFolder:
        if (!GetSystemDirectoryA(installFolder, MAX_PATH)) installFolder[0] = 0;
        break;
    default: installFolder[0] = 0; break;
    }
    RunTarget target = composeRunTarget(installFolder, InstallFolderBytes, section.runCode, section.runCommand);
    if (target.open && target.params && (setupConfig.extension.options & OptionExpandRunParameters)) {
        // Cut parameters would name another place: then nothing is opened.
        target.open = expandAppFolder(workArea.messageText, MessageTextBytes, target.params, here);
        target.params = workArea.messageText;
    }
    if (target.open) {
        Sleep(400);
        ShellExecuteA(nullptr, "open", installFolder, target.params, nullptr, SW_SHOWNORMAL);
    }
    endSetup(installedCode);
}
