// The few platform operations the install worker needs. The Windows build
// fills this with Win32 calls (worker_win32.cpp); the host tests fill it with
// an in-memory fake, so the worker's walk over the installation plan, its
// questions and its log can be exercised without Windows.
#ifndef SOLOSETUP_INSTALL_PLATFORM_H
#define SOLOSETUP_INSTALL_PLATFORM_H

#include <stdint.h>

#include "package/locator.h"

typedef intptr_t FileHandle;    // NoFile when there is none
typedef uintptr_t RegistryKey;  // 0 when there is none
const FileHandle NoFile = -1;

// Message box styles and answers, with their Win32 values.
enum : uint32_t {
    AskRetryCancel = 0x15,       // MB_RETRYCANCEL | MB_ICONHAND
    AskAbortRetryIgnore = 0x12,  // MB_ABORTRETRYIGNORE | MB_ICONHAND
    AskYesNo = 0x34,             // MB_YESNO | MB_ICONEXCLAMATION
    TellError = 0x10,            // MB_OK | MB_ICONHAND: a notice, answered OK
};
enum : int {
    AnswerAbort = 3,
    AnswerRetry = 4,
    AnswerIgnore = 5,
    AnswerYes = 6,
    AnswerNo = 7,
    AnswerCancel = 2,
};

// Shell folders a shortcut can go to.
enum : int {
    FolderPrograms = 0x02,
    FolderStartup = 0x07,
    FolderStartMenu = 0x0B,
    FolderDesktop = 0x10,
    FolderAppData = 0x1A,
};

// How a shortcut looks beyond its target: each null when the package gives
// nothing, and then the link is as it always was (the target's first icon).
struct ShortcutLook {
    const char* arguments;
    const char* iconPath;  // full path
    int32_t iconIndex;
    const char* description;
};

struct InstallPlatform {
    void* context;

    // Folders. createFolder says whether it made the folder (false when one
    // of that name was there or it could not be made: the caller goes on
    // either way); enterFolder makes a folder current and says whether that
    // worked; currentFolder gives its full path (false when it cannot).
    bool (*createFolder)(void* context, const char* path);
    bool (*enterFolder)(void* context, const char* path);
    bool (*currentFolder)(void* context, char* out, uint32_t capacity);

    // Files written by the installation, relative to the current folder.
    // With replace, a file of that name is emptied (taken is not used);
    // without, only a name that is free is taken, and *taken says whether
    // the creation failed as a file or folder of that name is there: one
    // look at the name, where asking first and creating then would take two.
    FileHandle (*createFile)(void* context, const char* path, bool replace, bool* taken);
    bool (*writeFile)(void* context, FileHandle file, const void* bytes, uint32_t count);
    bool (*seekFile)(void* context, FileHandle file, uint32_t offset);  // from the start
    bool (*endFileHere)(void* context, FileHandle file);                // set the end at the position
    void (*closeFile)(void* context, FileHandle file);
    // Puts a file in place under another name, replacing a file of that
    // name; false when it could not.
    bool (*moveFile)(void* context, const char* from, const char* to);
    // Reads count bytes at offset of an existing file; returns the count read.
    uint32_t (*readFileAt)(void* context, const char* path, uint32_t offset, void* out, uint32_t count);

    // The program's own file, with the package's data chunks.
    const PackageAccess* package;

    // Decodes one whole stream in the decoder's input form (ten lead bytes
    // the decoder passes over, then the body: a chunk's size field and six
    // zeros, or the template's lead) into at most room bytes at out; returns
    // the decoder's status and the number of bytes produced.
    int32_t (*decodeChunk)(void* context, const uint8_t* chunk, uint32_t size, uint8_t* out, uint32_t room,
                           uint32_t* produced);

    // A question with caption "Error"; returns the answer.
    int (*ask)(void* context, const char* text, uint32_t style);

    // Shell folders and shortcuts.
    bool (*shellFolder)(void* context, int folder, char* out, uint32_t capacity);
    void (*createShortcut)(void* context, const char* target, const char* link, const ShortcutLook* look);

    // Registry: open an existing key, or create one (0 when that fails).
    RegistryKey (*openKey)(void* context, uint32_t hive, const char* subkey);
    RegistryKey (*createKey)(void* context, uint32_t hive, const char* subkey);
    void (*setValue)(void* context, RegistryKey key, const char* name, uint32_t type, const void* data, uint32_t size);
    void (*closeKey)(void* context, RegistryKey key);

    uint32_t (*timeStamp)(void* context);  // localTimeSeconds of the local time now

    // Removals of what a previous installation made: a file (relative to
    // the current folder or full), an empty folder, and a registry value
    // (deleteValue; name null for the default one) and then, with
    // deleteKey, its key. Each says nothing of failure but the folder.
    bool (*deleteFile)(void* context, const char* path);
    bool (*removeFolder)(void* context, const char* path);
    void (*removeRegistryEntry)(void* context, uint32_t hive, const char* subkey, bool deleteValue,
                                const char* valueName, bool deleteKey);

    // Wizard hooks, null in silent mode: the current file's name, the
    // progress bar's position (0 to 100), and the hold between two steps,
    // which returns when the worker may go on.
    void (*showFile)(void* context, const char* text);
    void (*showProgress)(void* context, uint32_t position);
    void (*betweenSteps)(void* context);

    // One line of the run log for a step done (a file written, a shortcut,
    // a registry value, the uninstall entry); null when nothing is logged.
    void (*report)(void* context, const char* line);

    // Whether a file or folder of that path (relative to the current folder
    // or full) is there: what was there before the installation stays when
    // an installation that cannot be removed later takes itself away.
    bool (*pathExists)(void* context, const char* path);
};

#endif
