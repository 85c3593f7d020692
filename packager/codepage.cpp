#include "packager/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>

namespace {

// iconv's names of the ANSI code pages; all single-byte, so that a
// backslash in a path is always a backslash.
std::string iconvName(const std::string& codePage) { return "CP" + codePage.substr(codePage.find('-') + 1); }

// Opening a conversion reads the system's tables, which costs far more
// than converting one short text, and a project converts every file's
// name: each direction is opened once per thread and kept.
struct Converter {
    iconv_t handle;
    Converter(const std::string& to, const std::string& from) {
        struct Open {
            std::map<std::string, iconv_t> handles;
            ~Open() {
                for (auto& h : handles)
                    if (h.second != reinterpret_cast<iconv_t>(-1)) iconv_close(h.second);
            }
        };
        thread_local Open open;
        auto it = open.handles.find(to + "<" + from);
        if (it == open.handles.end())
            it = open.handles.emplace(to + "<" + from, iconv_open(to.c_str(), from.c_str())).first;
        handle = it->second;
        // Back to the initial state, whatever the last use left.
        if (handle != reinterpret_cast<iconv_t>(-1)) iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
};

std::string normaliseLineBreaks(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += "\r\n";
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (s[i] == '\n') {
            out += "\r\n";
        } else {
            out += s[i];
        }
    }
    return out;
}

// The character at the start of s, for messages.
std::string firstCharacter(const char* s, size_t left) {
    size_t n = 1;
    unsigned char c = static_cast<unsigned char>(*s);
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    n = std::min(n, left);
    char code[16];
    unsigned value = n == 1 ? c : c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) value = (value << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    std::snprintf(code, sizeof code, "U+%04X", value);
    return "\"" + std::string(s, n) + "\" (" + code + ")";
}

// Offset of the first byte that is not valid UTF-8, or npos.
size_t invalidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return i;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return i;
        i += n;
    }
    return std::string::npos;
}

}  // namespace

const std::vector<std::string>& knownCodePages() {
    static const std::vector<std::string> pages = {
        "windows-874",  "windows-1250", "windows-1251", "windows-1252", "windows-1253",
        "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258",
    };
    return pages;
}

bool toCodePage(const std::string& utf8, const std::string& codePage, std::string& out, std::string& error) {
    out.clear();
    const auto& pages = knownCodePages();
    if (std::find(pages.begin(), pages.end(), codePage) == pages.end()) {
        error = "unknown code page \"" + codePage + "\"";
        return false;
    }
    Converter c(iconvName(codePage), "UTF-8");
    if (c.handle == reinterpret_cast<iconv_t>(-1)) {
        error = "this system cannot convert to " + codePage;
        return false;
    }
    size_t bad = invalidUtf8(utf8);
    if (bad != std::string::npos) {
        error = "the text is not UTF-8 (byte " + std::to_string(bad) + ")";
        return false;
    }
    std::string text = normaliseLineBreaks(utf8);
    std::string result(text.size() + 1, '\0');
    char* in = text.data();
    size_t inLeft = text.size();
    char* o = result.data();
    size_t outLeft = result.size();
    if (iconv(c.handle, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
        if (errno == EILSEQ && inLeft != 0) {
            // Invalid UTF-8 is caught by the TOML reader; what is left is a
            // character outside the code page.
            error = "the character " + firstCharacter(in, inLeft) + " cannot be written in " + codePage;
        } else {
            error = "the text cannot be converted to " + codePage;
        }
        return false;
    }
    result.resize(result.size() - outLeft);
    if (result.find('\0') != std::string::npos) {
        error = "the text holds a zero character";
        return false;
    }
    out = result;
    return true;
}

std::string fromCodePage(const std::string& text, const std::string& codePage) {
    Converter c("UTF-8", iconvName(codePage));
    if (c.handle == reinterpret_cast<iconv_t>(-1)) return text;
    std::string copy = text, result(text.size() * 4 + 1, '\0');
    char* in = copy.data();
    size_t inLeft = copy.size();
    char* o = result.data();
    size_t outLeft = result.size();
    while (inLeft != 0 && iconv(c.handle, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
        // A byte the code page leaves undefined: show it as '?' and go on.
        if (outLeft == 0) break;
        *o++ = '?';
        --outLeft;
        ++in;
        --inLeft;
    }
    result.resize(result.size() - outLeft);
    return result;
}
