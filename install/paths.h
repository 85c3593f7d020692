// Path texts of the installation: the file name shown while a file is
// written, and the name of a shortcut's link file.
#ifndef SOLOSETUP_INSTALL_PATHS_H
#define SOLOSETUP_INSTALL_PATHS_H

#include <stdint.h>

enum : uint32_t {
    // The most characters of a path that the system's ANSI file calls take
    // (260 bytes with the terminator); "Uninstall.exe" must start from one.
    PathLimit = 259,
};

// Each file is written beside its target under the target's name with this
// ending, and put in place only once it is whole and checked.
extern const char PartNameEnding[];

// The longest name the installation writes below its install folder:
// "Uninstall.exe", or a file's path with the temporary ending. Reads the file
// table from plan (the plan's start); a table that cannot be read counts
// for what it holds up to there.
uint32_t longestNameBelowFolder(uint8_t* plan, uint8_t* end);

// True when every path of the installation, the folder joined with a name
// of up to longestName characters, stays within PathLimit.
bool installFolderFits(const char* folder, uint32_t longestName);

// The message for a folder that does not fit: the folder, the limit and the
// most characters a folder can have for this installation.
void folderTooLongText(char* out, uint32_t capacity, const char* folder, uint32_t longestName);

// Shortens text in place to at most 80 characters for the status line: the
// drive (or server) part, " ...", and the longest tail that starts at a
// backslash. A text that has no such tail stays whole.
void shortenDisplayText(char* text);

// Index where the file name's extension starts in target (its length when
// the name has none); a dot at index 0 never starts one.
uint32_t extensionStart(const char* target);

// True when the first bytes of a program (head, headCount of them) and the
// two bytes found at the offset its header gives at 0x3C (signature,
// signatureCount of them) show a DOS program rather than a PE image.
bool isDosProgram(const uint8_t* head, uint32_t headCount, const uint8_t* signature, uint32_t signatureCount);

// True when a shortcut to target needs the DOS kind of link: a ".com"
// program always, a ".exe" one only when dosProgram says so. Targets of four
// characters or fewer are never examined.
bool needsPifLink(const char* target, bool dosProgram);
bool isExeTarget(const char* target);

// The link file's name: the target's file name without its extension,
// followed by ".pif" or ".lnk". Cut to fit out.
void linkName(char* out, uint32_t capacity, const char* target, bool pif);

#endif
