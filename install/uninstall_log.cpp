/*
 * Builds the uninstall log as a run of bytes behind the template in one growing image. Log items
 * go through logAppend, which counts the log's length and drops whatever comes once the log is
 * sealed. Lists carry no counts and end at a zero byte, so callers must keep the log's order;
 * phase records the open list for closeLog alone, and the other functions do not check it.
 */
#include "install/uninstall_log.h"

#include "install/text.h"

static void logAppend(UninstallLog* log, const void* bytes, uint32_t count) {
    if (log->sealed) return;
    // Memory that runs out leaves the image lost, which the writing of
    // "Uninstall.exe" treats as a write that failed.
    storeAppend(&log->image, bytes, count);
    log->length += count;
}

// The terminating zero goes in too, so an empty text is one zero byte, the same as logZero writes.
static void logText(UninstallLog* log, const char* text) { logAppend(log, text, textLength(text) + 1); }

static void logZero(UninstallLog* log) {
    static const uint8_t zero = 0;
    logAppend(log, &zero, 1);
}

void startLog(UninstallLog* log, const PackageAccess* memory, const uint8_t* templateBytes, uint32_t templateLength,
              const char* productName, const char* installFolder) {
    storeStart(&log->image, memory);
    // Bypasses logAppend so that length counts log bytes only.
    storeAppend(&log->image, templateBytes, templateLength);
    log->templateLength = templateLength;
    log->length = 0;
    log->phase = LogFiles;
    log->sealed = false;
    logText(log, productName);
    logText(log, installFolder);
}

void logFile(UninstallLog* log, const char* relativePath) { logText(log, relativePath); }

void logGroup(UninstallLog* log, const char* groupPath) {
    logZero(log);
    logText(log, groupPath);
    log->phase = LogShortcuts;
}

void logShortcut(UninstallLog* log, const char* linkPath) { logText(log, linkPath); }

void logShortcutsEnd(UninstallLog* log) {
    logZero(log);
    log->phase = LogRegistry;
}

void logRegistryKey(UninstallLog* log, uint8_t flag, uint32_t hive, const char* subkey) {
    // The hive goes lowest byte first: 0x80000002 becomes 02 00 00 80. One logRegistryValue call
    // must follow to complete the record.
    uint8_t head[5] = {flag, static_cast<uint8_t>(hive), static_cast<uint8_t>(hive >> 8),
                       static_cast<uint8_t>(hive >> 16), static_cast<uint8_t>(hive >> 24)};
    logAppend(log, head, 5);
    logText(log, subkey);
}

void logRegistryValue(UninstallLog* log, const char* valueName) {
    if (valueName == 0) {
        // The mark has no zero after it; an empty name is a lone zero byte instead.
        static const uint8_t mark = DefaultValueMark;
        logAppend(log, &mark, 1);
    } else {
        logText(log, valueName);
    }
}

void logUninstallKey(UninstallLog* log, uint32_t hive, const char* uninstallKey) {
    logRegistryKey(log, KeyCreated, hive, uninstallKey);
    logRegistryValue(log, "");
    logZero(log);
    log->phase = LogEnded;
}

void logExtension(UninstallLog* log, const char* uninstallKey, uint8_t settings) {
    uint32_t key = uninstallKey ? textLength(uninstallKey) + 1 : 0;
    // A field is a tag byte, a two-byte size and its data. The key "Demo" takes 5 bytes with its
    // zero, so fields is 8, or 12 with settings; the five bytes of head are not counted.
    uint32_t fields = (key ? 3 + key : 0) + (settings ? 4 : 0);
    if (fields == 0) return;
    uint8_t head[5] = {LogExtensionVersion, static_cast<uint8_t>(fields), static_cast<uint8_t>(fields >> 8),
                       static_cast<uint8_t>(fields >> 16), static_cast<uint8_t>(fields >> 24)};
    logAppend(log, head, sizeof head);
    if (key) {
        uint8_t field[3] = {LogFieldUninstallKey, static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8)};
        logAppend(log, field, sizeof field);
        logText(log, uninstallKey);
    }
    if (settings) {
        uint8_t field[4] = {LogFieldSettings, 1, 0, settings};
        logAppend(log, field, sizeof field);
    }
}

void closeLog(UninstallLog* log) {
    switch (log->phase) {
    // From here four zero bytes go in: the files' end, an empty group, the shortcuts' end and the
    // registry's end.
    case LogFiles:
        logGroup(log, "");
        // fall through
    case LogShortcuts:
        logShortcutsEnd(log);
        // fall through
    case LogRegistry:
        logZero(log);
        log->phase = LogEnded;
        break;
    case LogEnded: break;
    }
}
