// The install worker's platform operations on Win32.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "install/text.h"
#include "install/worker.h"
#include "install/worker_win32.h"
#include "runtime/run_log.h"
#include "runtime/system.h"
#include "runtime/wow64.h"

namespace {

char fullPath[MAX_PATH * 4];

// Every operation's context is the job, for where it installs to.
const InstallTarget& targetOf(void* context) { return static_cast<const InstallJob*>(context)->target; }

// A 64-bit product's files go where 64-bit programs look for them: the file
// system's redirection is off for the length of one file operation, which
// loads no library.
struct NativeFiles {
    void* context;
    explicit NativeFiles(void* c) : context(c) { fileRedirectionOff(targetOf(context).nativeFiles); }
    ~NativeFiles() { fileRedirectionBack(targetOf(context).nativeFiles); }
};

// And its keys are those of the 64-bit view.
uint32_t keyAccess(void* context) { return KEY_ALL_ACCESS | (targetOf(context).registry64 ? Registry64BitView : 0); }

// Folders and files are logged by their full paths: the worker names a
// file's folders relative to the install folder.
void logPath(const char* what, const char* path) {
    DWORD n = GetFullPathNameA(path, sizeof fullPath, fullPath, 0);
    logLine(what, n != 0 && n < sizeof fullPath ? fullPath : path);
}

bool createFolder(void* context, const char* path) {
    NativeFiles native(context);
    if (!CreateDirectoryA(path, 0)) return false;
    logPath("folder made: ", path);
    return true;
}
bool enterFolder(void* context, const char* path) {
    NativeFiles native(context);
    return SetCurrentDirectoryA(path) != 0;
}

// Opened as _lcreat opens, so that the handle also serves the _l and _h
// calls below.
FileHandle createFile(void* context, const char* path, bool replace, bool* taken) {
    NativeFiles native(context);
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              replace ? CREATE_ALWAYS : CREATE_NEW, 0, 0);
    if (file != INVALID_HANDLE_VALUE) return reinterpret_cast<FileHandle>(file);
    if (!replace) {
        DWORD error = GetLastError();
        // A folder of that name may be refused as access denied instead.
        *taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                 (error == ERROR_ACCESS_DENIED && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES);
    }
    return NoFile;
}

bool writeFile(void*, FileHandle file, const void* bytes, uint32_t count) {
    return _hwrite(static_cast<HFILE>(file), static_cast<LPCCH>(bytes), count) == static_cast<long>(count);
}

bool seekFile(void*, FileHandle file, uint32_t offset) {
    return _llseek(static_cast<HFILE>(file), static_cast<LONG>(offset), FILE_BEGIN) != HFILE_ERROR;
}

bool endFileHere(void*, FileHandle file) {
    // The handle is the system's file handle.
    return SetEndOfFile(reinterpret_cast<HANDLE>(file)) != 0;
}

void closeFile(void*, FileHandle file) { _lclose(static_cast<HFILE>(file)); }

bool moveFile(void* context, const char* from, const char* to) {
    NativeFiles native(context);
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    // Systems of the older family have no replacing move: the old file goes
    // first (a file held open stays, and the move then fails).
    if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;
    DeleteFileA(to);
    return MoveFileA(from, to) != 0;
}

uint32_t readFileAt(void* context, const char* path, uint32_t offset, void* out, uint32_t count) {
    NativeFiles native(context);
    HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_NONE);
    if (file == HFILE_ERROR) return 0;
    uint32_t got = readOpenFile(file, offset, out, count);
    _lclose(file);
    return got;
}

void report(void*, const char* line) { logLine(line); }

