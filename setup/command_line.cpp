#include "setup/command_line.h"

#include "install/text.h"

namespace {

// Room for the line that remains once the switches are taken out: the
// program's path and a folder of the longest length allowed, with room left.
const uint32_t RemainderBytes = 2048;

bool wordEnds(char c) { return c == 0 || c == ' '; }

const char* skipSpaces(const char* p) {
    while (*p == ' ') ++p;
    return p;
}

// The length of word when the text starts with it as a whole word, else 0.
uint32_t wholeWord(const char* text, const char* word) {
    uint32_t n = 0;
    for (; word[n]; ++n)
        if (text[n] != word[n]) return 0;
    return wordEnds(text[n]) ? n : 0;
}

// Copies count bytes and a terminator; false when they do not fit.
bool copySpan(char* out, uint32_t capacity, const char* from, uint32_t count) {
    if (count >= capacity) return false;
    for (uint32_t i = 0; i < count; ++i) out[i] = from[i];
    out[count] = 0;
    return true;
}

void refuse(CommandLine* out, uint8_t status) {
    if (out->status == CommandLineOk) out->status = status;
}

// The end of the program's path, the first word: up to its closing quote
// when it starts with one, else up to the first space.
const char* programPathEnd(const char* text) {
    const char* p = text;
    if (*p != '"') {
        while (!wordEnds(*p)) ++p;
        return p;
    }
    ++p;
    while (*p && *p != '"') ++p;
    return *p ? p + 1 : p;
}

// "/log=" with its value, quoted or not: gives the length of the word, 0
// when the word is another. The whole word may be quoted too, as programs
// that start others quote an argument with spaces. A value that is empty,
// too long or badly quoted makes the line unusable; the word is taken out
// all the same, so that its text is never searched for "/s".
uint32_t takeLog(const char* word, CommandLine* out) {
    const char* lead = "/log=";
    bool wordQuoted = word[0] == '"';
    const char* p = word + (wordQuoted ? 1 : 0);
    for (uint32_t i = 0; lead[i]; ++i)
        if (p[i] != lead[i]) return 0;
    const char* value = p + 5;
    const char* end = value;
    const char* after;
    bool sound = true;
    if (wordQuoted || *value == '"') {
        if (!wordQuoted) ++value;
        end = value;
        while (*end && *end != '"') ++end;
        sound = *end == '"' && wordEnds(end[1]);
        after = *end ? end + 1 : end;
    } else {
        while (!wordEnds(*end)) ++end;
        after = end;
    }
    while (!wordEnds(*after)) ++after;
    if (!sound || end == value || !copySpan(out->logFile, LogPathBytes, value, uint32_t(end - value)))
        refuse(out, CommandLineBadLog);
    return uint32_t(after - word);
}

// One switch at the text: gives its length, 0 when the word is none.
uint32_t takeSwitch(const char* word, CommandLine* out, bool* quiet) {
    if (uint32_t n = takeLog(word, out)) return n;
    if (uint32_t n = wholeWord(word, "/q")) {
        *quiet = true;
        return n;
    }
    static const char* const helpWords[] = {"/?", "/h", "/help"};
    for (const char* help : helpWords) {
        if (uint32_t n = wholeWord(word, help)) {
            out->help = true;
            return n;
        }
    }
    return 0;
}

// The folder after "/s ": one pair of surrounding quotes goes (launchers
// quote a path with spaces), and so do trailing spaces, which Windows drops
// from a folder's name anyway.
void takeFolder(const char* text, CommandLine* out) {
    uint32_t n = textLength(text);
    while (n != 0 && text[n - 1] == ' ') --n;
    if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        ++text;
        n -= 2;
        while (n != 0 && text[n - 1] == ' ') --n;
    }
    if (n == 0 || !copySpan(out->folder, InstallFolderBytes, text, n)) refuse(out, CommandLineBadFolder);
}

// The old rule. The first character is never looked at, so a line that
// starts with "/s" does not count by that alone.
void readSilentMode(const char* line, CommandLine* out) {
    if (!line[0]) return;
    for (const char* p = line + 1; *p; ++p) {
        if (p[0] != '/' || p[1] != 's') continue;
        out->mode = SilentConfigured;
        if (p[2] == ' ') {
            out->mode = SilentFolder;
            takeFolder(p + 3, out);
        }
        return;
    }
}

}  // namespace

const char CommandLineHelp[] =
    "setup.exe [/s [/q] [/log=FILE] [FOLDER]]\r\n"
    "\r\n"
    "/s\tinstall without the wizard, into the configured folder\r\n"
    "/s FOLDER\tinstall without the wizard, into FOLDER (quotes allowed)\r\n"
    "/q\twith /s: no window and no message; the exit code says what happened\r\n"
    "/log=FILE\tadd a line for every step to FILE (quotes allowed)\r\n"
    "/?, /h, /help\tshow this text\r\n"
    "\r\n"
    "Exit codes:\r\n"
    "0\tcompleted\r\n"
    "1\tcancelled or declined by the user\r\n"
    "2\tthe package is damaged\r\n"
    "3\ta requirement is not met\r\n"
    "4\tanother copy of this setup is running\r\n"
    "5\ta folder or file could not be created or written\r\n"
    "6\tthe command line or the log file could not be used\r\n"
    "7\tcompleted, but some files were not written";

void parseCommandLine(const char* text, CommandLine* out) {
    out->mode = SilentNone;
    out->status = CommandLineOk;
    out->quiet = false;
    out->help = false;
    out->folder[0] = 0;
    out->logFile[0] = 0;

    const char* programEnd = programPathEnd(text);
    const char* p = programEnd;
    bool silentWord = false, switches = false, quiet = false;
    for (;;) {
        p = skipSpaces(p);
        if (uint32_t n = takeSwitch(p, out, &quiet)) {
            switches = true;
            p += n;
        } else if (!silentWord && (n = wholeWord(p, "/s")) != 0) {
            silentWord = true;
            p += n;
        } else {
            break;
        }
    }
    if (!switches) {
        readSilentMode(text, out);
        return;
    }
    // What remains: the program's path, "/s" if it was among the switches,
    // and the rest of the line from the first word that is no switch.
    char remainder[RemainderBytes];
    bool fits = copySpan(remainder, sizeof remainder, text, uint32_t(programEnd - text));
    if (silentWord) fits = fits && textAppendWhole(remainder, sizeof remainder, " /s");
    if (*p)
        fits = fits && textAppendWhole(remainder, sizeof remainder, " ") &&
               textAppendWhole(remainder, sizeof remainder, p);
    if (!fits) {
        refuse(out, CommandLineBadFolder);
        return;
    }
    readSilentMode(remainder, out);
    out->quiet = quiet && out->mode != SilentNone;
}
