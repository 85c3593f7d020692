#include "tests/unit/uninstaller/installer_log.h"

#include "install/uninstall_log.h"

namespace {

bool append(void* context, FileHandle, const void* bytes, uint32_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* b = static_cast<const uint8_t*>(bytes);
    out->insert(out->end(), b, b + count);
    return true;
}

}  // namespace

std::vector<uint8_t> installerLog(InstallerLogEnd end) {
    std::vector<uint8_t> out;
    InstallPlatform platform{};
    platform.context = &out;
    platform.writeFile = append;
    UninstallLog log{};
    startLog(&log, &platform, 1, 0, "Hello", "C:\\Hello\\");
    logFile(&log, "Docs\\Help.HLP");
    logFile(&log, "app.exe");
    if (end != EndedAfterFiles) {
        logGroup(&log, "Vendor\\Tool");
        logShortcut(&log, "C:\\Progs\\Vendor\\Tool\\app.lnk");
    }
    if (end == EndedAfterRegistryRecord || end == Completed) {
        logShortcutsEnd(&log);
        logRegistryKey(&log, KeyOpened, 0x80000001u, "Software\\Vendor");
        logRegistryValue(&log, "Path");
        logRegistryKey(&log, KeyCreated, 0x80000001u, "Software\\Vendor\\Tool");
        logRegistryValue(&log, nullptr);
    }
    if (end == Completed)
        logUninstallKey(&log, 0x80000002u, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello");
    closeLog(&log);
    return out;
}
