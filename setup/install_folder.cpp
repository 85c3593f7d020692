/*
 * Builds the install folder's text through the callbacks of a FolderSource, so no system call is
 * made here. baseFolderFor writes the base at the start of out, and buildInstallFolder appends to
 * it in place. A base that cannot be had becomes empty, not an error, which is why the result may
 * need isAbsolutePath afterwards.
 */
#include "setup/install_folder.h"

#include "install/text.h"
#include "package/codes.h"

void baseFolderFor(uint8_t code, const FolderSource* source, char* out, uint32_t capacity) {
    void* c = source->context;
    bool got = false;
    // A base is held to 256 bytes even in the larger slot; only the current folder may use the
    // full capacity.
    uint32_t room = capacity < BaseFolderBytes ? capacity : BaseFolderBytes;
    switch (code) {
    case BaseWindowsDrive:
        // The drive of the Windows folder: its first two characters.
        got = source->windowsFolder(c, out, room);
        // "C:\Windows" becomes "C:", and the separator added later makes it "C:\".
        if (got && textLength(out) > 2) out[2] = 0;
        break;
    case BaseProgramFiles: got = source->currentVersionValue(c, "ProgramFilesDir", out, room); break;
    case BaseCommonFiles: got = source->currentVersionValue(c, "CommonFilesDir", out, room); break;
    case BaseWindowsFolder: got = source->windowsFolder(c, out, room); break;
    case BaseSystemFolder: got = source->systemFolder(c, out, room); break;
    case BaseUserProfile: got = source->environment(c, "UserProfile", out, room); break;
    case BaseAppData: got = source->environment(c, "AppData", out, room); break;
    case BaseDocuments: got = source->shellFolder(c, 5, out, room); break;  // the user's documents
    case BaseDesktop: got = source->shellFolder(c, 16, out, room); break;   // the user's desktop
    case BaseCurrentFolder: got = source->currentFolder(c, out, capacity); break;
    case BaseUserPrograms:
        got = source->shellFolder(c, ShellLocalAppData, out, room) && textAppendWhole(out, room, "\\Programs");
        break;
    default: break;
    }
    // Drops whatever a failed call left in out, such as a user folder to which "\Programs" could
    // not be added.
    if (!got) out[0] = 0;
}

bool buildInstallFolder(uint8_t code, const char* relativeFolder, const FolderSource* source, char* out,
                        uint32_t capacity) {
    baseFolderFor(code, source, out, capacity);
    // The backslash goes in whatever the base ends with.
    bool separator = textAppendWhole(out, capacity, "\\");
    // The append stands first so that it runs even when the separator did not fit.
    return textAppendWhole(out, capacity, relativeFolder) && separator;
}

bool isAbsolutePath(const char* path) {
    if (path[0] == '\\' && path[1] == '\\') return true;
    bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}
