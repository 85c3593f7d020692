/*
 * Works out what a finished installation opens and how the restart question is asked.
 * composeRunTarget extends the folder already in target to the full command, then splits it inside
 * the same buffer, so params points into target and is valid only as long as that text stays.
 */
#include "setup/finish_target.h"

const char RestartNoticeText[] =
    "This system must be restarted to complete the installation.\r\n"
    "Press the OK button to restart this computer or No to return to Windows without "
    "restarting.";

// With OK alone the answer cannot be Yes, so restartNotice returns and the target is still opened.
uint32_t restartNoticeFlags(uint8_t runCode) { return runCode == RunNothing ? 0x34 : 0x30; }

namespace {

size_t length(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

bool startsWithHttp(const char* text) { return text[0] == 'h' && text[1] == 't' && text[2] == 't' && text[3] == 'p'; }

}  // namespace

RunTarget composeRunTarget(char* target, size_t size, uint8_t runCode, const char* runCommand) {
    RunTarget result = {false, nullptr};
    if (runCode == RunNothing || size == 0) return result;
    size_t n = 0;
    if (runCode <= RunInSystemFolder) {
        n = length(target);
        if (runCode != RunInInstallFolder && (n == 0 || target[n - 1] != '\\')) {
            // Leaves room for the backslash and its terminator.
            if (n + 1 >= size) return result;
            target[n++] = '\\';
            target[n] = 0;
        }
    }
    size_t command = length(runCommand);
    if (n + command + 1 > size) return result;
    for (size_t i = 0; i <= command; ++i) target[n + i] = runCommand[i];
    result.open = true;
    // A web address is opened whole: a " /" inside it is part of the address.
    if (runCode > RunInSystemFolder && startsWithHttp(target)) return result;
    // The first " /" ends the path: "setup.exe /s" becomes "setup.exe" with params "/s".
    for (size_t i = 1; target[i]; ++i) {
        if (target[i] == ' ' && target[i + 1] == '/') {
            target[i] = 0;
            result.params = target + i + 1;
            break;
        }
    }
    return result;
}
