// The uninstaller on Windows. It has no window of its own: it moves itself
// to the temporary folder so that the installed "Uninstall.exe" can go, asks
// once, carries out what its log lists, schedules its own file for deletion
// at the next restart and says that it is done.
//
// Started with "/s" (and perhaps "/log=FILE") it is for scripts: no copy, no
// question and no message; it works from its own place, schedules its own
// file (and the install folder, when nothing else is left in it) for the
// next restart, writes what it did to the log and says in its exit code how
// it went.
#include <windows.h>
#include <shlobj.h>

#include "install/text.h"
#include "runtime/dll_search.h"
#include "runtime/run_log.h"
#include "runtime/wow64.h"
#include "setup/command_line.h"
#include "uninstaller/log_reader.h"
#include "uninstaller/self_removal.h"
#include "uninstaller/uninstaller.h"

namespace {

const UINT RefusalFlags = MB_OK | MB_ICONSTOP;
const UINT QuestionFlags = MB_YESNO | MB_ICONEXCLAMATION;  // 0x34
const UINT NoticeFlags = MB_OK | MB_ICONEXCLAMATION;
const UINT CompletionFlags = MB_ICONINFORMATION;  // 0x40
// A temporary or Programs folder path must stay below this length.
const DWORD FolderPathLimit = 256;

// Exit codes of a silent run; an interactive one always ends with 0.
enum : UINT {
    UninstallCompleted = 0,
    UninstallLogDamaged = 2,     // what the log still lists was removed
    UninstallLeftSomething = 5,  // something listed could not be removed
    UninstallCommandLine = 6,    // the command line or its log file cannot be used
};

// Everything lives in zero-filled data: the loader clears it, and no text
// here is ever longer than its buffer (the log reader refuses product names
// that would not fit).
char ownPath[MAX_PATH];
char tempFolder[MAX_PATH];      // with a trailing backslash; empty when unset
char programsFolder[MAX_PATH];  // empty when the system cannot say
char copyPath[MAX_PATH + 16];
char caption[256];
char text[512];
char fullPath[MAX_PATH * 2];
RemovalCursor cursor;
CommandLine commandLine;
char leftFolder[MAX_PATH];  // a per-user install folder that goes with the file
bool silent;
bool leftSomething;

[[noreturn]] void end(UINT code) {
    if (silent) {
        wsprintfA(text, "end: exit code %u", code);
        logLine(text);
    }
    ExitProcess(silent ? code : 0);
}

// A silent run writes its messages to the log instead of showing them.
void tell(const char* message, const char* boxCaption, UINT flags) {
    if (silent) logLine("message: ", message);
    else MessageBoxA(nullptr, message, boxCaption, flags);
}

[[noreturn]] void refuse(const char* why, UINT code) {
    wsprintfA(text, "Nothing was removed: %s.", why);
    tell(text, "Error", RefusalFlags);
    end(code);
}

void joinTexts(char* out, const char* first, const char* second) {
    while (*first) *out++ = *first++;
    while ((*out++ = *second++) != 0) {}
}

// Paths compared with the letters A to Z in either case.
bool samePath(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? char(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? char(*b - 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

// False when the folder's path is too long to work with.
bool findTempFolder() {
    DWORD n = GetEnvironmentVariableA("TMP", tempFolder, FolderPathLimit);
    if (n == 0) n = GetEnvironmentVariableA("TEMP", tempFolder, FolderPathLimit);
    if (n == 0) {
        tempFolder[0] = 0;
        return true;
    }
    if (n >= FolderPathLimit) return false;
    if (tempFolder[n - 1] != '\\') {
        if (n + 1 >= FolderPathLimit) return false;
        tempFolder[n] = '\\';
        tempFolder[n + 1] = 0;
    }
    return true;
}

// False when the folder's path is too long to work with; an unknown folder
// only means that there is no group to look for.
bool findProgramsFolder() {
    LPITEMIDLIST list = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAMS, &list) != S_OK || !list) return true;
    if (!SHGetPathFromIDListA(list, programsFolder)) programsFolder[0] = 0;
    IMalloc* shellMemory;
    if (SHGetMalloc(&shellMemory) == S_OK) {
        shellMemory->Free(list);
        shellMemory->Release();
    }
    return textLength(programsFolder) < FolderPathLimit;
}

bool commandLineEndsWithMarker() {
    const char* line = GetCommandLineA();
    uint32_t n = textLength(line);
    return n > 0 && line[n - 1] == 'U';
}

// Copies the running file into the temporary folder and starts the copy,
// which does the work; this process then ends (its handles of the copy with
// it). Returns when either fails.
void relaunchFromTempFolder() {
    if (!CopyFileA(ownPath, copyPath, FALSE)) return;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    char commandLine[] = "U";
    if (!CreateProcessA(copyPath, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &started))
        return;
    ExitProcess(0);
}

bool perUser() { return (cursor.settings & LogSettingPerUser) != 0; }
bool nativeFiles() { return (cursor.settings & LogSettingNativeFiles) != 0; }
bool registry64() { return (cursor.settings & LogSettingRegistry64) != 0; }

// The user's next logon deletes the file (and the folder, when given and
// empty by then); false when the entry cannot be written.
bool removeAtNextLogon(const char* folder) {
    char system[MAX_PATH];
    UINT n = GetSystemDirectoryA(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !runOnceCommand(fullPath, sizeof fullPath, system, ownPath, folder)) return false;
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, RunOnceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG result = RegSetValueExA(key, caption, 0, REG_SZ, reinterpret_cast<const BYTE*>(fullPath),
                                 textLength(fullPath) + 1);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// A running program cannot delete itself: the system removes the file at
// the next start instead, or a per-user one at the user's next logon.
void scheduleOwnDeletion(const char* folder) {
    switch (selfRemovalFor(cursor.settings, (GetVersion() & 0x80000000u) == 0)) {
    case RemoveAtNextLogon:
        if (removeAtNextLogon(folder)) logLine("removed at the next logon: ", ownPath);
        break;
    case RemoveAtRestart: MoveFileExA(ownPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); break;
    case RemoveByWininit:
        // A file name without a folder names that file in the Windows folder.
        WritePrivateProfileStringA("Rename", "NUL", ownPath, "wininit.ini");
        break;
    }
}

void removeRegistryEntry(const Removal& r) {
    HKEY root = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(r.hive));
    HKEY key;
    REGSAM access = KEY_ALL_ACCESS | (registry64() ? Registry64BitView : 0);
    bool opened = RegOpenKeyExA(root, r.path, 0, access, &key) == ERROR_SUCCESS;
    if (opened) {
        LONG result = RegDeleteValueA(key, r.valueName);
        if (silent && result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
            wsprintfA(text, "registry value could not be removed (error %ld): ", result);
            logLine(text, r.path, r.valueName ? r.valueName : " (default)");
            leftSomething = true;
        }
    }
    // A key with subkeys of its own stays: the system refuses to delete it.
    if (r.flag == KeyCreated) deleteRegistryKey(r.hive, r.path, registry64());
    if (opened) RegCloseKey(key);
}

// The run log's line for a file the log lists: removed, already gone, or
// left (which a silent run reports in its exit code). A folder that is not
// empty stays by design and is not counted.
bool deleteListed(const char* path) {
    bool deleted = DeleteFileA(path);
    DWORD error = GetLastError();
    if (!silent) return deleted;
    DWORD n = GetFullPathNameA(path, sizeof fullPath, fullPath, nullptr);
    const char* shown = n != 0 && n < sizeof fullPath ? fullPath : path;
    if (deleted) {
        logLine("removed: ", shown);
    } else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        logLine("already gone: ", shown);
    } else {
        wsprintfA(text, "could not be removed (error %lu): ", error);
        logLine(text, shown);
        leftSomething = true;
    }
    return deleted;
}

// Only the running file and its folder are left: both go at the next
// restart, the file first, so that the folder is empty by then; for a
// per-user installation both go at the next logon, with the file.
void scheduleInstallFolder(const char* folder) {
    joinTexts(fullPath, folder, "\\*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(fullPath, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    bool onlyUs = true;
    do {
        const char* name = found.cFileName;
        bool dots = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
        if (!dots && !samePath(name, UninstallerFileName)) onlyUs = false;
    } while (onlyUs && FindNextFileA(search, &found));
    FindClose(search);
    if (onlyUs && perUser()) joinTexts(leftFolder, folder, "");
    else if (onlyUs && MoveFileExA(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        logLine("removed at the next restart: ", folder);
}

// Carries out every removal the log yields. Interactively nothing is
// reported but a folder whose files had to stay: a file, folder or key that
// will not go is passed over. A silent run logs each step.
void removeInstallation() {
    Removal r;
    bool ok = true;
    while (nextRemoval(cursor, ok, r)) {
        // Only the registry steps call nothing of the file system.
        bool files = r.kind != RemoveRegistryEntry && r.kind != DeleteUninstallKey;
        if (files) fileRedirectionOff(nativeFiles());
        switch (r.kind) {
        case EnterInstallFolder:
            ok = SetCurrentDirectoryA(r.path);
            if (!ok) {
                wsprintfA(text, "The files in %.180s were left: the folder could not be opened.", r.path);
                tell(text, caption, NoticeFlags);
                leftSomething = true;
            }
            break;
        case DeleteInstalledFile:
        case DeleteShortcut: ok = deleteListed(r.path); break;
        case DeleteUninstaller:
            // A silent run is this very file: it goes at the next restart.
            ok = !silent && DeleteFileA(r.path);
            break;
        case RemoveInstalledFolder:
        case RemoveGroupFolder: ok = RemoveDirectoryA(r.path); break;
        case RemoveInstallFolder:
            // Nobody can remove the folder they stand in.
            SetCurrentDirectoryA(tempFolder);
            ok = RemoveDirectoryA(r.path);
            if (!ok && silent) scheduleInstallFolder(r.path);
            break;
        case EnterProgramsFolder: ok = programsFolder[0] && SetCurrentDirectoryA(programsFolder); break;
        case RemoveRegistryEntry: removeRegistryEntry(r); break;
        case DeleteUninstallKey: deleteRegistryKey(r.hive, r.path, registry64()); break;
        }
        if (files) fileRedirectionBack(nativeFiles());
    }
}

}  // namespace

void runUninstaller() {
    restrictDllSearch();
    const char* line = GetCommandLineA();
    parseCommandLine(line, &commandLine);
    silent = commandLine.mode != SilentNone;
    if (silent) {
        // Nothing to show a bad line to: the exit code says it.
        if (commandLine.mode != SilentConfigured || commandLine.status != CommandLineOk)
            ExitProcess(UninstallCommandLine);
        if (commandLine.logFile[0] && !openRunLog(commandLine.logFile)) ExitProcess(UninstallCommandLine);
    }
    DWORD n = GetModuleFileNameA(nullptr, ownPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) refuse("the uninstaller cannot find its own file", UninstallLeftSomething);
    logLine("start: uninstaller ", ownPath);
    logLine("command line: ", line);
    if (!findTempFolder()) refuse("the path of the temporary folder is too long", UninstallLeftSomething);
    joinTexts(copyPath, tempFolder, UninstallerFileName);

    bool marked = !silent && commandLineEndsWithMarker();
    if (tempFolder[0] && !marked && !silent) relaunchFromTempFolder();
    // The temporary copy goes at the next restart whatever the answer; the
    // installed file, when it works from its own place, only after Yes.
    bool temporaryCopy = marked && samePath(ownPath, copyPath);

    // The log says how the file is to go (and names the run-once entry of
    // a per-user installation), so it is read first.
    const uint8_t* log = nullptr;
    DWORD size = 0;
    if (HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_RCDATA)) {
        log = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
        size = log ? SizeofResource(nullptr, found) : 0;
    }
    LogHeadStatus status = startRemovals(cursor, log, size);
    if (status == LogReadable) wsprintfA(caption, "Uninstall %s", cursor.productName);
    if (temporaryCopy) scheduleOwnDeletion(nullptr);
    if (status == LogMissing) refuse("the uninstall log is missing or damaged", UninstallLogDamaged);
    if (status == LogNameTooLong) refuse("the product name is too long", UninstallLogDamaged);
    if (!findProgramsFolder()) refuse("the path of the Programs folder is too long", UninstallLeftSomething);

    logLine("product: ", cursor.productName);
    if (!silent) {
        wsprintfA(text,
                  "This program will remove %s and all of its components from your computer.\r\n"
                  "Do you wish to proceed?",
                  cursor.productName);
        if (MessageBoxA(nullptr, text, caption, QuestionFlags) != IDYES) ExitProcess(0);
    }
    // A per-user installation's file goes at the next logon, with the
    // install folder when nothing else is left in it by then.
    bool ownFileLater = !temporaryCopy && perUser();
    if (!temporaryCopy && !ownFileLater) {
        scheduleOwnDeletion(nullptr);
        if (silent) logLine("removed at the next restart: ", ownPath);
    }

    removeInstallation();
    if (ownFileLater) scheduleOwnDeletion(leftFolder[0] ? leftFolder : nullptr);

    if (cursor.damaged) {
        wsprintfA(text,
                  "%s has been removed from your computer, except what its damaged uninstall log "
                  "no longer lists.",
                  cursor.productName);
        tell(text, "Uninstall Complete", NoticeFlags);
        end(UninstallLogDamaged);
    }
    if (!silent) {
        wsprintfA(text, "%s has been successfully removed from your computer.", cursor.productName);
        MessageBoxA(nullptr, text, "Uninstall Complete", CompletionFlags);
    }
    end(leftSomething ? UninstallLeftSomething : UninstallCompleted);
}
