/*
 * Builds zero-terminated texts in the caller's buffers, either cutting them to fit or reporting
 * that they did not. Copying and number writing both end in textAppend, which looks for the end of
 * the text already there, so out must hold a terminated text before anything is appended.
 * formatText and expandAppFolder instead fill out from its start in one pass.
 */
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

// The uncut length is added up first, because textAppend changes out.
bool textAppendWhole(char* out, uint32_t capacity, const char* source) {
    uint32_t whole = textLength(out) + textLength(source);
    return textAppend(out, capacity, source) == whole;
}

uint32_t formatText(char* out, uint32_t capacity, const char* pattern, const char* first, const char* second) {
    if (capacity == 0) return 0;
    const char* arguments[2] = {first, second};
    int next = 0;
    uint32_t n = 0;
    while (*pattern != 0 && n + 1 < capacity) {
        if (pattern[0] == '%' && pattern[1] == 's') {
            // A null argument or a third "%s" writes nothing, and an inserted value is not itself
            // searched for "%s".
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

uint32_t textAppendNumber(char* out, uint32_t capacity, uint32_t number) {
    // Room for the ten digits of 4294967295 and the zero. Filled from the back: 407 puts 7, 0 and
    // 4 at indexes 9, 8 and 7, and the text starts at digits + 7.
    char digits[11];
    uint32_t n = sizeof digits - 1;
    digits[n] = 0;
    do {
        digits[--n] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return textAppend(out, capacity, digits + n);
}

bool endsWithBackslash(const char* text) {
    uint32_t n = textLength(text);
    return n != 0 && text[n - 1] == '\\';
}

static char lowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithNoCase(const char* text, const char* suffix) {
    uint32_t n = textLength(text);
    uint32_t m = textLength(suffix);
    // Keeps n - m below from wrapping round.
    if (m > n) return false;
    for (uint32_t i = 0; i < m; ++i) {
        if (lowerLetter(text[n - m + i]) != lowerLetter(suffix[i])) return false;
    }
    return true;
}

void appFolderText(char* out, uint32_t capacity, const char* installFolder) {
    uint32_t n = textCopy(out, capacity, installFolder);
    // "C:\" keeps its backslash: "C:" alone names the drive's current folder.
    bool driveRoot = n == 3 && out[1] == ':';
    // A lone "\" stays too, and only one trailing backslash is taken off.
    if (n > 1 && out[n - 1] == '\\' && !driveRoot) out[n - 1] = 0;
}

bool expandAppFolder(char* out, uint32_t capacity, const char* text, const char* folder) {
    static const char Mark[] = "{app}";
    uint32_t n = 0;
    for (const char* p = text; *p != 0;) {
        const char* piece = p;
        uint32_t pieceLength = 1;
        uint32_t skip = 1;
        if (p[0] == '{' && p[1] == '{') {
            skip = 2;  // "{{" writes one brace
        } else if (p[0] == '{') {
            uint32_t i = 0;
            while (Mark[i] != 0 && p[i] == Mark[i]) ++i;
            // A brace that does not open exactly "{app}", as in "{App}", is copied as it stands.
            if (Mark[i] == 0) {
                piece = folder;
                pieceLength = textLength(folder);
                skip = sizeof Mark - 1;
            }
        }
        // Keeps room for the zero: "{app}\x.exe" with folder "C:\Apps" makes 13 characters and
        // needs a capacity of 14.
        if (n + pieceLength >= capacity) return false;
        for (uint32_t i = 0; i < pieceLength; ++i) out[n++] = piece[i];
        p += skip;
    }
    if (capacity == 0) return false;
    out[n] = 0;
    return true;
}
