// Building the install folder from the base-folder codes over a fake
// machine, and the rule that tells an absolute folder from one that depends
// on the current folder or drive.
#include "setup/install_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct FakeMachine {
    std::map<std::string, std::string> folders;  // "" means: cannot be had

    static bool give(void* c, const std::string& key, char* out, uint32_t capacity) {
        auto& folders = static_cast<FakeMachine*>(c)->folders;
        auto it = folders.find(key);
        if (it == folders.end() || it->second.size() >= capacity) return false;
        snprintf(out, capacity, "%s", it->second.c_str());
        return true;
    }

    FolderSource source() {
        FolderSource s;
        s.context = this;
        s.windowsFolder = [](void* c, char* o, uint32_t n) { return give(c, "windows", o, n); };
        s.systemFolder = [](void* c, char* o, uint32_t n) { return give(c, "system", o, n); };
        s.currentVersionValue = [](void* c, const char* name, char* o, uint32_t n) { return give(c, name, o, n); };
        s.environment = [](void* c, const char* name, char* o, uint32_t n) {
            return give(c, std::string("%") + name, o, n);
        };
        s.shellFolder = [](void* c, int32_t f, char* o, uint32_t n) {
            return give(c, "shell" + std::to_string(f), o, n);
        };
        s.currentFolder = [](void* c, char* o, uint32_t n) { return give(c, "current", o, n); };
        return s;
    }
};

TEST(InstallFolder, BaseCodes) {
    FakeMachine m;
    m.folders = {
        {"windows", "C:\\Windows"},
        {"system", "C:\\Windows\\system32"},
        {"ProgramFilesDir", "C:\\Program Files (x86)"},
        {"CommonFilesDir", "C:\\Program Files (x86)\\Common Files"},
        {"%UserProfile", "C:\\Users\\ann"},
        {"%AppData", "C:\\Users\\ann\\AppData\\Roaming"},
        {"shell5", "C:\\Users\\ann\\Documents"},
        {"shell16", "C:\\Users\\ann\\Desktop"},
        {"current", "D:\\"},
        {"shell28", "C:\\Users\\ann\\AppData\\Local"},
    };
    FolderSource s = m.source();
    struct {
        uint8_t code;
        const char* folder;
    } cases[] = {
        {1, "C:\\Tools\\Viewer"},
        {2, "C:\\Program Files (x86)\\Tools\\Viewer"},
        {3, "C:\\Program Files (x86)\\Common Files\\Tools\\Viewer"},
        {4, "C:\\Windows\\Tools\\Viewer"},
        {5, "C:\\Windows\\system32\\Tools\\Viewer"},
        {6, "C:\\Users\\ann\\Tools\\Viewer"},
        {7, "C:\\Users\\ann\\AppData\\Roaming\\Tools\\Viewer"},
        {8, "C:\\Users\\ann\\Documents\\Tools\\Viewer"},
        {9, "C:\\Users\\ann\\Desktop\\Tools\\Viewer"},
        {10, "D:\\\\Tools\\Viewer"},  // a root already ends with a backslash: two in a row
        {0, "\\Tools\\Viewer"},
        {11, "\\Tools\\Viewer"},
        {12, "C:\\Users\\ann\\AppData\\Local\\Programs\\Tools\\Viewer"},
        {255, "\\Tools\\Viewer"},
    };
    for (auto& c : cases) {
        char out[1024];
        EXPECT_TRUE(buildInstallFolder(c.code, "Tools\\Viewer", &s, out, sizeof out));
        EXPECT_STREQ(out, c.folder) << int(c.code);
    }
}

TEST(InstallFolder, MissingBaseAndLimits) {
    FakeMachine m;  // nothing can be had
    FolderSource s = m.source();
    char out[1024];
    for (uint8_t code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}) {
        EXPECT_TRUE(buildInstallFolder(code, "App", &s, out, sizeof out));
        EXPECT_STREQ(out, "\\App") << int(code);
    }
    // The user's programs folder too must fit in the base's 256 bytes as a
    // whole, "\Programs" included: cut, it would name another folder.
    m.folders["shell28"] = "C:\\" + std::string(240, 'l');
    EXPECT_TRUE(buildInstallFolder(12, "App", &s, out, sizeof out));
    EXPECT_STREQ(out, ("C:\\" + std::string(240, 'l') + "\\Programs\\App").c_str());
    m.folders["shell28"] = "C:\\" + std::string(245, 'l');
    EXPECT_TRUE(buildInstallFolder(12, "App", &s, out, sizeof out));
    EXPECT_STREQ(out, "\\App");
    // A base longer than the 256 bytes it may take is not used.
    m.folders["windows"] = "C:\\" + std::string(300, 'w');
    EXPECT_TRUE(buildInstallFolder(4, "App", &s, out, sizeof out));
    EXPECT_STREQ(out, "\\App");
    // The current folder may take the whole slot; a result that does not fit is cut and said so.
    m.folders["current"] = "C:\\" + std::string(1000, 'c');
    std::string relative(100, 'r');
    out[1023] = 'z';
    EXPECT_FALSE(buildInstallFolder(10, relative.c_str(), &s, out, 1023));
    EXPECT_EQ(strlen(out), 1022u);
    EXPECT_EQ(out[1023], 'z');
    // Code 1 keeps the drive, even of a short Windows folder text.
    m.folders["windows"] = "E:";
    EXPECT_TRUE(buildInstallFolder(1, "App", &s, out, sizeof out));
    EXPECT_STREQ(out, "E:\\App");
}

TEST(InstallFolder, AbsolutePaths) {
    struct {
        const char* path;
        bool absolute;
    } cases[] = {
        {"C:\\Program Files\\App", true},
        {"d:/games", true},
        {"\\\\server\\share\\App", true},
        {"\\App", false},
        {"C:App", false},
        {"App", false},
        {"..\\App", false},
        {"", false},
        {"1:\\App", false},
        {"\"C:\\App\"", false},
    };
    for (auto& c : cases) EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;
}

}  // namespace
