// Bounded text operations for fixed buffers. The Windows programs link no
// C library, and every text here must be cut rather than overrun its buffer.
#ifndef SOLOSETUP_SETUP_TEXT_H
#define SOLOSETUP_SETUP_TEXT_H

#include <stdint.h>

uint32_t textLength(const char* text);

// Each writes into out (capacity bytes, terminator included), always ends
// the text, and returns false when it had to cut.
bool copyText(char* out, uint32_t capacity, const char* text);
bool appendText(char* out, uint32_t capacity, const char* text);
// pattern with every "%s" replaced by arg.
bool formatText(char* out, uint32_t capacity, const char* pattern, const char* arg);

#endif
