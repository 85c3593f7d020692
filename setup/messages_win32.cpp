/*
 * Shows a message box, or answers for it in a quiet run, and logs its text before waiting for the
 * user.
 */
#include <windows.h>

#include "runtime/run_log.h"
#include "setup/messages.h"

bool quietRun;

int showMessage(void* owner, const char* text, const char* caption, uint32_t style) {
    // The low four bits hold the button set; a box with OK alone gets no answer line.
    bool question = (style & 0xF) != MB_OK;
    logLine(question ? "question: " : "message: ", text);
    int answer = quietRun ? quietAnswer(style) : MessageBoxA(static_cast<HWND>(owner), text, caption, style);
    if (question) logLine("answer: ", answerName(answer), quietRun ? " (quiet run, not shown)" : "");
    else if (quietRun) logLine("message not shown (quiet run)");
    return answer;
}
