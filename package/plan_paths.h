// The paths an installation plan names: each file's path and every
// shortcut's target (below the install folder), the relative install folder
// (below its base folder) and the program group (below the Programs folder).
// The setup program refuses a plan with a path that would lead anywhere else
// before it writes anything, and the host tools use the same check, so that
// both call the same package sound or damaged.
#ifndef SOLOSETUP_PACKAGE_PLAN_PATHS_H
#define SOLOSETUP_PACKAGE_PLAN_PATHS_H

#include <stdint.h>

#include "package/locator.h"
#include "package/setup_config.h"

// Why a relative path cannot be used.
enum PlanPathProblem : int32_t {
    PathSound = 0,
    PathEmpty = 1,               // no characters at all
    PathRooted = 2,              // begins at a root: \x, \\server\share, \\?\C:\x
    PathDriveQualified = 3,      // names a drive: C:\x, C:x
    PathEmptyName = 4,           // two separators in a row, or one at an end
    PathLeavesFolder = 5,        // a name "." or "..", which Windows resolves away
    PathForbiddenCharacter = 6,  // a control character or one of <>:"/\|?*
    PathTrailingDotOrSpace = 7,  // Windows drops those, so "..." or ".. " would climb
    PathDeviceName = 8,          // CON, NUL, COM1 and the rest, with any extension
};

// Checks a backslash-separated path relative to some folder. On a problem,
// *nameStart and *nameLength (when not null) give the offending name.
int32_t checkPlanPath(const char* path, uint32_t* nameStart, uint32_t* nameLength);

// Whether two paths name the same file as Windows compares names: letters
// A to Z without regard to case, every other byte as it is.
int planPathsEqual(const char* a, const char* b);

// Which path of the plan a fault is in.
enum PlanPathItem : uint8_t {
    PathOfFile = 1,
    PathOfInstallFolder = 2,
    PathOfGroup = 3,
    PathOfShortcut = 4,
};

struct PlanPathFault {
    uint8_t item;         // PlanPathItem
    int32_t problem;      // PlanPathProblem; PathSound for a file named twice
    uint32_t index;       // which file or shortcut, from 0
    uint32_t firstIndex;  // for a file named twice: the earlier entry
    const char* path;
};

// Checks every path of a plan already walked by checkPlan: the relative
// install folder (may be empty), each file's path, the program group (may
// be empty) and each shortcut's target, and that no two file entries name
// the same file. Gives PackageOk, PackagePathUnsafe or PackageFileTwice
// (with *fault, when not null, naming the first fault), or PackageNoMemory
// when the table of names cannot be had. Memory comes from `access`.
int32_t checkPlanPaths(const SetupConfig* setup, const PackageAccess* access, PlanPathFault* fault);

#endif
