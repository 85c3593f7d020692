/*
 * Judges a folder text by its length, its start and its characters; driveType is asked about the
 * root only when the path is not a network one.
 */
#include "wizard/destination.h"

#include "wizard/controls.h"

namespace {

bool forbidden(char c) { return c == '"' || c == '*' || c == '/' || c == '<' || c == '>' || c == '?' || c == '|'; }

}  // namespace

bool destinationValid(const char* text, DriveTypeQuery driveType, void* context) {
    int n = 0;
    while (n < FolderTextMax && text[n]) ++n;
    if (n < 3) return false;
    bool network = text[0] == '\\' && text[1] == '\\';
    if (!network) {
        if (text[1] != ':' || text[2] != '\\') return false;
        char root[4] = {text[0], ':', '\\', 0};
        if (driveType(root, context) < 2) return false;
    }
    for (int i = n - 1; i >= 0; --i)
        if (forbidden(text[i])) return false;
    return true;
}
