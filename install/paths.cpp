/*
 * Decides whether an install folder leaves room for the longest path below it, shortens a path for
 * display, and picks a shortcut's kind and name from its target. The figure from
 * longestNameBelowFolder is meant for both installFolderFits and folderTooLongText, so that check
 * and message rest on the same limit. needsPifLink reads no file: its caller passes in whether the
 * target is a DOS program.
 */
#include "install/paths.h"

#include "install/text.h"
#include "package/codes.h"
#include "package/plan.h"

const char PartNameEnding[] = ".part";

// Starts from the uninstaller's name, so a plan without files still gives a usable length. The
// walk ends at the first entry that cannot be read, whatever the reason.
uint32_t longestNameBelowFolder(uint8_t* plan, uint8_t* end) {
    uint32_t longest = textLength(UninstallerFileName);
    uint32_t ending = textLength(PartNameEnding);
    PlanCursor cursor = {plan, end};
    FileEntry entry;
    while (readFileEntry(&cursor, &entry) == PackageOk) {
        uint32_t length = textLength(entry.relativePath) + ending;
        if (length > longest) longest = length;
    }
    return longest;
}

// Characters the folder takes in a path below it, its backslash included.
static uint32_t folderPart(const char* folder) { return textLength(folder) + (endsWithBackslash(folder) ? 0 : 1); }

bool installFolderFits(const char* folder, uint32_t longestName) {
    // The first test keeps the subtraction from wrapping to a huge room when the name alone is
    // over the limit.
    return longestName <= PathLimit && folderPart(folder) <= PathLimit - longestName;
}

void folderTooLongText(char* out, uint32_t capacity, const char* folder, uint32_t longestName) {
    // The most characters of a folder written without its ending backslash.
    uint32_t room = longestName < PathLimit ? PathLimit - longestName - 1 : 0;
    char digits[12] = "";
    textAppendNumber(digits, sizeof digits, room);
    formatText(out, capacity,
               "The install folder is too long:\r\n%s\r\n\r\nEvery path of this installation must fit "
               "in 259 characters, so its folder can have at most %s characters.",
               folder, digits);
}

// Works in place and only ever shortens. A text without a backslash at a fitting place stays
// whole, even beyond the limit.
void shortenDisplayText(char* text) {
    const uint32_t limit = 80;
    uint32_t length = textLength(text);
    if (length <= limit) return;
    // For a network path the search starts behind the two leading backslashes, so the server name
    // is kept.
    uint32_t from = (text[0] == '\\' && text[1] == '\\') ? 3 : 1;
    uint32_t head = from;
    while (head < length && text[head] != '\\') ++head;
    if (head >= length) return;
    // Tail: the first backslash from which the rest keeps the total within
    // the limit (head part, " ...", tail).
    uint32_t tail = length - (limit - 5) + head;
    while (tail < length && text[tail] != '\\') ++tail;
    // With 100 characters and head at 2, the search starts at 27: 7 characters in front and 73
    // behind make 80.
    if (tail >= length) return;
    static const char dots[] = " ...";
    for (uint32_t i = 0; i < 4; ++i) text[head + 1 + i] = dots[i];
    uint32_t to = head + 5;
    // The tail starts behind the dots, so moving it forward down is safe.
    for (uint32_t i = tail; i <= length; ++i) text[to++] = text[i];
}

// Meeting a backslash first means the dot belongs to a folder: "C:\v1.2\run" gives 11, its whole
// length.
uint32_t extensionStart(const char* target) {
    uint32_t length = textLength(target);
    for (uint32_t i = length; i-- > 1;) {
        if (target[i] == '\\') return length;
        if (target[i] == '.') return i;
    }
    return length;
}

bool isDosProgram(const uint8_t* head, uint32_t headCount, const uint8_t* signature, uint32_t signatureCount) {
    if (headCount < 2) return false;
    if (head[0] == 'Z' && head[1] == 'M') return true;
    if (head[0] != 'M' || head[1] != 'Z') return false;
    // Any signature other than PE, or one too short to tell, counts as a DOS program.
    return signatureCount < 2 || signature[0] != 'P' || signature[1] != 'E';
}

bool isExeTarget(const char* target) { return textLength(target) > 4 && endsWithNoCase(target, ".exe"); }

bool needsPifLink(const char* target, bool dosProgram) {
    if (textLength(target) <= 4) return false;
    if (endsWithNoCase(target, ".com")) return true;
    return endsWithNoCase(target, ".exe") && dosProgram;
}

// "C:\Tools\edit.com" with pif set gives "edit.pif".
void linkName(char* out, uint32_t capacity, const char* target, bool pif) {
    uint32_t end = extensionStart(target);
    uint32_t start = end;
    while (start > 0 && target[start - 1] != '\\') --start;
    uint32_t n = 0;
    if (capacity == 0) return;
    for (uint32_t i = start; i < end && n + 1 < capacity; ++i) out[n++] = target[i];
    out[n] = 0;
    textAppend(out, capacity, pif ? ".pif" : ".lnk");
}
