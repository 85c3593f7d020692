// The base folders of the install folder on Win32, and making the folder
// absolute before anything uses it.
#include <windows.h>

#include "setup/globals.h"
#include "setup/install_folder.h"
#include "setup/setup.h"
#include "package/plan.h"
#include "setup/system_win32.h"
#include "install/text.h"
#include "install/worker.h"
#include "runtime/system.h"

namespace {

bool fits(DWORD length, uint32_t capacity) { return length != 0 && length < capacity; }

bool windowsFolder(void*, char* out, uint32_t capacity) { return fits(GetWindowsDirectoryA(out, capacity), capacity); }

bool systemFolder(void*, char* out, uint32_t capacity) { return fits(GetSystemDirectoryA(out, capacity), capacity); }

bool currentVersionValue(void*, const char* name, char* out, uint32_t capacity) {
    return readCurrentVersionText(name, out, capacity);
}

bool environment(void*, const char* name, char* out, uint32_t capacity) {
    return fits(GetEnvironmentVariableA(name, out, capacity), capacity);
}

}  // namespace

bool readCurrentVersionText(const char* name, char* out, uint32_t capacity) {
    // A 64-bit product's Program Files folders are those of the 64-bit view.
    uintptr_t key = openInstallationKey(HiveLocalMachine, CurrentVersionKey);
    if (!key) return false;
    bool text = readRegistryText(key, name, out, capacity);
    closeRegistryKey(nullptr, key);
    return text && out[0] != 0;
}

bool makeFolderAbsolute(char* folder, uint32_t capacity) {
    if (isAbsolutePath(folder)) return true;
    char full[InstallFolderBytes];
    DWORD length = GetFullPathNameA(folder, sizeof full, full, nullptr);
    return fits(length, sizeof full) && textCopyWhole(folder, capacity, full);
}

void settleInstallFolder() {
    FolderSource source = {
        .context = nullptr,
        .windowsFolder = windowsFolder,
        .systemFolder = systemFolder,
        .currentVersionValue = currentVersionValue,
        .environment = environment,
        .shellFolder = shellFolderPath,
        .currentFolder = currentFolderPath,
    };
    buildInstallFolder(setupConfig.baseFolderCode, setupConfig.relativeFolder, &source, workArea.installFolder,
                       InstallFolderBytes);
    // A base that could not be read leaves "\relative", which depends on the
    // current drive; the uninstaller, started from another folder, must see
    // the same place in its log.
    makeFolderAbsolute(workArea.installFolder, InstallFolderBytes);
}
