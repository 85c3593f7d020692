// Runs the install worker on the Win32 operations, completed with what the
// setup program owns: its own file, the decoder, the questions, the shell
// folders and, in the wizard, the progress page and its hold points.
#include <windows.h>

#include "decoder/arena.h"
#include "install/decode_ahead.h"
#include "install/decode_ahead_win32.h"
#include "install/worker.h"
#include "install/worker_win32.h"
#include "package/chunk.h"
#include "setup/globals.h"
#include "setup/messages.h"
#include "setup/run_install_win32.h"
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

int32_t decodeOneChunk(void*, const uint8_t* chunk, uint32_t size, uint8_t* out, uint32_t room, uint32_t* produced) {
    decodeStream.allocate = arenaAllocate;
    decodeStream.allocContext = &workArea.decoderArena;
    return decodeWhole(&decodeStream, chunk, size, out, room, produced) == PackageOk ? DecodeEnd : DecodeDataError;
}

int ask(void*, const char* text, uint32_t style) { return showMessage(setupConfig.mainWindow, text, "Error", style); }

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

InstallOutcome runWorker(bool wizard) {
    // The install side's table copied in one move, then the few operations
    // that are the setup program's own.
    platform = Win32InstallOperations;
    platform.context = &job;
    platform.package = &packageAccess;
    platform.decodeChunk = decodeOneChunk;
    platform.ask = ask;
    platform.shellFolder = shellFolderPath;
    if (wizard) {
        platform.showFile = showFile;
        platform.showProgress = showProgress;
        platform.betweenSteps = betweenSteps;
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

    // The chunks ahead of the worker are decoded on threads of their own,
    // which every end of the installation stops.
    job.ahead = job.chunkBuffer ? startDecodersAhead(programPath, packageFileSize, job.plan, job.planEnd) : 0;

    if (wizard) workerStopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    InterlockedExchange(&workerRunning, 1);
    InstallOutcome outcome = runInstall(&job, &platform);
    stopDecodeAhead(job.ahead);
    job.ahead = 0;
    InterlockedExchange(&workerRunning, 0);
    if (workerStopped) SetEvent(workerStopped);
    if (job.chunkBuffer) releaseMemory(nullptr, job.chunkBuffer);
    job.chunkBuffer = 0;
    return outcome;
}

}  // namespace

DWORD WINAPI InstallWorker(void*) {
    const bool wizard = setupConfig.silentMode == 0;
    InstallOutcome outcome = runWorker(wizard);
    uint32_t code = installExitCode(outcome);
    if (!wizard) return code;
    if (outcome != InstallCompleted && outcome != InstallSomeNotWritten) endSetup(code);
    // The finishing actions end the process with it.
    installedCode = code;
    showFinishedPage(job.finishText);
    return code;
}

uint32_t endHeldInstallation() {
    if (!workerRunning) return ExitCancelled;
    // The worker stops at its next hold point and never goes on after that;
    // past its last one it completes the uninstaller itself.
    // Ten seconds at most, as a step that hangs must not keep the wizard
    // from closing.
    if (workerStopped && !workerParked) WaitForSingleObject(workerStopped, 10000);
    if (!workerRunning || !workerParked) return ExitCancelled;
    // The dialog is gone: a question now has no owner.
    setupConfig.mainWindow = nullptr;
    return endInstallEarly(&job, &platform) ? installExitCode(InstallNotWritten) : ExitCancelled;
}
