// What this installation made that was not there before: folders, files,
// shortcuts, registry keys and the values it set, in the order they were
// made. An installation that ends without a whole uninstaller has nothing
// that could remove them later, so it takes them away itself from this list,
// the last made first. A file or link that took the place of an older one is
// not listed: it stays as the new version.
#ifndef SOLOSETUP_INSTALL_MADE_LIST_H
#define SOLOSETUP_INSTALL_MADE_LIST_H

#include "install/byte_store.h"
#include "install/platform.h"

struct MadeList {
    ByteStore store;
    bool installed;  // a file, link, key or value is listed, not only folders
};

void madeStart(MadeList* list, const PackageAccess* memory);

// A folder, by its full path or (belowInstallFolder) relative to the
// install folder.
void noteFolder(MadeList* list, const char* path, bool belowInstallFolder);
void noteFile(MadeList* list, const char* relativePath);  // below the install folder
void noteLink(MadeList* list, const char* fullPath);
// A key this installation created (created) or opened, and the value it set
// there (valueSet; valueName null for the default value).
void noteKey(MadeList* list, uint32_t hive, const char* subkey, bool created, bool valueSet, const char* valueName);

// Removes everything listed, the last made first: files and links, values,
// created keys (once their subkeys are gone) and folders (once empty).
// installFolder has its trailing backslash; scratch (capacity bytes) holds
// the full paths. The install folder must not be the current folder.
void undoMade(const MadeList* list, const InstallPlatform* platform, const char* installFolder, char* scratch,
              uint32_t capacity);

#endif