void createShortcut(void*, const char* target, const char* link, const ShortcutLook* look) {
    CoInitialize(0);
    IShellLinkA* shellLink = 0;
    if (CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                         reinterpret_cast<void**>(&shellLink)) == S_OK) {
        IPersistFile* file = 0;
        shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        shellLink->SetPath(target);
        char folder[MAX_PATH];
        textCopy(folder, sizeof folder, target);
        for (uint32_t i = textLength(folder); i-- > 0;) {
            if (folder[i] == '\\') {
                folder[i] = 0;
                break;
            }
        }
        shellLink->SetWorkingDirectory(folder);
        shellLink->SetIconLocation(look->iconPath, look->iconIndex);
        if (look->arguments) shellLink->SetArguments(look->arguments);
        if (look->description) shellLink->SetDescription(look->description);
        if (file != 0) {
            WCHAR wide[MAX_PATH];
            for (int i = 0; i < MAX_PATH; ++i) wide[i] = 0;
            MultiByteToWideChar(CP_ACP, 0, link, -1, wide, MAX_PATH - 1);
            file->Save(wide, TRUE);
            file->Release();
        }
        shellLink->Release();
    }
    CoUninitialize();
}

HKEY hiveKey(uint32_t hive) { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(hive)); }

RegistryKey openKey(void* context, uint32_t hive, const char* subkey) {
    return openRegistryKey(hive, subkey, keyAccess(context));
}

RegistryKey createKey(void* context, uint32_t hive, const char* subkey) {
    HKEY key = 0;
    if (RegCreateKeyExA(hiveKey(hive), subkey, 0, 0, REG_OPTION_NON_VOLATILE, keyAccess(context), 0, &key, 0) !=
        ERROR_SUCCESS)
        return 0;
    return reinterpret_cast<RegistryKey>(key);
}

void setValue(void*, RegistryKey key, const char* name, uint32_t type, const void* data, uint32_t size) {
    RegSetValueExA(reinterpret_cast<HKEY>(key), name, 0, type, static_cast<const BYTE*>(data), size);
}

bool deleteFile(void* context, const char* path) {
    NativeFiles native(context);
    if (!DeleteFileA(path)) return false;
    logPath("removed: ", path);
    return true;
}

bool pathExists(void* context, const char* path) {
    NativeFiles native(context);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool removeFolder(void* context, const char* path) {
    NativeFiles native(context);
    if (!RemoveDirectoryA(path)) return false;
    logPath("folder removed: ", path);
    return true;
}

void removeRegistryEntry(void* context, uint32_t hive, const char* subkey, bool deleteValue, const char* name,
                         bool deleteKey) {
    if (deleteValue) {
        if (RegistryKey key = openRegistryKey(hive, subkey, keyAccess(context))) {
            RegDeleteValueA(reinterpret_cast<HKEY>(key), name);
            closeRegistryKey(0, key);
        }
    }
    // A key with subkeys of its own stays: the system refuses to delete it.
    if (deleteKey) deleteRegistryKey(hive, subkey, targetOf(context).registry64);
}

uint32_t timeStamp(void*) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return localTimeSeconds(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

}  // namespace

// The setup program's own parts are null: it fills them in on its copy.
const InstallPlatform Win32InstallOperations = {
    .context = nullptr,
    .createFolder = createFolder,
    .enterFolder = enterFolder,
    .currentFolder = currentFolderPath,
    .createFile = createFile,
    .writeFile = writeFile,
    .seekFile = seekFile,
    .endFileHere = endFileHere,
    .closeFile = closeFile,
    .moveFile = moveFile,
    .readFileAt = readFileAt,
    .package = nullptr,
    .decodeChunk = nullptr,
    .ask = nullptr,
    .shellFolder = nullptr,
    .createShortcut = createShortcut,
    .openKey = openKey,
    .createKey = createKey,
    .setValue = setValue,
    .closeKey = closeRegistryKey,
    .timeStamp = timeStamp,
    .deleteFile = deleteFile,
    .removeFolder = removeFolder,
    .removeRegistryEntry = removeRegistryEntry,
    .showFile = nullptr,
    .showProgress = nullptr,
    .betweenSteps = nullptr,
    .report = report,
    .pathExists = pathExists,
};
