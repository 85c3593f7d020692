// The main flow: package, single-instance lock, configuration, command
// line, splash, requirements, install folder, then the silent install or
// the wizard.
#include <windows.h>

#include "install/text.h"
#include "install/paths.h"
#include "package/load.h"
#include "package/plan.h"
#include "package/plan_paths.h"
#include "runtime/run_log.h"
#include "setup/command_line.h"
#include "setup/finish.h"
#include "setup/globals.h"
#include "setup/lock_name.h"
#include "setup/messages.h"
#include "setup/run_install_win32.h"
#include "setup/setup.h"
#include "setup/splash.h"
#include "setup/system_win32.h"
#include "wizard/controls.h"
#include "wizard/wizard.h"

namespace {

// Read before anything else, so that "/q" governs every question.
CommandLine commandLine;

int32_t continueAfterMismatch(void*) {
    return showMessage(nullptr,
                       "Installer corrupted or incomplete.\r\n"
                       "Are you sure that you want to continue installation?",
                       "Error", MB_YESNO | MB_ICONSTOP) == IDYES;
}

[[noreturn]] void endWithUnusableCommandLine(const char* text) {
    showMessage(nullptr, text, "Error", MB_OK | MB_ICONSTOP);
    endSetup(ExitCommandLine);
}

// The log's first lines: what runs, how it was started and on which system.
void logStart(const char* line) {
    logLine("start: setup program ", programPath);
    logLine("command line: ", line);
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    char text[64];
    wsprintfA(text, "Windows %lu.%lu.%lu", version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber);
    logLine(text);
}

// A silent installation into a folder whose paths would pass the system's
// limit ends here, before anything is written: "Uninstall.exe" there could
// not be started, nor could its files be removed.
void checkFolderLength(uint32_t code) {
    uint32_t longest = longestNameBelowFolder(setupConfig.recordCursor, setupConfig.configEnd);
    if (installFolderFits(workArea.installFolder, longest)) return;
    folderTooLongText(workArea.messageText, MessageTextBytes, workArea.installFolder, longest);
    showMessage(nullptr, workArea.messageText, "Error", MB_OK | MB_ICONSTOP);
    endSetup(code);
}

}  // namespace

void runSetup() {
    handCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32649));  // the system's hand
    const char* line = GetCommandLineA();
    parseCommandLine(line, &commandLine);
    if (commandLine.help) {
        MessageBoxA(nullptr, CommandLineHelp, "Setup", MB_OK | MB_ICONINFORMATION);
        endSetup(ExitCompleted);
    }
    quietRun = commandLine.quiet;

    DWORD pathLength = GetModuleFileNameA(nullptr, programPath, sizeof programPath);
    if (pathLength == 0 || pathLength >= sizeof programPath) endWithDamagedPackage();
    packageFile = _lopen(programPath, OF_READ | OF_SHARE_DENY_WRITE);
    if (packageFile == HFILE_ERROR) endWithDamagedPackage();
    LONG size = _llseek(packageFile, 0, FILE_END);
    if (size < 0) endWithDamagedPackage();
    packageFileSize = uint32_t(size);
    PackageAccess access = {
        .context = nullptr,
        .fileSize = packageFileSize,
        .readAt = readPackageFile,
        .allocateZeroed = allocateZeroed,
        .release = releaseMemory,
        .continueAfterMismatch = continueAfterMismatch,
    };
    if (readLocator(&access, &packageLocator) != PackageOk) endWithDamagedPackage();

    // Another copy of the same package holds the lock: end without a word.
    // A lock left by a copy that died (abandoned) is ours now. When no lock
    // can be made at all the setup goes on without one rather than claim
    // that another copy runs.
    char name[11];
    lockName(&packageLocator, name);
    if (HANDLE lock = CreateMutexA(nullptr, TRUE, name)) {
        DWORD state = WaitForSingleObject(lock, 0);
        if (state != WAIT_OBJECT_0 && state != WAIT_ABANDONED) endSetup(ExitAlreadyRunning);
    }

    // Opened only once the lock is ours, so that a second copy does not
    // write into it; appended to, so that a script may log several runs.
    if (commandLine.logFile[0] && !openRunLog(commandLine.logFile)) {
        char text[LogPathBytes + 64];
        wsprintfA(text, "The log file given with /log= cannot be opened:\r\n%s", commandLine.logFile);
        endWithUnusableCommandLine(text);
    }
    logStart(line);
    if (commandLine.status == CommandLineBadLog)
        endWithUnusableCommandLine("The log file given with /log= is empty, too long or badly quoted.");
    if (commandLine.status != CommandLineOk)
        endWithUnusableCommandLine("The install folder given after /s is empty or too long.");

    switch (loadConfiguration(&packageLocator, &access, &decodeStream, &workArea)) {
    case PackageOk: break;
    case PackageChecksumMismatch: endSetup(ExitDamaged);  // the user answered No to the integrity question
    default: endWithDamagedPackage();
    }

    uint8_t mode = commandLine.mode;
    if (mode == SilentFolder) {
        textCopy(workArea.installFolder, InstallFolderBytes, commandLine.folder);
        if (!makeFolderAbsolute(workArea.installFolder, InstallFolderBytes))
            endWithUnusableCommandLine("The install folder given after /s is too long.");
    }

    if (parseConfiguration(workArea.base, workArea.decodedSize, &setupConfig) != PackageOk) endWithDamagedPackage();
    // A plan that runs past its end, names chunks outside the file, names a
    // path that leads outside its folder or one file twice is refused here,
    // before a folder, file or registry value exists.
    uint8_t* finishing = nullptr;
    if (checkPlan(setupConfig.recordCursor, setupConfig.configEnd, &access, &finishing, &setupConfig.extension) !=
            PackageOk ||
        checkPlanPaths(&setupConfig, &access, nullptr) != PackageOk)
        endWithDamagedPackage();
    setupConfig.silentMode = mode;
    logLine("product: ", setupConfig.productName);
    programInstance = GetModuleHandleA(nullptr);
    if (mode == SilentFolder) checkFolderLength(ExitCommandLine);

    if (setupConfig.splashSize != 0 && mode == SilentNone) showSplash();
    checkRequirements();
    if (mode != SilentFolder) settleInstallFolder();
    findPreviousInstallation();
    // The wizard checks the folder the user chooses on its destination page.
    if (mode == SilentConfigured) checkFolderLength(ExitNotWritten);

    if (mode != SilentNone) endSetup(InstallWorker(nullptr));
    runWizard(InstallWorker);
    if (wizardState != PageFinished) {
        // Closed before the installation completed: whatever was made so far
        // can still be removed with "Uninstall.exe".
        endSetup(endHeldInstallation());
    }
    runFinishingActions();
}
