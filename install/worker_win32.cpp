// The install worker's platform operations on Win32, and its entry.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "decoder/arena.h"
#include "install/text.h"
#include "install/uninstaller_image.h"
#include "install/worker.h"
#include "install/worker_win32.h"
#include "package/chunk.h"
#include "runtime/run_log.h"
#include "runtime/wow64.h"
#include "setup/globals.h"
#include "setup/messages.h"
#include "setup/system_win32.h"
#include "wizard/wizard.h"

namespace {

InstallJob job;
InstallPlatform platform;
PackageAccess packageAccess;
// Set while the worker waits at a hold point of the wizard.
volatile LONG workerParked;
volatile LONG workerRunning;
// Signalled when the wizard's worker reaches a hold point or ends, so that
// closing the wizard waits for either without polling.
HANDLE workerStopped;

char fullPath[MAX_PATH * 4];

// A 64-bit product's files go where 64-bit programs look for them: the file
// system's redirection is off for the length of one file operation, which
// loads no library.
struct NativeFiles {
    NativeFiles() { fileRedirectionOff(installTarget.nativeFiles); }
    ~NativeFiles() { fileRedirectionBack(installTarget.nativeFiles); }
};

// And its keys are those of the 64-bit view.
uint32_t keyAccess() { return KEY_ALL_ACCESS | (installTarget.registry64 ? Registry64BitView : 0); }

// Folders and files are logged by their full paths: the worker names a
// file's folders relative to the install folder.
void logPath(const char* what, const char* path) {
    DWORD n = GetFullPathNameA(path, sizeof fullPath, fullPath, 0);
    logLine(what, n != 0 && n < sizeof fullPath ? fullPath : path);
}

void createFolder(void*, const char* path) {
    NativeFiles native;
    if (CreateDirectoryA(path, 0)) logPath("folder made: ", path);
}
bool enterFolder(void*, const char* path) {
    NativeFiles native;
    return SetCurrentDirectoryA(path) != 0;
}

FileHandle createFile(void*, const char* path) {
    NativeFiles native;
    HFILE file = _lcreat(path, 0);
    return file == HFILE_ERROR ? NoFile : static_cast<FileHandle>(file);
}

bool writeFile(void*, FileHandle file, const void* bytes, uint32_t count) {
    return _hwrite(static_cast<HFILE>(file), static_cast<LPCCH>(bytes), count) == static_cast<long>(count);
}

bool seekFile(void*, FileHandle file, uint32_t offset) {
    return _llseek(static_cast<HFILE>(file), static_cast<LONG>(offset), FILE_BEGIN) != HFILE_ERROR;
}

bool endFileHere(void*, FileHandle file) {
    // The handle _lcreat gives is the system's file handle.
    return SetEndOfFile(reinterpret_cast<HANDLE>(file)) != 0;
}

void closeFile(void*, FileHandle file) { _lclose(static_cast<HFILE>(file)); }

bool moveFile(void*, const char* from, const char* to) {
    NativeFiles native;
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    // Systems of the older family have no replacing move: the old file goes
    // first (a file held open stays, and the move then fails).
    if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;
    DeleteFileA(to);
    return MoveFileA(from, to) != 0;
}

uint32_t readFileAt(void*, const char* path, uint32_t offset, void* out, uint32_t count) {
    NativeFiles native;
    HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_NONE);
    if (file == HFILE_ERROR) return 0;
    uint32_t got = 0;
    if (_llseek(file, static_cast<LONG>(offset), FILE_BEGIN) == static_cast<LONG>(offset)) {
        long n = _hread(file, out, count);
        if (n > 0) got = static_cast<uint32_t>(n);
    }
    _lclose(file);
    return got;
}

int32_t decodeOneChunk(void*, const uint8_t* chunk, uint32_t size, uint8_t* out, uint32_t room,
                       uint32_t* produced) {
    decodeStream.allocate = arenaAllocate;
    decodeStream.allocContext = &workArea.decoderArena;
    return decodeWhole(&decodeStream, chunk, size, out, room, produced) == PackageOk ? DecodeEnd : DecodeDataError;
}

