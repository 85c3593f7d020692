// The install worker's Win32 operations: folders, files, shortcuts, the
// registry, the time and the run log. The setup program runs the worker on a
// copy of this table that it completes with what it owns, which is null
// here: the package's access, the decoding of a chunk, the questions, the
// shell folders and the wizard's hooks. The table's context must be the
// InstallJob, whose target says where the files and keys go.
#ifndef SOLOSETUP_INSTALL_WORKER_WIN32_H
#define SOLOSETUP_INSTALL_WORKER_WIN32_H

#include "install/platform.h"

extern const InstallPlatform Win32InstallOperations;

#endif
