// The install folder: a base folder chosen by the configuration's code, a
// backslash and the configured relative folder, built in the 1,024-byte
// installFolder slot. The Win32 side supplies the folders themselves.
#ifndef SOLOSETUP_SETUP_INSTALL_FOLDER_H
#define SOLOSETUP_SETUP_INSTALL_FOLDER_H

#include <stdint.h>

enum : uint32_t { BaseFolderBytes = 256 };

enum : int32_t { ShellLocalAppData = 0x1C };

// Each fills out (capacity bytes) and returns false when the folder cannot
// be had or does not fit; the base then stays empty.
struct FolderSource {
    void* context;
    bool (*windowsFolder)(void* context, char* out, uint32_t capacity);
    bool (*systemFolder)(void* context, char* out, uint32_t capacity);
    // A value of HKLM\Software\Microsoft\Windows\CurrentVersion, read-only.
    bool (*currentVersionValue)(void* context, const char* name, char* out, uint32_t capacity);
    bool (*environment)(void* context, const char* name, char* out, uint32_t capacity);
    bool (*shellFolder)(void* context, int32_t folder, char* out, uint32_t capacity);
    bool (*currentFolder)(void* context, char* out, uint32_t capacity);
};

// The base folder for a code (1 to 10; any other code gives none).
void baseFolderFor(uint8_t code, const FolderSource* source, char* out, uint32_t capacity);

// base, "\" and relativeFolder into out; false when the result was cut.
bool buildInstallFolder(uint8_t code, const char* relativeFolder, const FolderSource* source, char* out,
                        uint32_t capacity);

// A path that names its drive and starts at its root ("C:\..." or "C:/..."),
// or a network path ("\\server\share..."). Anything else depends on the
// current folder or drive.
bool isAbsolutePath(const char* path);

#endif
