// How the uninstaller has its own file removed once it has ended: a running
// program cannot delete itself. Deletion at the next restart needs
// administrator rights, which a per-user installation never had, so such an
// uninstaller asks the user's own logon to delete it instead, through a
// run-once entry under HKCU. No Windows calls here.
#ifndef SOLOSETUP_UNINSTALLER_SELF_REMOVAL_H
#define SOLOSETUP_UNINSTALLER_SELF_REMOVAL_H

#include <stdint.h>

enum SelfRemoval : uint8_t {
    RemoveAtRestart,    // MoveFileExA with the delay flag (the NT family)
    RemoveByWininit,    // the "Rename" section of wininit.ini (Windows 9x)
    RemoveAtNextLogon,  // a command in HKCU's RunOnce key
};

// logSettings: the uninstall log's LogSetting bits.
SelfRemoval selfRemovalFor(uint8_t logSettings, bool ntPlatform);

// The key and the value name the run-once entry uses.
extern const char RunOnceKey[];

// The run-once command: the system folder's command processor deletes the
// file and then, when folder is not null, removes that folder (which the
// system refuses while anything is left in it). False when it does not fit
// capacity, or when a path holds a character that the command processor
// would read as more than a name even inside quotes ('%' expands a
// variable, '"' ends the quotes): such a path is not handed to it.
bool runOnceCommand(char* out, uint32_t capacity, const char* systemFolder, const char* file, const char* folder);

#endif
