/*
 * Fills fixed buffers byte by byte, keeping the last byte for the terminator; copying is appending
 * to an emptied buffer.
 */
#include "setup/text.h"

uint32_t textLength(const char* text)
{
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

bool appendText(char* out, uint32_t capacity, const char* text)
{
    if (capacity == 0)
        return false;
    uint32_t at = 0;
    // Stops at the last byte even when out holds no terminator.
    while (at < capacity - 1 && out[at])
        ++at;
    while (*text && at < capacity - 1)
        out[at++] = *text++;
    out[at] = 0;
    // Anything left in text was cut: appending "cd" to "ab" in 4 bytes gives "abc" and false.
    return *text == 0;
}

bool copyText(char* out, uint32_t capacity, const char* text)
{
    if (capacity == 0)
        return false;
    out[0] = 0;
    return appendText(out, capacity, text);
}

bool formatText(char* out, uint32_t capacity, const char* pattern, const char* arg)
{
    if (capacity == 0)
        return false;
    uint32_t at = 0;
    bool whole = true;
    for (const char* p = pattern; *p; ++p) {
        const char* piece = p;
        uint32_t length = 1;
        if (p[0] == '%' && p[1] == 's') {
            piece = arg;
            length = textLength(arg);
            ++p;
        }
        for (uint32_t i = 0; i < length; ++i) {
            // The break leaves only this piece; at stays put, so later non-empty pieces stop here
            // too.
            if (at == capacity - 1) {
                whole = false;
                break;
            }
            out[at++] = piece[i];
        }
    }
    out[at] = 0;
    return whole;
}
