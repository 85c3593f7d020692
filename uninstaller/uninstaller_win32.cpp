// The uninstaller on Windows. It has no window of its own: it moves itself
// to the temporary folder so that the installed "Uninstall.exe" can go, asks
// once, carries out what its log lists, schedules its own file for deletion
// at the next restart and says that it is done.
#include <windows.h>
#include <shlobj.h>

#include "uninstaller/log_reader.h"
#include "uninstaller/uninstaller.h"

namespace {

const DWORD SearchSystemFolderOnly = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
const UINT RefusalFlags = MB_OK | MB_ICONSTOP;
const UINT QuestionFlags = MB_YESNO | MB_ICONEXCLAMATION;  // 0x34
const UINT NoticeFlags = MB_OK | MB_ICONEXCLAMATION;
const UINT CompletionFlags = MB_ICONINFORMATION;  // 0x40
// A temporary or Programs folder path must stay below this length.
const DWORD FolderPathLimit = 256;

// Everything lives in zero-filled data: the loader clears it, and no text
// here is ever longer than its buffer (the log reader refuses product names
// that would not fit).
char ownPath[MAX_PATH];
char tempFolder[MAX_PATH];       // with a trailing backslash; empty when unset
char programsFolder[MAX_PATH];   // empty when the system cannot say
char copyPath[MAX_PATH + 16];
char caption[256];
char text[512];
RemovalCursor cursor;

[[noreturn]] void refuse(const char* why)
{
    wsprintfA(text, "Nothing was removed: %s.", why);
    MessageBoxA(nullptr, text, "Error", RefusalFlags);
    ExitProcess(0);
}

uint32_t textLength(const char* text)
{
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

void joinTexts(char* out, const char* first, const char* second)
{
    while (*first)
        *out++ = *first++;
    while ((*out++ = *second++) != 0) {
    }
}

// Paths compared with the letters A to Z in either case.
bool samePath(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? char(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? char(*b - 32) : *b;
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

// The temporary copy runs elevated from the user's temporary folder, where
// anyone may leave a DLL: load system DLLs from the system folder only. Both
// calls are bound at run time, since older systems lack one or both.
void restrictDllSearch()
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesCall)(DWORD);
    typedef BOOL(WINAPI * SetDllDirectoryCall)(const char*);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    SetDefaultDllDirectoriesCall setDefault = reinterpret_cast<SetDefaultDllDirectoriesCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault && setDefault(SearchSystemFolderOnly))
        return;
    SetDllDirectoryCall setDirectory = reinterpret_cast<SetDllDirectoryCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
    if (setDirectory)
        setDirectory("");
}

// False when the folder's path is too long to work with.
bool findTempFolder()
{
    DWORD n = GetEnvironmentVariableA("TMP", tempFolder, FolderPathLimit);
    if (n == 0)
        n = GetEnvironmentVariableA("TEMP", tempFolder, FolderPathLimit);
    if (n == 0) {
        tempFolder[0] = 0;
        return true;
    }
    if (n >= FolderPathLimit)
        return false;
    if (tempFolder[n - 1] != '\\') {
        if (n + 1 >= FolderPathLimit)
            return false;
        tempFolder[n] = '\\';
        tempFolder[n + 1] = 0;
    }
    return true;
}

// False when the folder's path is too long to work with; an unknown folder
// only means that there is no group to look for.
bool findProgramsFolder()
{
    LPITEMIDLIST list = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAMS, &list) != S_OK || !list)
        return true;
    if (!SHGetPathFromIDListA(list, programsFolder))
        programsFolder[0] = 0;
    IMalloc* shellMemory;
    if (SHGetMalloc(&shellMemory) == S_OK) {
        shellMemory->Free(list);
        shellMemory->Release();
    }
    return textLength(programsFolder) < FolderPathLimit;
}

bool commandLineEndsWithMarker()
{
    const char* line = GetCommandLineA();
    uint32_t n = textLength(line);
    return n > 0 && line[n - 1] == 'U';
}

// Copies the running file into the temporary folder and starts the copy,
// which does the work; this process then ends (its handles of the copy with
// it). Returns when either fails.
void relaunchFromTempFolder()
{
    if (!CopyFileA(ownPath, copyPath, FALSE))
        return;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    char commandLine[] = "U";
    if (!CreateProcessA(copyPath, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &started))
        return;
    ExitProcess(0);
}

