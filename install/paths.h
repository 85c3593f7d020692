// Path texts of the installation: the file name shown while a file is
// written, and the name of a shortcut's link file.
#ifndef SOLOSETUP_INSTALL_PATHS_H
#define SOLOSETUP_INSTALL_PATHS_H

#include <stdint.h>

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
bool isDosProgram(const uint8_t* head, uint32_t headCount,
                  const uint8_t* signature, uint32_t signatureCount);

// True when a shortcut to target needs the DOS kind of link: a ".com"
// program always, a ".exe" one only when dosProgram says so. Targets of four
// characters or fewer are never examined.
bool needsPifLink(const char* target, bool dosProgram);
bool isExeTarget(const char* target);

// The link file's name: the target's file name without its extension,
// followed by ".pif" or ".lnk". Cut to fit out.
void linkName(char* out, uint32_t capacity, const char* target, bool pif);

#endif
