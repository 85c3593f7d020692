// The install worker's walk over the installation plan: install folder,
// "Uninstall.exe" with its log, every file with its integrity check, program
// group, shortcuts, registry values, the uninstaller written whole and then
// the uninstall registration. It runs on the platform operations it is given
// and says how the installation ended; the setup program turns that into its
// exit code and ends the process (or, in the wizard, shows the finished page
// when the installation completed).
#ifndef SOLOSETUP_INSTALL_WORKER_H
#define SOLOSETUP_INSTALL_WORKER_H

#include "install/made_list.h"
#include "install/platform.h"
#include "install/target.h"
#include "install/uninstall_log.h"
#include "install/uninstaller_image.h"
#include "package/extension.h"
#include "package/work_area.h"

// How an installation ended; the setup program maps each to its exit code.
enum InstallOutcome : uint32_t {
    InstallCompleted,       // every step done
    InstallSomeNotWritten,  // done, but files answered with Ignore were not written
    InstallNotWritten,      // a folder or file could not be made: Cancel or Abort; or
                            // ended without a whole uninstaller, what was made taken away
    InstallDamaged,         // a file or the uninstaller failed its check: answered No
};

enum : uint32_t {
    ShortPathBytes = 260,                // shell folders, links and their targets
    ReportLineBytes = 2048,              // one run log line of the worker
    PartNameBytes = ShortPathBytes * 4,  // a file's temporary name
};

// Where "Uninstall.exe" stands.
enum UninstallerState : uint8_t {
    UninstallerNone,   // none: it could not be made (Ignore) or the template is damaged
    UninstallerOpen,   // created, its image growing in memory with the log
    UninstallerWhole,  // written whole and closed
};

struct DecodeAhead;

struct InstallJob {
    // Inputs.
    const char* productName;
    char* installFolder;                // InstallFolderBytes; gets its trailing backslash here
    uint8_t* plan;                      // the installation plan (where recordCursor points)
    uint8_t* planEnd;                   // the end of the decoded configuration
    const PackageExtension* extension;  // null or present 0 when the package has none
    InstallTarget target;               // all false: an x86 product for all users
    // The log of the installed copy this one replaces, read from its
    // "Uninstall.exe" before anything was written; null when there is none.
    const uint8_t* previousLog;
    uint32_t previousLogLength;
    // The uninstaller template as the setup program carries it, compressed:
    // one stream in the decoder's input form whose first ten bytes (passed
    // over by the decoder) are six zeros and the template's length T.
    const uint8_t* templateStream;  // null when the program has none
    uint32_t templateStreamLength;
    const uint8_t* manifest;
    uint32_t manifestLength;
    // Working storage.
    uint8_t* chunkBuffer;   // ChunkBufferBytes, null when it could not be had
    uint8_t* outputWindow;  // OutputWindowBytes: the template, then each chunk
    char* pathText;         // PathTextBytes: the current file's display text
    char* messageText;      // MessageTextBytes: the questions' texts
    // The decoders ahead of the walk (install/decode_ahead.h), null when the
    // worker decodes each chunk itself; endInstallEarly stops them.
    DecodeAhead* ahead;
    // State the caller can look at: the log (also while the worker is held
    // between steps, to complete "Uninstall.exe" when the wizard is closed)
    // and where the plan's finishing section starts once it is done.
    UninstallLog log;
    UninstallerState uninstaller;
    FileHandle uninstallerFile;     // open while UninstallerOpen
    MadeList made;                  // what this installation made, for taking it away
    TemplateLayout templateLayout;  // of the template decoded at the start
    uint8_t* finishingSection;
    const char* finishText;
    uint32_t progressTotal;
    uint32_t progressDone;
    uint64_t installedBytes;  // the files' decoded bytes, for EstimatedSize
    bool filesNotWritten;     // a file's creation or writing was answered with Ignore
    // The file being written (NoFile when none), so that an installation
    // ended in the middle of it removes it, and its name: the target's own
    // when no file had that name (writtenInPlace), else its temporary name.
    FileHandle partFile;
    bool writtenInPlace;
    char partName[PartNameBytes];
};

// The name of the product's uninstall key below ...\Uninstall: the app id,
// or the product name when the package gives none.
const char* uninstallKeyName(const char* productName, const PackageExtension* extension);

// Gives InstallSomeNotWritten instead of InstallCompleted when the
// installation completed without some of its files (Ignore).
InstallOutcome runInstall(InstallJob* job, const InstallPlatform* platform);

// Completes and closes "Uninstall.exe" of an installation that stops before
// its end, so that what it made can be removed, after stopping the decoders
// ahead (no thread of theirs is left). When no whole uninstaller
// comes of it, what the installation made is taken away, with a message,
// and the result is true: the installation then ends as InstallNotWritten.
// Not for a worker that is running: only while it is held between steps.
bool endInstallEarly(InstallJob* job, const InstallPlatform* platform);

#endif
