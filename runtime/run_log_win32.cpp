#include <windows.h>

#include "runtime/run_log.h"

namespace {

const uint32_t LineBytes = 4096;

// Zero-filled data only (no file bytes): null while no log is open, since
// a file handle is never null.
HANDLE logFile;
volatile LONG logBusy;
// One line at a time, taken in turn: the buffers are too large for the
// programs' small stack frames. A line is written in a moment, so a thread
// that finds the buffers in use waits by yielding.
char line[LineBytes];
WCHAR wide[LineBytes];
char utf8[LineBytes * 3];

// Line breaks become one space, however many follow each other.
void append(uint32_t& n, const char* text) {
    for (; text && *text && n + 1 < LineBytes; ++text) {
        bool lineBreak = *text == '\r' || *text == '\n';
        if (!lineBreak) line[n++] = *text;
        else if (line[n - 1] != ' ') line[n++] = ' ';
    }
}

}  // namespace

bool openRunLog(const char* path) {
    // Appending only, and others may read or append as well: a script can
    // watch the file, and several runs can share one.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    logFile = file;
    return true;
}

void logLine(const char* first, const char* second, const char* third, const char* fourth) {
    if (!logFile) return;
    while (InterlockedExchange(&logBusy, 1) != 0) Sleep(0);
    SYSTEMTIME now;
    GetLocalTime(&now);
    uint32_t n = uint32_t(wsprintfA(line, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay, now.wHour,
                                    now.wMinute, now.wSecond));
    append(n, first);
    append(n, second);
    append(n, third);
    append(n, fourth);
    line[n] = 0;
    // A line break after the line; a line that does not convert is written
    // as it stands rather than lost.
    int units = MultiByteToWideChar(CP_ACP, 0, line, int(n), wide, LineBytes);
    int bytes = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, sizeof utf8 - 2, nullptr, nullptr) : 0;
    if (bytes <= 0) {
        bytes = int(n);
        for (int i = 0; i < bytes; ++i) utf8[i] = line[i];
    }
    utf8[bytes++] = '\r';
    utf8[bytes++] = '\n';
    DWORD written;
    WriteFile(logFile, utf8, DWORD(bytes), &written, nullptr);
    InterlockedExchange(&logBusy, 0);
}

void logNumber(const char* first, uint32_t number, const char* second) {
    char digits[12];
    wsprintfA(digits, "%u", number);
    logLine(first, digits, second);
}
