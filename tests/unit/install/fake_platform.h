// An in-memory stand-in for the Win32 side of the install worker: folders
// and files in maps, a package as a byte array, questions answered from a
// script, the registry as a map of keys. Every operation is recorded so the
// tests can check what the worker did and in which order.
#ifndef SOLOSETUP_TESTS_INSTALL_FAKE_PLATFORM_H
#define SOLOSETUP_TESTS_INSTALL_FAKE_PLATFORM_H

#include "install/platform.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct FakeValue {
    uint32_t type;
    Bytes data;
};

struct FakeMachine {
    std::set<std::string> folders = {"C:", "D:"};
    std::string current = "C:\\";
    std::map<std::string, Bytes> files;
    std::set<std::string> linkFolders;  // shell folders that exist
    std::map<int, std::string> shell = {
        {FolderDesktop, "C:\\Users\\u\\Desktop"},
        {FolderStartMenu, "C:\\Users\\u\\Start Menu"},
        {FolderStartup, "C:\\Users\\u\\Start Menu\\Programs\\Startup"},
        {FolderPrograms, "C:\\Users\\u\\Start Menu\\Programs"},
        {FolderAppData, "C:\\Users\\u\\AppData"},
    };
    std::map<std::string, int> failCreate;  // file path -> failures to come
    std::map<std::string, int> failWrite;   // file path -> failed writes to come
    std::set<std::string> unenterable;      // folders that cannot be made current
    std::map<std::string, int> failMove;    // target path -> failed moves to come (held open)
    // A file another program puts there, once its folder is there, just
    // before a creation of that path (as the worker names it).
    std::string appearAt;
    Bytes appearing;
    Bytes package;
    PackageAccess access = {};
    // What the fake decoder reports, one per decode in order (the template
    // is the first stream of an installation), 4 when none are left.
    std::deque<int32_t> decodeStatuses;
    std::deque<int> answers;  // scripted answers to questions
    std::vector<std::string> questions;
    std::vector<std::string> events;                                   // folders made, shortcuts, values
    std::map<std::string, std::map<std::string, FakeValue>> registry;  // "hive\\subkey" -> values
    std::vector<std::pair<std::string, std::string>> shortcuts;        // target, link
    std::vector<std::string> looks;  // per shortcut: "arguments|icon,index|description", "-" for none
    std::vector<uint32_t> progress;
    std::vector<std::string> shown;
    std::vector<std::string> reports;  // run log lines
    // Every operation that looks a file or folder name up, in order: "new",
    // "replace" (file creations), "move", "folder", "exists" and the full path.
    std::vector<std::string> lookups;
    int holds = 0;
    bool wizard = false;

    // Open files: handle -> (path, position).
    std::map<FileHandle, std::pair<std::string, uint32_t>> open;
    FileHandle nextHandle = 100;
    std::map<RegistryKey, std::string> keys;
    RegistryKey nextKey = 1;

    std::string full(const std::string& path) const;
    InstallPlatform platform();
};

#endif
