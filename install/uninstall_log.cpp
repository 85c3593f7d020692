#include "install/uninstall_log.h"

#include "install/text.h"

static void logBytes(UninstallLog* log, const void* bytes, uint32_t count) {
    if (log->file == NoFile) return;
    // A failed write is not asked about: the log is advanced by what it
    // holds, and the uninstaller removes whatever the log lists.
    log->platform->writeFile(log->platform->context, log->file, bytes, count);
    log->length += count;
}

static void logText(UninstallLog* log, const char* text) {
    logBytes(log, text, textLength(text) + 1);
}

static void logZero(UninstallLog* log) {
    static const uint8_t zero = 0;
    logBytes(log, &zero, 1);
}

void startLog(UninstallLog* log, const InstallPlatform* platform, FileHandle file,
              uint32_t templateLength, const char* productName, const char* installFolder) {
    log->platform = platform;
    log->file = file;
    log->templateLength = templateLength;
    log->length = 0;
    log->phase = LogFiles;
    logText(log, productName);
    logText(log, installFolder);
}

void logFile(UninstallLog* log, const char* relativePath) {
    logText(log, relativePath);
}

void logGroup(UninstallLog* log, const char* groupPath) {
    logZero(log);
    logText(log, groupPath);
    log->phase = LogShortcuts;
}

void logShortcut(UninstallLog* log, const char* linkPath) {
    logText(log, linkPath);
}

void logShortcutsEnd(UninstallLog* log) {
    logZero(log);
    log->phase = LogRegistry;
}

void logRegistryKey(UninstallLog* log, uint8_t flag, uint32_t hive, const char* subkey) {
    uint8_t head[5] = {flag, static_cast<uint8_t>(hive), static_cast<uint8_t>(hive >> 8),
                       static_cast<uint8_t>(hive >> 16), static_cast<uint8_t>(hive >> 24)};
    logBytes(log, head, 5);
    logText(log, subkey);
}

void logRegistryValue(UninstallLog* log, const char* valueName) {
    if (valueName == 0) {
        static const uint8_t mark = DefaultValueMark;
        logBytes(log, &mark, 1);
    } else {
        logText(log, valueName);
    }
}

void logUninstallKey(UninstallLog* log, const char* uninstallKey) {
    logRegistryKey(log, KeyCreated, 0x80000002u, uninstallKey);
    logRegistryValue(log, "");
    logZero(log);
    log->phase = LogEnded;
}

void logExtension(UninstallLog* log, const char* uninstallKey) {
    uint32_t key = textLength(uninstallKey) + 1;
    uint32_t fields = 3 + key;
    uint8_t head[8] = {LogExtensionVersion,
                       static_cast<uint8_t>(fields), static_cast<uint8_t>(fields >> 8),
                       static_cast<uint8_t>(fields >> 16), static_cast<uint8_t>(fields >> 24),
                       LogFieldUninstallKey, static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8)};
    logBytes(log, head, sizeof head);
    logText(log, uninstallKey);
}

void closeLog(UninstallLog* log) {
    switch (log->phase) {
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
    case LogEnded:
        break;
    }
}
