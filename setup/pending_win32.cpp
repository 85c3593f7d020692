// Stand-ins for the install worker's entries until it lands, so that the stub
// links and its own start-up can be tested. CMake defines PENDING_INSTALL
// only while install/worker_win32.cpp is missing, so the stand-in goes away
// by itself.
#include "setup/globals.h"
#include "setup/setup.h"

#ifdef PENDING_INSTALL
// Nothing is installed, which must not read as success.
uint32_t InstallWorker()
{
    return ExitNotWritten;
}

unsigned long __stdcall installWorkerThread(void*)
{
    return ExitNotWritten;
}
#endif

