/*
 * Produces the bytes of an installation log by calling the real writer in the order an
 * installation would: start, files, group and shortcuts, registry records, uninstall key, close.
 * The chosen end decides how many of these stages run before closeLog finishes whatever list is
 * open.
 */
#include "tests/unit/uninstaller/installer_log.h"

#include "install/uninstall_log.h"

#include <cstdlib>

std::vector<uint8_t> installerLog(InstallerLogEnd end) {
    PackageAccess memory{};
    memory.allocateZeroed = [](void*, uint32_t size) -> void* { return std::calloc(size ? size : 1, 1); };
    memory.release = [](void*, void* block) { std::free(block); };
    UninstallLog log{};
    startLog(&log, &memory, nullptr, 0, "Hello", "C:\\Hello\\");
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
    // Copies the bytes out while the log's block still exists; storeRelease on the next line ends
    // its life.
    std::vector<uint8_t> out(logData(&log), logData(&log) + log.length);
    storeRelease(&log.image);
    return out;
}
