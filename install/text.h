// Bounded text helpers for the installer's fixed buffers. Every copy takes the
// buffer's full size and cuts the text to fit, always leaving a terminating
// zero, so a long product name or path can never run past a buffer.
#ifndef SOLOSETUP_INSTALL_TEXT_H
#define SOLOSETUP_INSTALL_TEXT_H

#include <stdint.h>

uint32_t textLength(const char* text);

// Copies source into out (capacity bytes), cut to fit. Returns the length.
uint32_t textCopy(char* out, uint32_t capacity, const char* source);

// Appends source to the text already in out, cut to fit. Returns the length.
uint32_t textAppend(char* out, uint32_t capacity, const char* source);

// The same, true only when the whole of source went in (nothing was cut).
bool textCopyWhole(char* out, uint32_t capacity, const char* source);
bool textAppendWhole(char* out, uint32_t capacity, const char* source);

// Fills out from pattern, replacing each "%s" in turn by first, then second
// (a missing argument counts as empty); the result is cut to fit.
uint32_t formatText(char* out, uint32_t capacity, const char* pattern, const char* first, const char* second = 0);

// Appends the number in decimal, cut to fit. Returns the length.
uint32_t textAppendNumber(char* out, uint32_t capacity, uint32_t number);

bool endsWithBackslash(const char* text);

// True when text ends with suffix, letters A to Z compared without case.
bool endsWithNoCase(const char* text, const char* suffix);

// The install folder as {app} and InstallLocation give it: without its
// trailing backslash, except at a drive's root.
void appFolderText(char* out, uint32_t capacity, const char* installFolder);

// Copies text into out with every "{app}" replaced by folder and every "{{"
// by one brace; false (out then unusable) when the result does not fit,
// since a cut value would name another place.
bool expandAppFolder(char* out, uint32_t capacity, const char* text, const char* folder);

#endif
