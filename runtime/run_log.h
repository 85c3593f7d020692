// The log a run writes when its command line asks for one ("/log=FILE"):
// UTF-8 text, one line per step, each with the local date and time, always
// appended to what the file already holds. Both programs use it; without
// an open log every line is dropped.
#ifndef SOLOSETUP_RUNTIME_RUN_LOG_H
#define SOLOSETUP_RUNTIME_RUN_LOG_H

#include <stdint.h>

// Opens (or creates) the file for appending; false when it cannot be opened.
bool openRunLog(const char* path);

// One line made of up to four texts in the system code page; line breaks
// within them become spaces, so that each step stays on its own line.
// Lines from two threads never mix.
void logLine(const char* first, const char* second = 0, const char* third = 0, const char* fourth = 0);

// The same with a number after the first text.
void logNumber(const char* first, uint32_t number, const char* second = 0);

#endif