// A running program cannot delete itself: the system removes the file at
// the next start instead.
void scheduleOwnDeletion()
{
    if ((GetVersion() & 0x80000000u) == 0) {
        MoveFileExA(ownPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        return;
    }
    // A file name without a folder names that file in the Windows folder.
    WritePrivateProfileStringA("Rename", "NUL", ownPath, "wininit.ini");
}

void removeRegistryEntry(const Removal& r)
{
    HKEY root = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(r.hive));
    HKEY key;
    bool opened = RegOpenKeyExA(root, r.path, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
    if (opened)
        RegDeleteValueA(key, r.valueName);
    // A key with subkeys of its own stays: the system refuses to delete it.
    if (r.flag == KeyCreated)
        RegDeleteKeyA(root, r.path);
    if (opened)
        RegCloseKey(key);
}

// Carries out every removal the log yields. Nothing is reported but a
// folder whose files had to stay: a file, folder or key that will not go is
// simply passed over.
void removeInstallation()
{
    Removal r;
    bool ok = true;
    while (nextRemoval(cursor, ok, r)) {
        switch (r.kind) {
        case EnterInstallFolder:
            ok = SetCurrentDirectoryA(r.path);
            if (!ok) {
                wsprintfA(text, "The files in %.180s were left: the folder could not be opened.", r.path);
                MessageBoxA(nullptr, text, caption, NoticeFlags);
            }
            break;
        case DeleteInstalledFile:
        case DeleteUninstaller:
        case DeleteShortcut:
            ok = DeleteFileA(r.path);
            break;
        case RemoveInstalledFolder:
        case RemoveGroupFolder:
            ok = RemoveDirectoryA(r.path);
            break;
        case RemoveInstallFolder:
            // Nobody can remove the folder they stand in.
            SetCurrentDirectoryA(tempFolder);
            ok = RemoveDirectoryA(r.path);
            break;
        case EnterProgramsFolder:
            ok = programsFolder[0] && SetCurrentDirectoryA(programsFolder);
            break;
        case RemoveRegistryEntry:
            removeRegistryEntry(r);
            break;
        case DeleteUninstallKey:
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, r.path);
            break;
        }
    }
}

}  // namespace

void runUninstaller()
{
    restrictDllSearch();
    DWORD n = GetModuleFileNameA(nullptr, ownPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        refuse("the uninstaller cannot find its own file");
    if (!findTempFolder())
        refuse("the path of the temporary folder is too long");
    joinTexts(copyPath, tempFolder, "Uninstall.exe");

    bool marked = commandLineEndsWithMarker();
    if (tempFolder[0] && !marked)
        relaunchFromTempFolder();
    // The temporary copy goes at the next restart whatever the answer; the
    // installed file, when it works from its own place, only after Yes.
    bool temporaryCopy = marked && samePath(ownPath, copyPath);
    if (temporaryCopy)
        scheduleOwnDeletion();

    const uint8_t* log = nullptr;
    DWORD size = 0;
    if (HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(10))) {
        log = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
        size = log ? SizeofResource(nullptr, found) : 0;
    }
    LogHeadStatus status = startRemovals(cursor, log, size);
    if (status == LogMissing)
        refuse("the uninstall log is missing or damaged");
    if (status == LogNameTooLong)
        refuse("the product name is too long");
    if (!findProgramsFolder())
        refuse("the path of the Programs folder is too long");

    wsprintfA(caption, "Uninstall %s", cursor.productName);
    wsprintfA(text,
              "This program will remove %s and all of its components from your computer.\r\n"
              "Do you wish to proceed?",
              cursor.productName);
    if (MessageBoxA(nullptr, text, caption, QuestionFlags) != IDYES)
        ExitProcess(0);
    if (!temporaryCopy)
        scheduleOwnDeletion();

    removeInstallation();

    if (cursor.damaged) {
        wsprintfA(text,
                  "%s has been removed from your computer, except what its damaged uninstall log "
                  "no longer lists.",
                  cursor.productName);
        MessageBoxA(nullptr, text, "Uninstall Complete", NoticeFlags);
    } else {
        wsprintfA(text, "%s has been successfully removed from your computer.", cursor.productName);
        MessageBoxA(nullptr, text, "Uninstall Complete", CompletionFlags);
    }
    ExitProcess(0);
}
