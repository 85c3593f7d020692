// A later installation of the same product: versions compared number by
// number, the installed copy's folder, and the removal of what the version
// before made and this one did not, over the fake machine.
#include "install/upgrade.h"
#include "install/worker.h"

#include "fake_platform.h"
#include "package/adler32.h"
#include "template_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Numbers are compared as numbers, so 2.10 is later than 2.9; a missing one counts as 0, and text
// after the last number is passed over. Each pair is also compared the other way round, which must
// give the opposite sign.
TEST(Upgrade, VersionsCompareNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"2.2", "2.1", 1}, {"2.10", "2.9", 1}, {"2", "2.0", 0},     {"2.0.1", "2", 1},      {"1.9.9", "2", -1},
        {"2.1", "", 1},    {"", "", 0},        {"10.0", "9.99", 1}, {"2.1 beta", "2.1", 0}, {"3.0.0.5", "3.0.0.12", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        int order = compareVersions(c.a, c.b);
        // The comparison is held to the sign of its result, not to exactly 1 or -1.
        EXPECT_EQ(order > 0 ? 1 : order < 0 ? -1 : 0, c.order);
        int reverse = compareVersions(c.b, c.a);
        EXPECT_EQ(reverse > 0 ? 1 : reverse < 0 ? -1 : 0, -c.order);
    }
}

