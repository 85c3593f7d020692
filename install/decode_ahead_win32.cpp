// Threads, events and a critical section for the decoders ahead of the
// install worker, and a reader of the program's file with a handle of its
// own, so that the decoders' reads never move the position of the handle
// the worker reads through.
#include "install/decode_ahead_win32.h"

#include <windows.h>

#include "install/decode_ahead.h"
#include "runtime/system.h"

#ifndef SOLOSETUP_DECODERS
#define SOLOSETUP_DECODERS DecodeAheadDefaultDecoders
#endif

namespace {

CRITICAL_SECTION aheadLock;
HFILE aheadFile;
PackageAccess aheadReader;

HANDLE handle(uintptr_t value) { return reinterpret_cast<HANDLE>(value); }

DWORD WINAPI decoderThread(void* decoder) {
    runAheadDecoder(decoder);
    return 0;
}

uintptr_t startThread(void*, void* decoder) {
    return reinterpret_cast<uintptr_t>(CreateThread(nullptr, 0, decoderThread, decoder, 0, nullptr));
}

void joinThread(void*, uintptr_t thread) {
    WaitForSingleObject(handle(thread), INFINITE);
    CloseHandle(handle(thread));
}

uintptr_t makeEvent(void*) { return reinterpret_cast<uintptr_t>(CreateEventA(nullptr, FALSE, FALSE, nullptr)); }
void setEvent(void*, uintptr_t event) { SetEvent(handle(event)); }
void waitEvent(void*, uintptr_t event) { WaitForSingleObject(handle(event), INFINITE); }
void dropEvent(void*, uintptr_t event) { CloseHandle(handle(event)); }
void lock(void*) { EnterCriticalSection(&aheadLock); }
void unlock(void*) { LeaveCriticalSection(&aheadLock); }

void finished(void*) {
    DeleteCriticalSection(&aheadLock);
    _lclose(aheadFile);
}

uint32_t readAhead(void*, uint32_t offset, void* buffer, uint32_t count) {
    return readOpenFile(aheadFile, offset, buffer, count);
}

const DecodeThreads win32Threads = {
    .context = nullptr,
    .startThread = startThread,
    .joinThread = joinThread,
    .makeEvent = makeEvent,
    .setEvent = setEvent,
    .waitEvent = waitEvent,
    .dropEvent = dropEvent,
    .lock = lock,
    .unlock = unlock,
    .finished = finished,
};

}  // namespace

DecodeAhead* startDecodersAhead(const char* programPath, uint32_t fileSize, uint8_t* plan, uint8_t* planEnd) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    uint32_t decoders = system.dwNumberOfProcessors;
    if (decoders > SOLOSETUP_DECODERS) decoders = SOLOSETUP_DECODERS;
    // On one core a thread of its own would only take turns with the worker.
    if (decoders < 2) return nullptr;
    aheadFile = _lopen(programPath, OF_READ | OF_SHARE_DENY_NONE);
    if (aheadFile == HFILE_ERROR) return nullptr;
    InitializeCriticalSection(&aheadLock);
    aheadReader.fileSize = fileSize;
    aheadReader.readAt = readAhead;
    aheadReader.allocateZeroed = allocateZeroed;
    aheadReader.release = releaseMemory;
    DecodeAheadSetup setup = {
        .threads = &win32Threads,
        .reader = &aheadReader,
        .plan = plan,
        .planEnd = planEnd,
        .decode = nullptr,
        .decodeContext = nullptr,
        .decoders = decoders,
    };
    return startDecodeAhead(&setup);
}
