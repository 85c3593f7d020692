#include "install/text.h"

uint32_t textLength(const char* text) {
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

uint32_t textAppend(char* out, uint32_t capacity, const char* source) {
    if (capacity == 0) return 0;
    uint32_t n = textLength(out);
    while (n + 1 < capacity && *source != 0) out[n++] = *source++;
    out[n] = 0;
    return n;
}

uint32_t textCopy(char* out, uint32_t capacity, const char* source) {
    if (capacity == 0) return 0;
    out[0] = 0;
    return textAppend(out, capacity, source);
}

bool textCopyWhole(char* out, uint32_t capacity, const char* source) {
    return textCopy(out, capacity, source) == textLength(source);
}

bool textAppendWhole(char* out, uint32_t capacity, const char* source) {
    uint32_t whole = textLength(out) + textLength(source);
    return textAppend(out, capacity, source) == whole;
}

uint32_t formatText(char* out, uint32_t capacity, const char* pattern,
                    const char* first, const char* second) {
    if (capacity == 0) return 0;
    const char* arguments[2] = {first, second};
    int next = 0;
    uint32_t n = 0;
    while (*pattern != 0 && n + 1 < capacity) {
        if (pattern[0] == '%' && pattern[1] == 's') {
            const char* value = next < 2 ? arguments[next] : 0;
            ++next;
            pattern += 2;
            if (value == 0) continue;
            while (*value != 0 && n + 1 < capacity) out[n++] = *value++;
        } else {
            out[n++] = *pattern++;
        }
    }
    out[n] = 0;
    return n;
}

bool endsWithBackslash(const char* text) {
    uint32_t n = textLength(text);
    return n != 0 && text[n - 1] == '\\';
}

static char lowerLetter(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsWithNoCase(const char* text, const char* suffix) {
    uint32_t n = textLength(text);
    uint32_t m = textLength(suffix);
    if (m > n) return false;
    for (uint32_t i = 0; i < m; ++i) {
        if (lowerLetter(text[n - m + i]) != lowerLetter(suffix[i])) return false;
    }
    return true;
}
