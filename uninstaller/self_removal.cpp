/*
 * Picks the way the uninstaller's file goes and builds the command for the logon case. The text
 * passes through a small bounded writer whose ok flag, once cleared, stays cleared, so one check
 * at the end covers every piece.
 */
#include "uninstaller/self_removal.h"

#include "install/log_marks.h"
#include "package/codes.h"

const char RunOnceKey[] = SOLOSETUP_CURRENT_VERSION_KEY "\\RunOnce";

// The per-user bit decides first, whatever the platform.
SelfRemoval selfRemovalFor(uint8_t logSettings, bool ntPlatform) {
    if (logSettings & LogSettingPerUser) return RemoveAtNextLogon;
    return ntPlatform ? RemoveAtRestart : RemoveByWininit;
}

namespace {

struct Out {
    char* at;
    char* end;  // the last byte, kept for the terminator
    bool ok;

    void put(const char* text) {
        for (; *text; ++text) {
            if (at == end) {
                ok = false;
                return;
            }
            *at++ = *text;
        }
    }
    void plain(const char* text) {
        // A bad character only clears ok; copying goes on, still bounded by put.
        for (const char* p = text; *p; ++p)
            if (*p == '%' || *p == '"') ok = false;
        put(text);
    }
    void path(const char* text) {
        put("\"");
        plain(text);
        put("\"");
    }
};

}  // namespace

bool runOnceCommand(char* out, uint32_t capacity, const char* systemFolder, const char* file, const char* folder) {
    // With zero, capacity - 1 would wrap and the terminator would have no byte.
    if (capacity == 0) return false;
    Out o = {out, out + capacity - 1, true};
    uint32_t length = 0;
    while (systemFolder[length]) ++length;
    // The command processor by its full path: a bare name would be looked
    // for along the search path first.
    o.put("\"");
    o.plain(systemFolder);
    if (length == 0 || systemFolder[length - 1] != '\\') o.put("\\");
    o.put("cmd.exe\" /c del /f /q ");
    o.path(file);
    if (folder) {
        o.put(" & rd ");
        o.path(folder);
    }
    *o.at = 0;
    // A cut command could name a different path, so failure leaves an empty text.
    if (!o.ok) out[0] = 0;
    return o.ok;
}
