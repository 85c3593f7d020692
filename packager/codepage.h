// Texts of the project file are UTF-8; the setup program shows single-byte
// ANSI text, so every text is converted to the project's code page.
#ifndef SOLOSETUP_PACKAGER_CODEPAGE_H
#define SOLOSETUP_PACKAGER_CODEPAGE_H

#include <string>
#include <vector>

// The single-byte Windows code pages a project may name, as "windows-1252".
const std::vector<std::string>& knownCodePages();

// Converts UTF-8 text to the code page. Line breaks (LF, CR LF or a lone
// CR) become CR LF. Returns false with the reason in `error` (the first
// character that the code page cannot show, or invalid UTF-8).
bool toCodePage(const std::string& utf8, const std::string& codePage, std::string& out, std::string& error);

// The reverse, for showing a package's texts: bytes of the code page to UTF-8.
std::string fromCodePage(const std::string& text, const std::string& codePage);

#endif