// The entry's location wins even where its command names another folder. With no location the
// folder comes from the command, quoted or not, provided the program is Uninstall.exe. A folder
// that is a drive's root keeps its backslash.
TEST(Upgrade, TheInstalledFolderFromTheEntry) {
    struct Case {
        const char* location;
        const char* command;
        const char* folder;
    };  // folder null: none
    const Case cases[] = {
        {"C:\\Apps\\Notes", "\"C:\\Other\\Uninstall.exe\"", "C:\\Apps\\Notes"},
        {"", "\"C:\\Program Files\\Notes\\Uninstall.exe\"", "C:\\Program Files\\Notes"},
        {"", "C:\\Old Style\\Uninstall.exe", "C:\\Old Style"},  // written unquoted before
        {"", "\"D:\\Uninstall.exe\"", "D:\\"},
        {"", "\"C:\\Apps\\remove.exe\"", nullptr},
        {"", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        char out[260];
        bool found = installedFolder(out, sizeof out, c.location, c.command);
        EXPECT_EQ(found, c.folder != nullptr);
        if (c.folder) {
            EXPECT_STREQ(out, c.folder);
        }
    }
    char path[260];
    ASSERT_TRUE(uninstallerPath(path, sizeof path, "\"C:\\A B\\Uninstall.exe\""));
    EXPECT_STREQ(path, "C:\\A B\\Uninstall.exe");
}

// Writes a plan of files (content = path), one desktop shortcut per file
// named in `links`, and HKCU string values "Software\N\<name>".
struct Version {
    std::vector<std::string> files;
    std::vector<std::string> links;
    std::vector<std::string> values;
    // When this is not empty, the shortcuts in links go into this Start Menu group instead of onto
    // the desktop.
    std::string group;
};

void add(Bytes& b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}
void addNumber(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// One fake machine kept over several installations: its files, folders and registry stay as the
// last one left them, while each install() builds its own plan, package and buffers. The log that
// one install() gives is passed to the next as `previous`; without it the next is not told of an
// installed copy.
struct Machine {
    FakeMachine machine;
    Bytes templ = makeTemplate(8088, 1154);
    Bytes manifest = Bytes(1154, 'm');

    Machine() {
        for (const char* f : {"C:\\Users", "C:\\Users\\u", "C:\\Users\\u\\Desktop", "C:\\Users\\u\\Start Menu",
                              "C:\\Users\\u\\Start Menu\\Programs"})
            machine.folders.insert(f);
    }

    // Installs a version into folder, replacing the installed copy whose log
    // is `previous` (empty: none); gives the new log.
    Bytes install(const Version& v, const std::string& folder, const Bytes& previous,
                  InstallOutcome expectedCode = InstallCompleted) {
        // The filler puts the first chunk at offset 4096. It cannot be at 0, because in a plan an
        // offset of 0 stands for an empty file, with no chunk count or checksum after it.
        Bytes package(4096, 0xEE), plan;
        for (const std::string& f : v.files) {
            add(plan, f);
            addNumber(plan, uint32_t(package.size()), 4);
            addNumber(plan, 1, 2);
            Bytes body(f.begin(), f.end());
            addNumber(package, uint32_t(body.size() + 10), 4);
            package.insert(package.end(), body.begin(), body.end());
            addNumber(plan, adler32Update(1, body.data(), uint32_t(body.size())), 4);
        }
        plan.push_back(0);
        add(plan, v.group);
        if (!v.group.empty()) plan.push_back(0);
        for (const std::string& l : v.links) {
            plan.push_back(v.group.empty() ? 'D' : 'P');
            add(plan, l);
        }
        plan.push_back(0);
        for (const std::string& name : v.values) {
            // The name follows the key because kind 1 lacks the bit 0x80, and it is written a
            // second time as the value's data. A hive of 0 ends the list below.
            addNumber(plan, 0x80000001u, 4);
            plan.push_back(1);
            add(plan, "Software\\N");
            add(plan, name);
            add(plan, name);
        }
        addNumber(plan, 0, 4);
        add(plan, "");
        plan.push_back(0);
        plan.push_back(0);

        machine.package = package;
        InstallPlatform platform = machine.platform();
        Bytes stream(6, 0);
        addNumber(stream, uint32_t(templ.size()), 4);
        stream.insert(stream.end(), templ.begin(), templ.end());
        std::vector<char> installFolder(InstallFolderBytes, 0), pathText(PathTextBytes, 0),
            messageText(MessageTextBytes, 0);
        std::strcpy(installFolder.data(), folder.c_str());
        Bytes chunkBuffer(ChunkBufferBytes, 0), outputWindow(OutputWindowBytes, 0);
        // The job holds plain pointers into the local buffers, so these must have their final size
        // before this point and live until runInstall returns.
        InstallJob job = {};
        job.productName = "Prod";
        job.installFolder = installFolder.data();
        job.plan = plan.data();
        job.planEnd = plan.data() + plan.size();
        job.templateStream = stream.data();
        job.templateStreamLength = uint32_t(stream.size());
        job.manifest = manifest.data();
        job.manifestLength = uint32_t(manifest.size());
        job.chunkBuffer = chunkBuffer.data();
        job.outputWindow = outputWindow.data();
        job.pathText = pathText.data();
        job.messageText = messageText.data();
        // A null log means that there is no installed copy to replace.
        job.previousLog = previous.empty() ? nullptr : previous.data();
        job.previousLogLength = uint32_t(previous.size());
        // EXPECT and not ASSERT, which gtest allows only in functions that return void. If no
        // uninstaller was written, at() below throws.
        EXPECT_EQ(runInstall(&job, &platform), expectedCode);
        const Bytes& exe = machine.files.at(folder + "\\Uninstall.exe");
        // The log starts where the template's 8088 bytes end, and the header field at 0x1134 gives
        // its length. The manifest comes after it, so the file's end cannot serve: a log of 62
        // bytes is bytes 8088 to 8149.
        return Bytes(exe.begin() + 8088, exe.begin() + 8088 + get32(exe, 0x1134));
    }

    bool has(const std::string& path) const { return machine.files.count(path) != 0; }
    bool hasFolder(const std::string& path) const { return machine.folders.count(path) != 0; }
    bool hasValue(const std::string& name) const {
        auto it = machine.registry.find("HKCU\\Software\\N");
        return it != machine.registry.end() && it->second.count(name);
    }
};

const std::string Desktop = "C:\\Users\\u\\Desktop\\";

TEST(Upgrade, WhatTheNewVersionNoLongerInstallsGoesAndTheRestStays) {
    Machine m;
    Version one = {{"a.txt", "old\\only.txt", "docs\\x.txt"}, {"old\\only.txt"}, {"Shared", "Old"}, ""};
    Version two = {{"a.txt", "docs\\x.txt", "new.txt"}, {"new.txt"}, {"Shared", "New"}, ""};
    Bytes first = m.install(one, "C:\\Apps\\N", {});
    // Added after the first installation, so that its log does not list this file.
    m.machine.files["C:\\Apps\\N\\old\\mine.txt"] = {'u'};  // the user's own file
    Bytes second = m.install(two, "C:\\Apps\\N", first);

    for (const char* gone : {"C:\\Apps\\N\\old\\only.txt"}) EXPECT_FALSE(m.has(gone)) << gone;
    for (const char* kept : {"C:\\Apps\\N\\a.txt", "C:\\Apps\\N\\docs\\x.txt", "C:\\Apps\\N\\new.txt",
                             "C:\\Apps\\N\\Uninstall.exe", "C:\\Apps\\N\\old\\mine.txt"})
        EXPECT_TRUE(m.has(kept)) << kept;
    EXPECT_TRUE(m.hasFolder("C:\\Apps\\N\\old"));  // it holds the user's file
    EXPECT_FALSE(m.has(Desktop + "only.lnk"));
    EXPECT_TRUE(m.has(Desktop + "new.lnk"));
    EXPECT_FALSE(m.hasValue("Old"));
    EXPECT_TRUE(m.hasValue("Shared"));
    EXPECT_TRUE(m.hasValue("New"));

    // The key the first version made is logged as made by the second too,
    // so that its uninstall takes it.
    std::string log(second.begin(), second.end());
    // The record is the letter C, the hive's four bytes from the lowest up, and the key. The
    // length 5 is given because the literal holds zero bytes; without it the string would end
    // after C and 0x01.
    std::string created = std::string("C\x01\x00\x00\x80", 5) + "Software\\N";
    EXPECT_NE(log.find(created), std::string::npos);
    EXPECT_EQ(log.find(std::string("O\x01\x00\x00\x80", 5)), std::string::npos);
    // Only one uninstall entry, the second's.
    EXPECT_EQ(m.machine.registry.count("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Prod"), 1u);
}

// The first and last names change places, so a search that steps through both lists side by side
// would miss them.
TEST(Upgrade, FilesAreFoundWhateverTheirOrderInTheNewPlan) {
    Machine m;
    Version one = {{"a.txt", "b.txt", "c.txt", "d.txt"}, {}, {}, ""};
    Version two = {{"d.txt", "b.txt", "c.txt", "a.txt"}, {}, {}, ""};
    Bytes first = m.install(one, "C:\\Apps\\N", {});
    m.install(two, "C:\\Apps\\N", first);
    for (const char* kept : {"a.txt", "b.txt", "c.txt", "d.txt"})
        EXPECT_TRUE(m.has(std::string("C:\\Apps\\N\\") + kept)) << kept;
    // A file deleted and then written again would pass the check above, so the recorded events
    // must show no deletion either.
    for (const std::string& e : m.machine.events) EXPECT_EQ(e.find("delete"), std::string::npos) << e;
}

// Both versions have the same names below different folders, so comparing those names alone would
// leave the old files behind. The registry value does not depend on the folder and has to stay.
TEST(Upgrade, ANewFolderLeavesNothingOfTheOldOne) {
    Machine m;
    Version one = {{"a.txt", "sub\\b.txt"}, {"a.txt"}, {"Path"}, "Vendor\\Old"};
    Version two = {{"a.txt", "sub\\b.txt"}, {"a.txt"}, {"Path"}, "Vendor\\New"};
    Bytes first = m.install(one, "C:\\Apps\\One", {});
    m.install(two, "C:\\Apps\\Two", first);

    for (const char* gone : {"C:\\Apps\\One\\a.txt", "C:\\Apps\\One\\sub\\b.txt", "C:\\Apps\\One\\Uninstall.exe"})
        EXPECT_FALSE(m.has(gone)) << gone;
    EXPECT_FALSE(m.hasFolder("C:\\Apps\\One\\sub"));
    EXPECT_FALSE(m.hasFolder("C:\\Apps\\One"));
    EXPECT_TRUE(m.has("C:\\Apps\\Two\\sub\\b.txt"));
    const std::string programs = "C:\\Users\\u\\Start Menu\\Programs\\";
    EXPECT_FALSE(m.has(programs + "Vendor\\Old\\a.lnk"));
    EXPECT_FALSE(m.hasFolder(programs + "Vendor\\Old"));
    EXPECT_TRUE(m.has(programs + "Vendor\\New\\a.lnk"));
    EXPECT_TRUE(m.hasFolder(programs + "Vendor"));  // it still holds the new group
    EXPECT_TRUE(m.hasValue("Path"));
    EXPECT_EQ(m.machine.current, "C:\\Apps\\Two");
}

TEST(Upgrade, AFileTheNewVersionCouldNotWriteKeepsTheOldCopyUntilTheUninstall) {
    Machine m;
    Version one = {{"a.txt", "in-use.dll"}, {}, {}, ""};
    Bytes first = m.install(one, "C:\\Apps\\N", {});
    // An installed file holds its own path as content, so other content tells the old copy from a
    // newly written one.
    m.machine.files["C:\\Apps\\N\\in-use.dll"] = {'v', '1'};
    // In use: the new copy cannot take its place; Ignore completes the
    // installation without it.
    m.machine.failMove["in-use.dll"] = 1;
    m.machine.answers = {AnswerIgnore};
    Bytes second = m.install(one, "C:\\Apps\\N", first, InstallSomeNotWritten);
    ASSERT_EQ(m.machine.questions.size(), 1u);
    // The old copy is not a leftover: the new version names it, and its log
    // lists it, so that the uninstall takes it.
    EXPECT_EQ(m.machine.files.at("C:\\Apps\\N\\in-use.dll"), Bytes({'v', '1'}));
    std::string log(second.begin(), second.end());
    // The ending zero is part of the search, so that a longer name with the same start does not
    // count.
    EXPECT_NE(log.find(std::string("in-use.dll") + '\0'), std::string::npos);
}

// Calls the removal directly, with the whole first log as the old one and its first 4 bytes as the
// new. If those were taken for a log that lists no files, a.txt and b.txt would look like
// leftovers and be deleted.
TEST(Upgrade, WithoutAReadableNewLogNothingIsRemoved) {
    Machine m;
    Version one = {{"a.txt", "b.txt"}, {}, {}, ""};
    Bytes first = m.install(one, "C:\\Apps\\N", {});
    FakeMachine before = m.machine;
    InstallPlatform p = m.machine.platform();
    Bytes cut(first.begin(), first.begin() + 4);  // not even the product name
    removeLeftovers(&p, first.data(), uint32_t(first.size()), cut.data(), uint32_t(cut.size()));
    EXPECT_EQ(m.machine.files, before.files);
}

}  // namespace
