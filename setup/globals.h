// The setup program's program-wide state. One instance of each, defined in
// globals_win32.cpp; the driver and the wizard share them (the install
// worker is handed what it needs in its job). Nothing here needs <windows.h>: handles are carried as
// their plain values.
#ifndef SOLOSETUP_SETUP_GLOBALS_H
#define SOLOSETUP_SETUP_GLOBALS_H

#include <stdint.h>

#include "decoder/decoder.h"
#include "install/target.h"
#include "package/locator.h"
#include "package/setup_config.h"
#include "package/work_area.h"
#include "setup/exit_codes.h"

// The installed copy this installation replaces: its uninstall log, read
// before anything is written (null when there is none).
struct PreviousInstall {
    const uint8_t* log;
    uint32_t logLength;
};

extern SetupConfig setupConfig;
// The folders, registry view and entry hive this installation uses, decided
// by the requirement checks.
extern InstallTarget installTarget;
extern PreviousInstall previousInstall;
extern WorkArea workArea;          // slot addresses; workArea.installFolder holds the folder text
extern DecodeStream decodeStream;  // the one decoder record: configuration, then every chunk
extern PackageLocator packageLocator;
extern int packageFile;  // the program's own file (HFILE of _lopen), open until the end
extern uint32_t packageFileSize;
extern char programPath[260];   // the program's own path
extern void* programInstance;   // HINSTANCE: icon 1, dialog 1, RCDATA 1, the manifest
extern void* handCursor;        // HCURSOR: the wizard's link text
extern uint32_t platformId;     // from the version query: 2 = Windows NT family
extern uint8_t wizardState;     // 0 before the first page, PageWelcome 1 .. PageFinished 6
extern uint32_t installedCode;  // after the wizard's installation: ExitCompleted or ExitSomeNotWritten

// Writes the code to the run log, frees the work area and ends the process
// with the code.
[[noreturn]] void endSetup(uint32_t code);

// "Installer corrupted or incomplete." with OK and the stop icon, then the
// process ends with ExitDamaged. For a package the program cannot use.
[[noreturn]] void endWithDamagedPackage();

// "Installer corrupted or incomplete.", the text of endWithDamagedPackage.
extern const char DamagedPackageText[];

#endif
