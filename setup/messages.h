// Every message box of the setup program goes through showMessage, which
// writes the text and the answer to the run log and, in a quiet run ("/s
// /q"), shows nothing and takes the answer that stops safely.
#ifndef SOLOSETUP_SETUP_MESSAGES_H
#define SOLOSETUP_SETUP_MESSAGES_H

#include <stdint.h>

// The answer a quiet run takes for a box of this style (Win32 MB_ values):
// No, Cancel or Abort where the box offers one, else OK. The requirement
// questions thus offer no installer, the folder and file questions end the
// run, and a notice that only informs is passed over.
int quietAnswer(uint32_t style);

// The answer's name for the log: "Yes", "No", "Abort", ...
const char* answerName(int answer);

// What an exit code of the setup program means, for the log's last line.
const char* exitCodeMeaning(uint32_t code);

// Windows side (messages_win32.cpp).
extern bool quietRun;
int showMessage(void* owner, const char* text, const char* caption, uint32_t style);

#endif
