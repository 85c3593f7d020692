// The installed copy of the same product, found by its uninstall entry
// before anything is written: its folder becomes the proposed one, an older
// version is refused in place of a newer one, and its log is kept for the
// removal of what the new version no longer installs.
#include <windows.h>

#include "install/text.h"
#include "install/upgrade.h"
#include "install/worker.h"
#include "package/plan.h"
#include "setup/command_line.h"
#include "setup/globals.h"
#include "runtime/run_log.h"
#include "runtime/system.h"
#include "setup/messages.h"
#include "setup/setup.h"
#include "setup/system_win32.h"

namespace {

// The uninstall log is the uninstaller's RCDATA 1. The file is mapped as
// data only, never run, and let go before the worker replaces it.
void keepPreviousLog(const char* uninstaller) {
    HMODULE image = LoadLibraryExA(uninstaller, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!image) return;
    HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(image, found) : nullptr;
    const uint8_t* log = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    uint32_t size = log ? SizeofResource(image, found) : 0;
    uint8_t* copy = size ? static_cast<uint8_t*>(allocateZeroed(nullptr, size)) : nullptr;
    if (copy) {
        for (uint32_t i = 0; i < size; ++i) copy[i] = log[i];
        previousInstall.log = copy;
        previousInstall.logLength = size;
    }
    FreeLibrary(image);
}

}  // namespace

void findPreviousInstallation() {
    const SetupConfig& config = setupConfig;
    char* key = workArea.messageText;
    formatText(key, MessageTextBytes, UninstallKeyPattern, CurrentVersionKey,
               uninstallKeyName(config.productName, &config.extension));
    uintptr_t entry = openInstallationKey(entryHive(installTarget), key);
    if (!entry) return;
    char location[InstallFolderBytes];
    char command[InstallFolderBytes];
    char version[256];
    // A value that is missing or no text reads as empty.
    readRegistryText(entry, "InstallLocation", location, sizeof location);
    readRegistryText(entry, "UninstallString", command, sizeof command);
    readRegistryText(entry, "DisplayVersion", version, sizeof version);
    closeRegistryKey(nullptr, entry);
    logLine("installed before: ", command, version[0] ? ", version " : "", version);

    // An entry without a version is older than any; a package without one
    // compares with nothing.
    const char* newVersion = config.extension.version;
    if (newVersion && !(config.extension.options & OptionAllowDowngrade) && compareVersions(newVersion, version) < 0) {
        formatText(workArea.messageText, MessageTextBytes, "A newer version of %s is already installed.",
                   config.productName);
        showMessage(nullptr, workArea.messageText, "Error", MB_OK | MB_ICONSTOP);
        endSetup(ExitRequirementNotMet);
    }
    if (config.silentMode != SilentFolder)
        installedFolder(workArea.installFolder, InstallFolderBytes, location, command);
    char uninstaller[MAX_PATH];
    if (uninstallerPath(uninstaller, sizeof uninstaller, command)) keepPreviousLog(uninstaller);
}