int ask(void*, const char* text, uint32_t style) {
    return showMessage(setupConfig.mainWindow, text, "Error", style);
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
            if (folder[i] == '\\') { folder[i] = 0; break; }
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

RegistryKey openKey(void*, uint32_t hive, const char* subkey) {
    return openRegistryKey(hive, subkey, keyAccess());
}

RegistryKey createKey(void*, uint32_t hive, const char* subkey) {
    HKEY key = 0;
    if (RegCreateKeyExA(hiveKey(hive), subkey, 0, 0, REG_OPTION_NON_VOLATILE, keyAccess(), 0, &key, 0) !=
        ERROR_SUCCESS)
        return 0;
    return reinterpret_cast<RegistryKey>(key);
}

void setValue(void*, RegistryKey key, const char* name, uint32_t type, const void* data, uint32_t size) {
    RegSetValueExA(reinterpret_cast<HKEY>(key), name, 0, type, static_cast<const BYTE*>(data), size);
}

bool deleteFile(void*, const char* path) {
    NativeFiles native;
    if (!DeleteFileA(path)) return false;
    logPath("removed: ", path);
    return true;
}

bool removeFolder(void*, const char* path) {
    NativeFiles native;
    if (!RemoveDirectoryA(path)) return false;
    logPath("folder removed: ", path);
    return true;
}

void removeRegistryEntry(void*, uint32_t hive, const char* subkey, bool deleteValue, const char* name,
                         bool deleteKey) {
    if (deleteValue) {
        if (RegistryKey key = openRegistryKey(hive, subkey, keyAccess())) {
            RegDeleteValueA(reinterpret_cast<HKEY>(key), name);
            closeRegistryKey(0, key);
        }
    }
    // A key with subkeys of its own stays: the system refuses to delete it.
    if (deleteKey) deleteRegistryKey(hive, subkey, installTarget.registry64);
}

uint32_t timeStamp(void*) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return localTimeSeconds(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

void showFile(void*, const char* text) { wizardShowFile(text); }
void showProgress(void*, uint32_t position) { wizardShowProgress(position); }

void betweenSteps(void*) {
    InterlockedExchange(&workerParked, 1);
    SetEvent(workerStopped);
    wizardBetweenSteps();
    // Cleared before the flag, so that whoever sees the flag clear waits for
    // the next hold point.
    ResetEvent(workerStopped);
    InterlockedExchange(&workerParked, 0);
}

// The resource of the given type and id 1 of the program's own image.
const uint8_t* ownResource(LPCSTR type, uint32_t* size) {
    HMODULE module = static_cast<HMODULE>(programInstance);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), type);
    HGLOBAL loaded = found ? LoadResource(module, found) : 0;
    *size = loaded ? SizeofResource(module, found) : 0;
    return loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : 0;
}

}  // namespace

namespace {

// The worker's operations as one constant table, copied in one move: filled
// in field by field the stores alone would take several times its size.
const InstallPlatform wizardPlatform = {
    0, createFolder, enterFolder, currentFolderPath, createFile, writeFile, seekFile, endFileHere,
    closeFile, moveFile, readFileAt, &packageAccess, decodeOneChunk, ask, shellFolderPath, createShortcut,
    openKey, createKey, setValue, closeRegistryKey, timeStamp, deleteFile, removeFolder, removeRegistryEntry,
    showFile, showProgress, betweenSteps, report};

uint32_t runWorker(bool wizard) {
    platform = wizardPlatform;
    if (!wizard) {
        platform.showFile = 0;
        platform.showProgress = 0;
        platform.betweenSteps = 0;
    }
    packageAccess.fileSize = packageFileSize;
    packageAccess.readAt = readPackageFile;
    packageAccess.allocateZeroed = allocateZeroed;
    packageAccess.release = releaseMemory;

    job.productName = setupConfig.productName;
    job.installFolder = workArea.installFolder;
    job.plan = setupConfig.recordCursor;
    job.planEnd = setupConfig.configEnd;
    job.extension = &setupConfig.extension;
    job.target = installTarget;
    job.previousLog = previousInstall.log;
    job.previousLogLength = previousInstall.logLength;
    job.templateStream = ownResource(RT_RCDATA, &job.templateStreamLength);
    job.manifest = ownResource(RT_MANIFEST, &job.manifestLength);
    job.chunkBuffer = static_cast<uint8_t*>(allocateZeroed(nullptr, ChunkBufferBytes));
    job.outputWindow = workArea.outputWindow;
    job.pathText = workArea.pathText;
    job.messageText = workArea.messageText;

    if (wizard) workerStopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    InterlockedExchange(&workerRunning, 1);
    uint32_t code = runInstall(&job, &platform);
    InterlockedExchange(&workerRunning, 0);
    if (workerStopped) SetEvent(workerStopped);
    if (job.chunkBuffer) releaseMemory(nullptr, job.chunkBuffer);
    job.chunkBuffer = 0;
    return code;
}

}  // namespace

DWORD WINAPI InstallWorker(void*) {
    const bool wizard = setupConfig.silentMode == 0;
    uint32_t code = runWorker(wizard);
    if (!wizard) return code;
    if (code != ExitCompleted && code != ExitSomeNotWritten) endSetup(code);
    // The finishing actions end the process with it.
    installedCode = code;
    showFinishedPage(job.finishText);
    return code;
}

void endHeldInstallation() {
    if (!workerRunning) return;
    // The worker stops at its next hold point and never goes on after that;
    // past its last one it completes the uninstaller itself.
    // Ten seconds at most, as a step that hangs must not keep the wizard
    // from closing.
    if (workerStopped && !workerParked) WaitForSingleObject(workerStopped, 10000);
    if (workerRunning && workerParked) endInstallEarly(&job, &platform);
}
