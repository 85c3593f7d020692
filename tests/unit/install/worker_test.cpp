#include "install/worker.h"

#include "install_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>

namespace {

Bytes program(bool pe) {
    Bytes b(0x80, 0);
    b[0] = 'M';
    b[1] = 'Z';
    b[0x3C] = 0x40;
    b[0x40] = pe ? 'P' : 'N';
    b[0x41] = 'E';
    return b;
}

const std::string UninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Prod";
const std::string TakenBack =
    "16 The installation of Prod has ended without a whole uninstaller, so what it installed has been removed.\r\n"
    "Files that replaced older ones stay as the new version.";

Bytes logBytes(std::initializer_list<std::string> texts) {
    Bytes b;
    for (const auto& t : texts) append(b, textBytes(t));
    return b;
}
Bytes registryRecord(char flag, uint32_t hive, const std::string& subkey, const char* name) {
    Bytes b{static_cast<uint8_t>(flag)};
    appendNumber(b, hive, 4);
    append(b, textBytes(subkey));
    if (name) append(b, textBytes(name));
    else b.push_back(0xFF);
    return b;
}
Bytes uninstallRecordAndEnd() {
    Bytes b = registryRecord('C', 0x80000002, UninstallKey.substr(5), "");
    b.push_back(0);
    return b;
}

TEST(InstallWorker, InstallsEverythingThePlanNamesAndCompletesTheUninstaller) {
    Installation r;
    Bytes big1 = pattern(5000, 1), big2 = pattern(3000, 2), readme = pattern(10, 9);
    r.builder.file("a.txt", {});
    r.builder.file("big.bin", {big1, big2});
    r.builder.file("docs\\sub\\readme.txt", {readme});
    r.builder.file("bin\\Tool.exe", {program(true)});
    r.builder.file("old.exe", {program(false)});
    r.builder.endFiles();
    r.builder.group("Vendor\\Tool");
    r.builder.shortcut('D', "bin\\Tool.exe");
    r.builder.shortcut('P', "old.exe");
    r.builder.shortcut('M', "a.txt");
    r.builder.shortcut('S', "docs\\sub\\readme.txt");
    r.builder.shortcut('Q', "Uninstall.exe");
    r.builder.endShortcuts();
    r.builder.value(0x80000001, 0xFF, "Software\\X", "", textBytes("hello"));
    r.builder.value(0x80000001, 0x04, "Software\\X", "Count", {0x78, 0x56, 0x34, 0x12});
    r.builder.value(0x80000002, 0x02, "Software\\Y", "Path", textBytes("%ProgramFiles%\\Y"));
    r.builder.end("Done");
    for (const char* f :
         {"C:\\Users", "C:\\Users\\u", "C:\\Users\\u\\Desktop", "C:\\Users\\u\\Start Menu",
          "C:\\Users\\u\\Start Menu\\Programs", "C:\\Users\\u\\Start Menu\\Programs\\Startup", "C:\\Users\\u\\AppData"})
        r.machine.folders.insert(f);

    EXPECT_EQ(r.run("C:\\Apps\\Tool"), InstallCompleted);
    EXPECT_TRUE(r.machine.questions.empty());
    EXPECT_STREQ(r.folder.data(), "C:\\Apps\\Tool\\");

    // Files, byte for byte.
    Bytes big = big1;
    append(big, big2);
    EXPECT_EQ(r.file("C:\\Apps\\Tool\\a.txt"), Bytes());
    EXPECT_EQ(r.file("C:\\Apps\\Tool\\big.bin"), big);
    EXPECT_EQ(r.file("C:\\Apps\\Tool\\docs\\sub\\readme.txt"), readme);
    EXPECT_EQ(r.file("C:\\Apps\\Tool\\bin\\Tool.exe"), program(true));

    // Shortcuts: folder, link name and kind, full target.
    const std::string group = "C:\\Users\\u\\Start Menu\\Programs\\Vendor\\Tool";
    std::vector<std::pair<std::string, std::string>> shortcuts = {
        {"C:\\Apps\\Tool\\bin\\Tool.exe", "C:\\Users\\u\\Desktop\\Tool.lnk"},
        {"C:\\Apps\\Tool\\old.exe", group + "\\old.pif"},
        {"C:\\Apps\\Tool\\a.txt", "C:\\Users\\u\\Start Menu\\a.lnk"},
        {"C:\\Apps\\Tool\\docs\\sub\\readme.txt", "C:\\Users\\u\\Start Menu\\Programs\\Startup\\readme.lnk"},
        {"C:\\Apps\\Tool\\Uninstall.exe",
         "C:\\Users\\u\\AppData\\Microsoft\\Internet Explorer\\Quick Launch\\Uninstall.lnk"},
    };
    EXPECT_EQ(r.machine.shortcuts, shortcuts);
    EXPECT_TRUE(r.machine.folders.count(group));
    EXPECT_TRUE(r.machine.files.count(group + "\\old.pif"));
    EXPECT_FALSE(r.machine.files.count(shortcuts[4].second));  // no Quick Launch folder

    // Registry: string values count their terminating zero; the uninstall
    // key holds the quoted uninstaller path.
    auto& x = r.machine.registry.at("HKCU\\Software\\X");
    EXPECT_EQ(x.at("(default)").type, 1u);
    EXPECT_EQ(x.at("(default)").data, textBytes("hello"));
    EXPECT_EQ(x.at("Count").type, 4u);
    EXPECT_EQ(x.at("Count").data, Bytes({0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(r.machine.registry.at("HKLM\\Software\\Y").at("Path").type, 2u);
    EXPECT_EQ(r.machine.registry.at("HKLM\\Software\\Y").at("Path").data, textBytes("%ProgramFiles%\\Y"));
    // The entry in the list of installed programs, for a package that names
    // no version: the size is the files' decoded bytes in KiB, rounded up.
    auto& u = r.machine.registry.at(UninstallKey);
    std::map<std::string, FakeValue> entry = {
        {"DisplayName", {1, textBytes("Prod")}},
        {"UninstallString", {1, textBytes("\"C:\\Apps\\Tool\\Uninstall.exe\"")}},
        {"QuietUninstallString", {1, textBytes("\"C:\\Apps\\Tool\\Uninstall.exe\" /s")}},
        {"DisplayIcon", {1, textBytes("C:\\Apps\\Tool\\Uninstall.exe")}},
        {"InstallLocation", {1, textBytes("C:\\Apps\\Tool")}},
        {"EstimatedSize", {4, {(5000 + 3000 + 10 + 0x80 + 0x80 + 1023) / 1024, 0, 0, 0}}},
        {"NoModify", {4, {1, 0, 0, 0}}},
        {"NoRepair", {4, {1, 0, 0, 0}}},
    };
    ASSERT_EQ(u.size(), entry.size());
    for (const auto& [name, value] : entry) {
        EXPECT_EQ(u.at(name).type, value.type) << name;
        EXPECT_EQ(u.at(name).data, value.data) << name;
    }

    // The log: everything, in order, with the folder as it was given.
    Bytes log = logBytes({"Prod", "C:\\Apps\\Tool", "a.txt", "big.bin", "docs\\sub\\readme.txt", "bin\\Tool.exe",
                          "old.exe", "", "Vendor\\Tool"});
    for (const auto& s : shortcuts) append(log, textBytes(s.second));
    log.push_back(0);
    append(log, registryRecord('C', 0x80000001, "Software\\X", nullptr));
    append(log, registryRecord('O', 0x80000001, "Software\\X", "Count"));
    append(log, registryRecord('C', 0x80000002, "Software\\Y", "Path"));
    append(log, uninstallRecordAndEnd());
    EXPECT_EQ(r.uninstallLog("C:\\Apps\\Tool\\Uninstall.exe"), log);

    // "Uninstall.exe": template, log, zeros to a multiple of 8, manifest,
    // zeros to a multiple of 512; the header's time stamp set.
    const Bytes& exe = r.file("C:\\Apps\\Tool\\Uninstall.exe");
    uint32_t m = (8088 + log.size() + 7) / 8 * 8;
    ASSERT_EQ(exe.size(), (m + 1154 + 511) / 512 * 512);
    // Apart from the corrected fields, the template is copied unchanged.
    Bytes unchanged = exe;
    for (uint32_t at : {0xC0u, 0x108u, 0x144u, 0x230u, 0x238u, 0x1134u, 0x1150u, 0x1154u})
        put32(unchanged, at, get32(r.templ, at));
    EXPECT_TRUE(std::equal(r.templ.begin(), r.templ.end(), unchanged.begin()));
    EXPECT_EQ(Bytes(exe.begin() + m, exe.begin() + m + 1154), r.manifest);
    EXPECT_EQ(get32(exe, 0xC0), 0x5F5E1000u);
    EXPECT_EQ(get32(exe, 0x1150), 0x4000 - 0x1000 + m);

    // The run log: one line per step, files with their full paths, sizes
    // and checks.
    std::vector<std::string> reports = {
        "install folder: C:\\Apps\\Tool",
        "file: C:\\Apps\\Tool\\a.txt, 0 bytes",
        "file: C:\\Apps\\Tool\\big.bin, 8000 bytes, check passed",
        "file: C:\\Apps\\Tool\\docs\\sub\\readme.txt, 10 bytes, check passed",
        "file: C:\\Apps\\Tool\\bin\\Tool.exe, 128 bytes, check passed",
        "file: C:\\Apps\\Tool\\old.exe, 128 bytes, check passed",
    };
    for (const auto& s : shortcuts) reports.push_back("shortcut: " + s.second + " to " + s.first);
    for (const char* value : {"HKCU\\Software\\X, (default)", "HKCU\\Software\\X, Count", "HKLM\\Software\\Y, Path"})
        reports.push_back(std::string("registry value: ") + value);
    // The entry only once the uninstaller it names is written whole.
    reports.push_back("file: C:\\Apps\\Tool\\Uninstall.exe, " + std::to_string(exe.size()) + " bytes, the uninstaller");
    reports.push_back("uninstall entry: " + UninstallKey);
    EXPECT_EQ(r.machine.reports, reports);

    // The finishing section and nothing left open.
    EXPECT_STREQ(r.job.finishText, "Done");
    EXPECT_EQ(*r.job.finishingSection, 0x01);
    EXPECT_TRUE(r.machine.open.empty());
    EXPECT_TRUE(r.machine.keys.empty());
    EXPECT_EQ(std::count(r.machine.events.begin(), r.machine.events.end(), "bad close"), 0);
}

TEST(InstallWorker, AnEmptyPlanLogsOnlyTheEndMarkers) {
    Installation r;
    r.filesOnly({});
    EXPECT_EQ(r.run("D:\\"), InstallCompleted);
    Bytes log = logBytes({"Prod", "D:\\", "", "", ""});
    append(log, uninstallRecordAndEnd());
    EXPECT_EQ(r.uninstallLog("D:\\Uninstall.exe"), log);
    EXPECT_EQ(r.machine.registry.at(UninstallKey).at("UninstallString").data, textBytes("\"D:\\Uninstall.exe\""));
}

// An extension record's bytes: version, length, fields.
struct ExtensionBuilder {
    Bytes fields;
    void field(uint8_t id, const Bytes& data) {
        fields.push_back(id);
        appendNumber(fields, data.size(), 2);
        append(fields, data);
    }
    void text(uint8_t id, const std::string& t) { field(id, textBytes(t)); }
    void shortcut(uint16_t index, uint8_t flags, int32_t iconIndex, std::initializer_list<std::string> texts) {
        Bytes d;
        appendNumber(d, index, 2);
        d.push_back(flags);
        appendNumber(d, uint32_t(iconIndex), 4);
        for (const auto& t : texts) append(d, textBytes(t));
        field(FieldShortcut, d);
    }
    Bytes record() const {
        Bytes r{ExtensionVersion};
        appendNumber(r, fields.size(), 4);
        append(r, fields);
        return r;
    }
};

TEST(InstallWorker, TheExtensionRecordNamesTheEntryShortcutsAndFolderValues) {
    Installation r;
    r.builder.file("notes.exe", {program(true)});
    r.builder.file("notes.ico", {pattern(1500, 4)});
    r.builder.endFiles();
    r.builder.group("");
    r.builder.shortcut('D', "notes.exe");
    r.builder.shortcut('M', "notes.exe");
    r.builder.endShortcuts();
    r.builder.value(0x80000001, 0x01, "Software\\N", "Path", textBytes("{app}\\notes.exe"));
    r.builder.value(0x80000000, 0xFF, "CLSID\\{1}", "", textBytes("{app} {{1}}"));
    r.builder.value(0x80000001, 0x01, "Software\\N", "Braces", textBytes("{{app}} {x}"));
    r.builder.end();
    ExtensionBuilder x;
    x.text(FieldAppId, "northwind.notes");
    x.text(FieldVersion, "2.2");
    x.text(FieldPublisher, "Northwind");
    x.text(FieldAboutUrl, "https://example.com/");
    x.text(FieldHelpUrl, "https://example.com/help");
    x.text(FieldUninstallIcon, "notes.ico");
    x.field(FieldExpandedValues, {0, 0, 1, 0});
    x.shortcut(1, ShortcutExpandParameters, 2,
               {"Northwind Notes", "/open \"{app}\\a b.txt\" {{x}", "notes.ico", "Team notes"});
    Bytes record = x.record();
    size_t finishingEnd = r.builder.plan.size() + 1;  // the run code after the restart flag
    r.builder.plan.push_back(0);
    append(r.builder.plan, record);
    for (const char* f : {"C:\\Users", "C:\\Users\\u", "C:\\Users\\u\\Desktop", "C:\\Users\\u\\Start Menu"})
        r.machine.folders.insert(f);
    PackageExtension extension;
    uint8_t* at = r.builder.plan.data() + finishingEnd;
    ASSERT_EQ(readExtension(at, at + record.size(), 2, 3, &extension), PackageOk);
    r.prepare("C:\\Program Files\\Northwind");
    r.job.extension = &extension;
    ASSERT_EQ(runInstall(&r.job, &r.platform), InstallCompleted);

    // One entry under the app id, with everything the project gave.
    const std::string key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\northwind.notes";
    ASSERT_TRUE(r.machine.registry.count(key));
    EXPECT_FALSE(r.machine.registry.count(UninstallKey));
    auto& u = r.machine.registry.at(key);
    std::pair<const char*, const char*> texts[] = {
        {"DisplayName", "Prod"},
        {"DisplayVersion", "2.2"},
        {"Publisher", "Northwind"},
        {"URLInfoAbout", "https://example.com/"},
        {"HelpLink", "https://example.com/help"},
        {"DisplayIcon", "C:\\Program Files\\Northwind\\notes.ico"},
        {"InstallLocation", "C:\\Program Files\\Northwind"},
        {"QuietUninstallString", "\"C:\\Program Files\\Northwind\\Uninstall.exe\" /s"},
    };
    for (const auto& [name, value] : texts) {
        ASSERT_TRUE(u.count(name)) << name;
        EXPECT_EQ(u.at(name).data, textBytes(value)) << name;
    }
    EXPECT_EQ(u.size(), 12u);
    EXPECT_EQ(u.at("EstimatedSize").data, Bytes({2, 0, 0, 0}));

    // {app} and {{ only in the marked values; the unmarked one is verbatim.
    EXPECT_EQ(r.machine.registry.at("HKCU\\Software\\N").at("Path").data,
              textBytes("C:\\Program Files\\Northwind\\notes.exe"));
    EXPECT_EQ(r.machine.registry.at("HIVE0\\CLSID\\{1}").at("(default)").data,
              textBytes("C:\\Program Files\\Northwind {1}}"));
    EXPECT_EQ(r.machine.registry.at("HKCU\\Software\\N").at("Braces").data, textBytes("{{app}} {x}"));

    // The first shortcut as it always was, the second named and dressed.
    std::vector<std::pair<std::string, std::string>> shortcuts = {
        {"C:\\Program Files\\Northwind\\notes.exe", "C:\\Users\\u\\Desktop\\notes.lnk"},
        {"C:\\Program Files\\Northwind\\notes.exe", "C:\\Users\\u\\Start Menu\\Northwind Notes.lnk"},
    };
    EXPECT_EQ(r.machine.shortcuts, shortcuts);
    std::vector<std::string> looks = {
        "-|C:\\Program Files\\Northwind\\notes.exe,0|-",
        "/open \"C:\\Program Files\\Northwind\\a b.txt\" {x}|C:\\Program Files\\Northwind\\notes.ico,2|Team notes",
    };
    EXPECT_EQ(r.machine.looks, looks);

    // The log ends with the uninstall key's record, the records' end and the
    // log's extension, which names that key for the uninstaller.
    Bytes log = r.uninstallLog("C:\\Program Files\\Northwind\\Uninstall.exe");
    Bytes tail = registryRecord('C', 0x80000002, key.substr(5), "");
    tail.push_back(0);
    Bytes field = textBytes(key.substr(5));
    tail.push_back(LogExtensionVersion);
    appendNumber(tail, 3 + field.size(), 4);
    tail.push_back(LogFieldUninstallKey);
    appendNumber(tail, field.size(), 2);
    append(tail, field);
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(Bytes(log.end() - long(tail.size()), log.end()), tail);
}

TEST(InstallWorker, MakesTheFolderChainAndRetriesOnlyTheInstallFolder) {
    Installation r;
    r.filesOnly({});
    r.machine.unenterable.insert("D:\\A\\B");
    r.machine.answers = {AnswerRetry, AnswerCancel};
    EXPECT_EQ(r.run("D:\\A\\B"), InstallNotWritten);
    std::vector<std::string> made = {"folder D:\\A", "folder D:\\A\\B"};
    EXPECT_EQ(r.machine.events, made);
    ASSERT_EQ(r.machine.questions.size(), 2u);
    EXPECT_EQ(r.machine.questions[0], "21 Unable to create the directory:\r\nD:\\A\\B");
    EXPECT_FALSE(r.machine.files.count("D:\\A\\B\\Uninstall.exe"));
    EXPECT_TRUE(r.machine.registry.empty());
}

// A file that cannot be created, in its place or (beside an older file)
// under its temporary name, or that cannot be put in place of the older
// file (held open, say), is asked about. Only a file that is in place is
// logged, and the target keeps what it held before unless the new file
// took its place; no temporary copy is left behind.
TEST(InstallWorker, AFileThatCannotBeCreatedOrPutInPlaceIsAskedAbout) {
    enum Failure { CreateTarget, CreatePart, MoveInPlace };
    struct Case {
        Failure failure;
        int answer;
        int failures;  // of the operation, before Retry makes it work
        InstallOutcome expectedCode;
        bool written;    // the target holds the new file
        bool laterFile;  // the next file was installed
    } cases[] = {
        // Created in place: tried before and after making its folders.
        {CreateTarget, AnswerRetry, 2, InstallCompleted, true, true},
        {CreateTarget, AnswerIgnore, 99, InstallSomeNotWritten, false, true},
        {CreateTarget, AnswerAbort, 99, InstallNotWritten, false, false},
        {CreatePart, AnswerRetry, 1, InstallCompleted, true, true},
        {CreatePart, AnswerIgnore, 99, InstallSomeNotWritten, false, true},
        {CreatePart, AnswerAbort, 99, InstallNotWritten, false, false},
        {MoveInPlace, AnswerRetry, 1, InstallCompleted, true, true},
        {MoveInPlace, AnswerIgnore, 99, InstallSomeNotWritten, false, true},
        {MoveInPlace, AnswerAbort, 99, InstallNotWritten, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failure << " " << c.answer);
        Installation r;
        const Bytes content = pattern(100, 4), old = pattern(30, 7);
        r.builder.file("locked.dat", {content});
        r.builder.file("next.txt", {pattern(10, 5)});
        r.filesOnly({});
        r.machine.folders.insert("C:\\P");
        const bool older = c.failure != CreateTarget;
        if (older) r.machine.files["C:\\P\\locked.dat"] = old;
        if (c.failure == CreateTarget) r.machine.failCreate["locked.dat"] = c.failures;
        if (c.failure == CreatePart) r.machine.failCreate["locked.dat.part"] = c.failures;
        if (c.failure == MoveInPlace) r.machine.failMove["locked.dat"] = c.failures;
        r.machine.answers = {c.answer};
        EXPECT_EQ(r.run("C:\\P"), c.expectedCode);
        ASSERT_EQ(r.machine.questions.size(), 1u);
        EXPECT_EQ(r.machine.questions[0], "18 Error creatig file:\r\nC:\\P\\locked.dat");
        if (c.written || older) {
            EXPECT_EQ(r.file("C:\\P\\locked.dat"), c.written ? content : old);
        } else {
            EXPECT_FALSE(r.machine.files.count("C:\\P\\locked.dat"));
        }
        EXPECT_EQ(r.machine.files.count("C:\\P\\next.txt") == 1, c.laterFile);
        EXPECT_FALSE(r.machine.files.count("C:\\P\\locked.dat.part"));
        // After Abort the uninstaller is still completed, with the lists closed.
        Bytes log = logBytes({"Prod", "C:\\P"});
        if (c.written) append(log, textBytes("locked.dat"));
        if (c.laterFile) append(log, textBytes("next.txt"));
        append(log, logBytes({"", "", ""}));
        bool completed = c.expectedCode != InstallNotWritten;
        if (completed) append(log, uninstallRecordAndEnd());
        else log.push_back(0);
        EXPECT_EQ(r.uninstallLog("C:\\P\\Uninstall.exe"), log);
        EXPECT_EQ(r.machine.registry.count(UninstallKey) == 1, completed);
        if (completed) {
            EXPECT_EQ(r.machine.reports[1], c.written ? "file: C:\\P\\locked.dat, 100 bytes, check passed"
                                                      : "file: C:\\P\\locked.dat, not written, check passed");
        }
        EXPECT_TRUE(r.machine.open.empty());
        EXPECT_EQ(std::count(r.machine.events.begin(), r.machine.events.end(), "folder C:\\P"), 0);
        for (const std::string& e : r.machine.events) EXPECT_EQ(e.find(" of an open file"), std::string::npos) << e;
    }
}

// A first installation looks each file's name up once: it is created in
// its place, with no question of what was there and nothing to put in
// place later; a folder is made when its first file cannot be created.
TEST(InstallWorker, EachNewFileIsCreatedInItsPlaceWithOneLookOfItsName) {
    Installation r;
    r.filesOnly({{"a.txt", {pattern(10, 1)}}, {"b.txt", {}}, {"d\\c.txt", {pattern(20, 2)}}, {"d\\e.txt", {}}});
    EXPECT_EQ(r.run("C:\\P"), InstallCompleted);
    std::vector<std::string> lookups = {
        "folder C:\\P",        "replace C:\\P\\Uninstall.exe", "new C:\\P\\a.txt",
        "new C:\\P\\b.txt",    "new C:\\P\\d\\c.txt",          "folder C:\\P\\d",
        "new C:\\P\\d\\c.txt", "new C:\\P\\d\\e.txt",
    };
    EXPECT_EQ(r.machine.lookups, lookups);
    EXPECT_EQ(r.file("C:\\P\\d\\c.txt"), pattern(20, 2));
    EXPECT_EQ(r.file("C:\\P\\b.txt"), Bytes());
    Bytes log = logBytes({"Prod", "C:\\P", "a.txt", "b.txt", "d\\c.txt", "d\\e.txt", "", "", ""});
    append(log, uninstallRecordAndEnd());
    EXPECT_EQ(r.uninstallLog("C:\\P\\Uninstall.exe"), log);
}

// A target whose name a file has, there before the installation or put
// there by another program in a folder this installation made, just before
// the creation, is written beside it under the temporary name and takes its
// place only when whole and checked: No leaves that file as it was, and a
// take-back leaves the new one (the older is gone) while the file written
// in place of none goes.
TEST(InstallWorker, AFileOfTheTargetsNameIsReplacedThroughTheTemporaryName) {
    enum End { Completed, AnsweredNo, TakenBackAtTheEnd };
    struct Case {
        bool appears;
        End end;
        InstallOutcome expectedCode;
    } cases[] = {
        {false, Completed, InstallCompleted},          {true, Completed, InstallCompleted},
        {false, AnsweredNo, InstallDamaged},           {true, AnsweredNo, InstallDamaged},
        {false, TakenBackAtTheEnd, InstallNotWritten}, {true, TakenBackAtTheEnd, InstallNotWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.appears << " " << c.end);
        Installation r;
        const Bytes content = pattern(100, 4), old = pattern(30, 7);
        r.builder.file("new.txt", {pattern(20, 5)});
        r.builder.file("d\\kept.dat", {content}, c.end == AnsweredNo);
        r.filesOnly({});
        if (c.appears) {
            r.machine.appearAt = "d\\kept.dat";
            r.machine.appearing = old;
        } else {
            r.machine.folders.insert({"C:\\P", "C:\\P\\d"});
            r.machine.files["C:\\P\\d\\kept.dat"] = old;
        }
        if (c.end == AnsweredNo) r.machine.answers = {AnswerNo};
        if (c.end == TakenBackAtTheEnd) {
            r.machine.failWrite["Uninstall.exe"] = 99;
            r.machine.answers = {AnswerAbort};
        }
        EXPECT_EQ(r.run("C:\\P"), c.expectedCode);
        EXPECT_EQ(r.file("C:\\P\\d\\kept.dat"), c.end == AnsweredNo ? old : content);
        EXPECT_FALSE(r.machine.files.count("C:\\P\\d\\kept.dat.part"));
        EXPECT_EQ(r.machine.files.count("C:\\P\\new.txt") == 1, c.end != TakenBackAtTheEnd);
        const std::string part = "replace C:\\P\\d\\kept.dat.part",
                          move = "move C:\\P\\d\\kept.dat.part to C:\\P\\d\\kept.dat";
        const auto& l = r.machine.lookups;
        EXPECT_EQ(std::count(l.begin(), l.end(), part), 1);
        EXPECT_EQ(std::count(l.begin(), l.end(), move), c.end == AnsweredNo ? 0 : 1);
        EXPECT_EQ(std::count(l.begin(), l.end(), "replace C:\\P\\new.txt.part"), 0);
        EXPECT_EQ(!r.machine.questions.empty() && r.machine.questions.back() == TakenBack, c.end == TakenBackAtTheEnd);
        // The folder holds the file that stays, so it stays as well.
        EXPECT_TRUE(r.machine.folders.count("C:\\P\\d"));
        EXPECT_TRUE(r.machine.open.empty());
    }
}

// Damage the checksum cannot see must still be asked about: a checksum
// mismatch, a decoding that does not end properly, a short package. The
// question comes once the whole file is written, beside its target: Yes
// puts it in place, No leaves the older file of that name as it was.
TEST(InstallWorker, DamagedDataAsksTheIntegrityQuestionBeforeThePlaceIsTaken) {
    enum Damage { Checksum, DecodeStatus, ShortPackage };
    struct Case {
        Damage damage;
        int answer;
        InstallOutcome expectedCode;
    } cases[] = {
        {Checksum, AnswerYes, InstallCompleted},     {Checksum, AnswerNo, InstallDamaged},
        {DecodeStatus, AnswerYes, InstallCompleted}, {DecodeStatus, AnswerNo, InstallDamaged},
        {ShortPackage, AnswerNo, InstallDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.damage << " " << c.answer);
        Installation r;
        Bytes content = pattern(2000, 6);
        const Bytes old = pattern(40, 2);
        r.builder.file("a\\data.bin", {content}, c.damage == Checksum);
        r.builder.file("next.txt", {});
        r.filesOnly({});
        r.machine.folders.insert({"C:\\P", "C:\\P\\a"});
        r.machine.files["C:\\P\\a\\data.bin"] = old;
        if (c.damage == DecodeStatus) r.machine.decodeStatuses = {DecodeEnd, -4};  // the template, the file
        if (c.damage == ShortPackage) r.package.resize(r.package.size() - 1);
        r.machine.answers = {c.answer};
        static Installation* current;
        static std::string seen;
        current = &r;
        // The question finds the whole file written under its temporary name.
        struct Look {
            static int ask(void* context, const char* text, uint32_t style) {
                auto part = current->machine.files.find("C:\\P\\a\\data.bin.part");
                seen = part == current->machine.files.end() ? "no part"
                                                            : "part of " + std::to_string(part->second.size());
                return current->machine.platform().ask(context, text, style);
            }
        };
        r.prepare("C:\\P");
        r.platform.ask = Look::ask;
        EXPECT_EQ(runInstall(&r.job, &r.platform), c.expectedCode);
        ASSERT_EQ(r.machine.questions.size(), 1u);
        EXPECT_EQ(r.machine.questions[0],
                  "52 C:\\P\\a\\data.bin\r\n\r\nFile integrity check has failed. Do you want to continue?");
        if (c.damage != ShortPackage) {
            EXPECT_EQ(seen, "part of 2000");
        }
        EXPECT_EQ(r.file("C:\\P\\a\\data.bin"), c.answer == AnswerYes ? content : old);
        EXPECT_FALSE(r.machine.files.count("C:\\P\\a\\data.bin.part"));
        EXPECT_EQ(r.machine.files.count("C:\\P\\next.txt") == 1, c.answer == AnswerYes);
        EXPECT_EQ(r.machine.registry.count(UninstallKey) == 1, c.answer == AnswerYes);
        // An early end leaves a complete uninstaller that lists what was
        // made: not the file answered No, which was never put in place.
        if (c.answer == AnswerNo) {
            Bytes log = logBytes({"Prod", "C:\\P", "", "", ""});
            log.push_back(0);
            EXPECT_EQ(r.uninstallLog("C:\\P\\Uninstall.exe"), log);
            EXPECT_EQ(r.file("C:\\P\\Uninstall.exe").size() % 512, 0u);
        }
    }
}

// Written in place of no file, or beside an older one under the temporary
// name: either way what was written before the failure goes unless Retry
// writes the file whole, and an older file stays as it was.
TEST(InstallWorker, AFailedWriteIsAskedAboutAndRetryRewritesTheFile) {
    struct Case {
        int answer;
        bool older;
        InstallOutcome expectedCode;
        bool written;
    } cases[] = {
        {AnswerRetry, false, InstallCompleted, true},
        {AnswerIgnore, false, InstallSomeNotWritten, false},  // the part written before goes
        {AnswerAbort, false, InstallNotWritten, false},
        {AnswerRetry, true, InstallCompleted, true},
        {AnswerIgnore, true, InstallSomeNotWritten, false},
        {AnswerAbort, true, InstallNotWritten, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << " " << c.older);
        Installation r;
        r.machine.wizard = true;
        Bytes one = pattern(700, 1), two = pattern(900, 2);
        const Bytes old = pattern(20, 3);
        r.builder.file("big.bin", {one, two});
        r.filesOnly({});
        if (c.older) {
            r.machine.folders.insert("C:\\P");
            r.machine.files["C:\\P\\big.bin"] = old;
        }
        static FakeMachine* machine;
        static const char* writtenAs;
        machine = &r.machine;
        writtenAs = c.older ? "big.bin.part" : "big.bin";
        r.machine.answers = {c.answer};
        // The first chunk goes in; the write of the second fails once.
        struct Arm {
            static void step(void*, uint32_t position) {
                machine->progress.push_back(position);
                if (machine->progress.size() == 1) machine->failWrite[writtenAs] = 1;
            }
        };
        r.prepare("C:\\P");
        r.platform.showProgress = Arm::step;
        EXPECT_EQ(runInstall(&r.job, &r.platform), c.expectedCode);
        ASSERT_EQ(r.machine.questions.size(), 1u);
        EXPECT_EQ(r.machine.questions[0], "18 Error writing file:\r\nC:\\P\\big.bin");
        Bytes whole = one;
        append(whole, two);
        EXPECT_EQ(r.machine.files.count("C:\\P\\big.bin") == 1, c.written || c.older);
        if (c.written || c.older) {
            EXPECT_EQ(r.file("C:\\P\\big.bin"), c.written ? whole : old);
        }
        EXPECT_FALSE(r.machine.files.count("C:\\P\\big.bin.part"));
        Bytes log = c.written ? logBytes({"Prod", "C:\\P", "big.bin", ""}) : logBytes({"Prod", "C:\\P", ""});
        Bytes written = r.uninstallLog("C:\\P\\Uninstall.exe");
        written.resize(log.size());
        EXPECT_EQ(written, log);
        // Retry starts the bar again from the file's first step.
        if (c.answer == AnswerRetry) {
            EXPECT_EQ(r.machine.progress, std::vector<uint32_t>({50, 50, 100}));
        }
        EXPECT_TRUE(r.machine.open.empty());
    }
}

TEST(InstallWorker, AnUninstallerThatCannotBeCreatedIsAskedAbout) {
    struct Case {
        int answer;
        InstallOutcome expectedCode;
    } cases[] = {
        {AnswerIgnore, InstallSomeNotWritten},
        {AnswerAbort, InstallNotWritten},
    };
    for (const auto& c : cases) {
        Installation r;
        r.builder.file("a.txt", {pattern(5, 1)});
        r.filesOnly({});
        r.machine.failCreate["Uninstall.exe"] = 99;
        r.machine.answers = {c.answer};
        EXPECT_EQ(r.run("C:\\P"), c.expectedCode);
        ASSERT_EQ(r.machine.questions.size(), 1u);
        EXPECT_EQ(r.machine.questions[0], "18 Error creatig file:\r\nC:\\P\\Uninstall.exe");
        EXPECT_FALSE(r.machine.files.count("C:\\P\\Uninstall.exe"));
        EXPECT_EQ(r.machine.files.count("C:\\P\\a.txt") == 1, c.answer == AnswerIgnore);
        // No entry names an uninstaller that is not there.
        EXPECT_FALSE(r.machine.registry.count(UninstallKey));
        EXPECT_TRUE(r.machine.open.empty());
    }
}

// The template travels compressed. One that does not decode to exactly the
// length its lead names, or does not have the layout the completion needs,
// is a damaged setup program: asked about like a damaged file, and nothing
// is written over an uninstaller that may be there.
TEST(InstallWorker, ADamagedTemplateIsAskedAboutAndWritesNoUninstaller) {
    enum Damage { DecodeStatus, LeadTooLong, LeadTooShort, BeyondWindow, NoStream, CutLead, NotAnImage };
    struct Case {
        Damage damage;
        int answer;
        InstallOutcome expectedCode;
    } cases[] = {
        {DecodeStatus, AnswerYes, InstallCompleted}, {DecodeStatus, AnswerNo, InstallDamaged},
        {LeadTooLong, AnswerYes, InstallCompleted},  // the stream ends short of T
        {LeadTooShort, AnswerNo, InstallDamaged},    // the stream goes on past T
        {BeyondWindow, AnswerNo, InstallDamaged},    {NoStream, AnswerYes, InstallCompleted},
        {CutLead, AnswerNo, InstallDamaged},         {NotAnImage, AnswerYes, InstallCompleted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        Installation r;
        r.builder.file("empty.txt", {});  // no chunk: the template is the one stream
        r.filesOnly({});
        const Bytes old = pattern(300, 8);
        r.machine.files["C:\\P\\Uninstall.exe"] = old;
        r.machine.answers = {c.answer};
        r.prepare("C:\\P");
        if (c.damage == DecodeStatus) r.machine.decodeStatuses = {DecodeDataError};
        if (c.damage == NotAnImage) r.templateStream[10] = 'X';
        uint32_t lead = r.templ.size();
        if (c.damage == LeadTooLong) lead += 8;
        if (c.damage == LeadTooShort) lead -= 8;
        if (c.damage == BeyondWindow) lead = OutputWindowBytes + 1;
        put32(r.templateStream, 6, lead);
        if (c.damage == NoStream) r.job.templateStream = nullptr;
        if (c.damage == CutLead) r.job.templateStreamLength = 9;

        EXPECT_EQ(runInstall(&r.job, &r.platform), c.expectedCode);
        ASSERT_EQ(r.machine.questions.size(), 1u);
        EXPECT_EQ(r.machine.questions[0],
                  "52 C:\\P\\Uninstall.exe\r\n\r\nFile integrity check has failed. Do you want to continue?");
        EXPECT_EQ(r.file("C:\\P\\Uninstall.exe"), old);
        EXPECT_EQ(r.machine.files.count("C:\\P\\empty.txt") == 1, c.answer == AnswerYes);
        EXPECT_FALSE(r.machine.registry.count(UninstallKey));
        EXPECT_TRUE(r.machine.open.empty());
    }
}

// A plan that makes one of everything, over a machine that already holds
// some of it: the install folder with an older old.txt and a file of the
// user's, the Programs folder, HKCU\Software and a key with a value of its own.
void planOfEverything(Installation& r) {
    r.builder.file("old.txt", {pattern(20, 1)});
    r.builder.file("docs\\sub\\new.txt", {pattern(30, 2)});
    r.builder.endFiles();
    r.builder.group("Vendor\\Tool");
    r.builder.shortcut('P', "docs\\sub\\new.txt");
    r.builder.endShortcuts();
    r.builder.value(0x80000001, 0x01, "Software\\Old", "Path", textBytes("new"));
    r.builder.value(0x80000001, 0x01, "Software\\New\\Key", "Name", textBytes("v"));
    r.builder.end();
    for (const char* f : {"C:\\Apps", "C:\\Apps\\Tool", "C:\\Users", "C:\\Users\\u", "C:\\Users\\u\\Start Menu",
                          "C:\\Users\\u\\Start Menu\\Programs"})
        r.machine.folders.insert(f);
    r.machine.files["C:\\Apps\\Tool\\old.txt"] = pattern(5, 9);
    r.machine.files["C:\\Apps\\Tool\\mine.txt"] = pattern(5, 8);
    r.machine.registry["HKCU\\Software"];
    r.machine.registry["HKCU\\Software\\Old"] = {{"keep", {1, textBytes("k")}}, {"Path", {1, textBytes("old")}}};
}

// What is left after an installation of planOfEverything was taken back:
// what was there before, the replaced file as the new version.
void expectTakenBack(Installation& r) {
    std::set<std::string> folders = {"C:",
                                     "D:",
                                     "C:\\Apps",
                                     "C:\\Apps\\Tool",
                                     "C:\\Users",
                                     "C:\\Users\\u",
                                     "C:\\Users\\u\\Start Menu",
                                     "C:\\Users\\u\\Start Menu\\Programs"};
    EXPECT_EQ(r.machine.folders, folders);
    std::set<std::string> files;
    for (const auto& f : r.machine.files) files.insert(f.first);
    EXPECT_EQ(files, std::set<std::string>({"C:\\Apps\\Tool\\old.txt", "C:\\Apps\\Tool\\mine.txt"}));
    EXPECT_EQ(r.file("C:\\Apps\\Tool\\old.txt"), pattern(20, 1));
    std::set<std::string> keys;
    for (const auto& k : r.machine.registry) keys.insert(k.first);
    EXPECT_EQ(keys, std::set<std::string>({"HKCU\\Software", "HKCU\\Software\\Old"}));
    EXPECT_EQ(r.machine.registry.at("HKCU\\Software\\Old").size(), 1u);
    EXPECT_EQ(r.machine.registry.at("HKCU\\Software\\Old").count("keep"), 1u);
    EXPECT_TRUE(r.machine.open.empty());
    EXPECT_TRUE(r.machine.keys.empty());
}

// "Uninstall.exe" is written whole at the end, and the entry only after it:
// a write that fails (a full disk) is asked about as for any file. Retry
// writes it again; Ignore goes on without it and without an entry; Abort
// takes back everything the installation made, since nothing could remove
// it later.
TEST(InstallWorker, AnUninstallerThatCannotBeWrittenWholeIsAskedAboutAndTheEntryWaitsForIt) {
    struct Case {
        int answer;
        InstallOutcome expectedCode;
    } cases[] = {
        {AnswerRetry, InstallCompleted},
        {AnswerIgnore, InstallSomeNotWritten},
        {AnswerAbort, InstallNotWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Installation r;
        planOfEverything(r);
        r.machine.failWrite["Uninstall.exe"] = c.answer == AnswerRetry ? 1 : 99;
        r.machine.answers = {c.answer};
        static Installation* current;
        static std::string seen;
        current = &r;
        seen = "no entry";
        // What the uninstaller's file is when its entry is made.
        struct Look {
            static RegistryKey createKey(void* context, uint32_t hive, const char* subkey) {
                if (UninstallKey == "HKLM\\" + std::string(subkey)) {
                    auto& files = current->machine.files;
                    auto u = files.find("C:\\Apps\\Tool\\Uninstall.exe");
                    seen = u == files.end() ? "none" : std::to_string(u->second.size()) + " bytes";
                    if (!current->machine.open.empty()) seen += ", open";
                }
                return current->machine.platform().createKey(context, hive, subkey);
            }
        };
        r.prepare("C:\\Apps\\Tool");
        r.platform.createKey = Look::createKey;
        EXPECT_EQ(runInstall(&r.job, &r.platform), c.expectedCode);
        ASSERT_GE(r.machine.questions.size(), 1u);
        EXPECT_EQ(r.machine.questions[0], "18 Error writing file:\r\nC:\\Apps\\Tool\\Uninstall.exe");
        EXPECT_EQ(r.machine.registry.count(UninstallKey) == 1, c.answer == AnswerRetry);
        if (c.answer == AnswerRetry) {
            const Bytes& exe = r.file("C:\\Apps\\Tool\\Uninstall.exe");
            EXPECT_EQ(seen, std::to_string(exe.size()) + " bytes");
            EXPECT_EQ(exe.size() % 512, 0u);
            Bytes tail = uninstallRecordAndEnd();
            Bytes log = r.uninstallLog("C:\\Apps\\Tool\\Uninstall.exe");
            ASSERT_GE(log.size(), tail.size());
            EXPECT_EQ(Bytes(log.end() - long(tail.size()), log.end()), tail);
            EXPECT_EQ(r.machine.questions.size(), 1u);
        } else {
            EXPECT_EQ(seen, "no entry");
            EXPECT_FALSE(r.machine.files.count("C:\\Apps\\Tool\\Uninstall.exe"));
        }
        if (c.answer == AnswerIgnore) {
            EXPECT_EQ(r.machine.questions.size(), 1u);
            EXPECT_TRUE(r.machine.files.count("C:\\Apps\\Tool\\docs\\sub\\new.txt"));
            EXPECT_TRUE(r.machine.registry.count("HKCU\\Software\\New\\Key"));
            EXPECT_EQ(r.machine.reports.back(), "file: C:\\Apps\\Tool\\Uninstall.exe, not written, the uninstaller");
        }
        if (c.answer == AnswerAbort) {
            ASSERT_EQ(r.machine.questions.size(), 2u);
            EXPECT_EQ(r.machine.questions[1], TakenBack);
            expectTakenBack(r);
        }
        EXPECT_TRUE(r.machine.open.empty());
    }
}

// Memory that runs out while the log grows leaves an image that is not
// whole: never written cut, but asked about as a write that fails.
TEST(InstallWorker, AnUninstallerWhoseLogRunsOutOfMemoryIsNotWrittenCut) {
    Installation r;
    r.builder.file("a.txt", {pattern(10, 1)});
    r.filesOnly({});
    r.machine.answers = {AnswerRetry, AnswerIgnore};
    r.prepare("C:\\P");
    r.machine.access.allocateZeroed = [](void*, uint32_t) -> void* { return nullptr; };
    EXPECT_EQ(runInstall(&r.job, &r.platform), InstallSomeNotWritten);
    std::vector<std::string> questions(2, "18 Error writing file:\r\nC:\\P\\Uninstall.exe");
    EXPECT_EQ(r.machine.questions, questions);
    EXPECT_TRUE(r.machine.files.count("C:\\P\\a.txt"));
    EXPECT_FALSE(r.machine.files.count("C:\\P\\Uninstall.exe"));
    EXPECT_FALSE(r.machine.registry.count(UninstallKey));
    EXPECT_TRUE(r.machine.open.empty());
}

// An installation that ends early completes "Uninstall.exe" with what it
// made, for that to be removed; only when no whole uninstaller comes of it
// is everything it made taken back, with a message and exit code 5. The
// ending answer's own code stands when nothing but folders was made.
TEST(InstallWorker, AnEarlyEndWithoutAWholeUninstallerTakesBackWhatItMade) {
    enum Way {
        AbortedFile,
        UninstallerIgnoredThenAbortedFile,
        AbortedFileThenUnwritable,
        HeldThenUnwritable,
        UninstallerAborted,
        DamagedTemplateNo
    };
    struct Case {
        Way way;
        std::deque<int> answers;
        InstallOutcome expectedCode;
        bool takenBack;
    } cases[] = {
        {AbortedFile, {AnswerAbort}, InstallNotWritten, false},
        {UninstallerIgnoredThenAbortedFile, {AnswerIgnore, AnswerAbort}, InstallNotWritten, true},
        {AbortedFileThenUnwritable, {AnswerAbort, AnswerAbort}, InstallNotWritten, true},
        {HeldThenUnwritable, {AnswerIgnore}, InstallNotWritten, true},
        {UninstallerAborted, {AnswerAbort}, InstallNotWritten, false},
        {DamagedTemplateNo, {AnswerNo}, InstallDamaged, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        Installation r;
        r.machine.wizard = c.way == HeldThenUnwritable;
        r.builder.file("first.txt", {pattern(10, 1)});
        r.builder.file("sub\\second.txt", {pattern(10, 2)});
        r.filesOnly({});
        r.machine.answers = c.answers;
        if (c.way == UninstallerIgnoredThenAbortedFile || c.way == UninstallerAborted)
            r.machine.failCreate["Uninstall.exe"] = 99;
        if (c.way != HeldThenUnwritable && c.way != UninstallerAborted && c.way != DamagedTemplateNo)
            r.machine.failCreate["sub\\second.txt"] = 99;
        if (c.way == AbortedFileThenUnwritable || c.way == HeldThenUnwritable)
            r.machine.failWrite["Uninstall.exe"] = 99;
        static Installation* current;
        static bool heldTakenBack;
        current = &r;
        heldTakenBack = false;
        struct Hold {
            static void between(void*) {
                if (++current->machine.holds == 2) heldTakenBack = endInstallEarly(&current->job, &current->platform);
            }
        };
        r.prepare("C:\\Fresh\\App");
        if (c.way == DamagedTemplateNo) r.templateStream[10] = 'X';
        if (c.way == HeldThenUnwritable) r.platform.betweenSteps = Hold::between;
        EXPECT_EQ(runInstall(&r.job, &r.platform), c.expectedCode);
        if (c.way == HeldThenUnwritable) {
            EXPECT_TRUE(heldTakenBack);
        }
        EXPECT_EQ(!r.machine.questions.empty() && r.machine.questions.back() == TakenBack, c.takenBack);
        EXPECT_FALSE(r.machine.registry.count(UninstallKey));
        EXPECT_TRUE(r.machine.open.empty());
        if (c.way == AbortedFile) {
            // As before: the first file and an uninstaller that removes it.
            EXPECT_TRUE(r.machine.files.count("C:\\Fresh\\App\\first.txt"));
            Bytes log = logBytes({"Prod", "C:\\Fresh\\App", "first.txt", "", "", ""});
            log.push_back(0);
            EXPECT_EQ(r.uninstallLog("C:\\Fresh\\App\\Uninstall.exe"), log);
        } else {
            // Nothing is left of the installation, its folders included.
            EXPECT_TRUE(r.machine.files.empty());
            EXPECT_EQ(r.machine.folders, std::set<std::string>({"C:", "D:"}));
        }
    }
}

TEST(InstallWorker, WizardProgressMovesOncePerChunkAndEmptyFile) {
    struct Case {
        std::vector<int> chunks;
        std::vector<uint32_t> positions;
    } cases[] = {
        {{3, 1, 0}, {20, 40, 60, 80, 100}},
        {{1, 1, 1}, {33, 66, 100}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        Installation r;
        r.machine.wizard = true;
        int n = 0;
        for (int chunks : c.chunks) {
            std::vector<Bytes> bodies;
            for (int k = 0; k < chunks; ++k) bodies.push_back(pattern(50, k));
            r.builder.file("f" + std::to_string(n++), bodies);
        }
        r.filesOnly({});
        EXPECT_EQ(r.run("C:\\P"), InstallCompleted);
        EXPECT_EQ(r.machine.progress, c.positions);
        EXPECT_EQ(r.machine.shown.size(), c.chunks.size());
        if (!c.chunks.empty()) {
            EXPECT_EQ(r.machine.shown[0], "C:\\P\\f0");
        }
        EXPECT_GE(r.machine.holds, static_cast<int>(c.positions.size()));
    }
}

// While the wizard holds the worker between two steps, the dialog can end
// the installation; the uninstaller is completed with what was made so far,
// and the file being written goes.
TEST(InstallWorker, EndingWhileHeldCompletesTheUninstaller) {
    Installation r;
    r.machine.wizard = true;
    r.builder.file("one.txt", {pattern(10, 1)});
    r.builder.file("two.txt", {pattern(10, 2)});
    r.filesOnly({});
    static Installation* current;
    current = &r;
    struct Hold {
        static void between(void*) {
            if (++current->machine.holds == 2) {
                endInstallEarly(&current->job, &current->platform);
                current->machine.events.push_back("ended");
            }
        }
    };
    r.prepare("C:\\P");
    r.platform.betweenSteps = Hold::between;
    // A real hold never returns after the dialog ended; here the walk goes
    // on, and whatever it logs later cannot reach the closed file.
    runInstall(&r.job, &r.platform);
    Bytes log = logBytes({"Prod", "C:\\P", "one.txt", "", "", ""});
    log.push_back(0);
    EXPECT_EQ(r.uninstallLog("C:\\P\\Uninstall.exe"), log);
    EXPECT_TRUE(r.machine.files.count("C:\\P\\one.txt"));
    EXPECT_FALSE(r.machine.files.count("C:\\P\\two.txt.part"));
}

}  // namespace

// Where the entry goes and what the log tells the uninstaller, for each kind
// of product on 64-bit Windows (a 64-bit product on 32-bit Windows never gets
// this far).
TEST(InstallWorker, TheTargetPlacesTheEntryAndTheLogRecordsIt) {
    const std::string tailKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Prod";
    struct Case {
        const char* name;
        uint8_t options;
        const char* entry;    // the key the entry is under
        uint32_t recordHive;  // of the uninstall key's record in the log
        int settings;         // the log extension's settings byte, -1 for no extension
    } cases[] = {
        {"x86 for all users", 0, "HKLM\\", 0x80000002, -1},
        {"x64 for all users", OptionArchitectureX64, "HKLM\\", 0x80000002,
         LogSettingRegistry64 | LogSettingNativeFiles},
        {"x86 per user", OptionPerUser, "HKCU\\", 0x80000001, LogSettingPerUser},
        {"x64 per user", OptionArchitectureX64 | OptionPerUser, "HKCU\\", 0x80000001,
         LogSettingRegistry64 | LogSettingNativeFiles | LogSettingPerUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation r;
        r.filesOnly({});
        r.prepare("D:\\P");
        r.job.target = installTargetFor(c.options, true);
        ASSERT_EQ(runInstall(&r.job, &r.platform), InstallCompleted);
        EXPECT_TRUE(r.machine.registry.count(c.entry + tailKey));
        EXPECT_EQ(r.machine.registry.size(), 1u);
        Bytes tail = registryRecord('C', c.recordHive, tailKey, "");
        tail.push_back(0);
        if (c.settings >= 0)
            append(tail, {LogExtensionVersion, 4, 0, 0, 0, LogFieldSettings, 1, 0, uint8_t(c.settings)});
        Bytes log = r.uninstallLog("D:\\P\\Uninstall.exe");
        ASSERT_GE(log.size(), tail.size());
        EXPECT_EQ(Bytes(log.end() - long(tail.size()), log.end()), tail);
    }
}

TEST(InstallTarget, FoldersViewsAndEntryByProductAndWindows) {
    struct Case {
        uint8_t options;
        bool windows64;
        bool refused, registry64, nativeFiles;
        uint32_t hive;
    } cases[] = {
        {0, false, false, false, false, 0x80000002},
        {0, true, false, false, false, 0x80000002},
        {OptionArchitectureX64, false, true, false, false, 0x80000002},
        {OptionArchitectureX64, true, false, true, true, 0x80000002},
        {OptionPerUser, false, false, false, false, 0x80000001},
        {OptionPerUser, true, false, false, false, 0x80000001},
        {OptionArchitectureX64 | OptionPerUser, false, true, false, false, 0x80000001},
        {OptionArchitectureX64 | OptionPerUser, true, false, true, true, 0x80000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << int(c.options) << ", 64-bit Windows " << c.windows64);
        InstallTarget t = installTargetFor(c.options, c.windows64);
        EXPECT_EQ(t.refused, c.refused);
        EXPECT_EQ(t.registry64, c.registry64);
        EXPECT_EQ(t.nativeFiles, c.nativeFiles);
        EXPECT_EQ(t.perUser, (c.options & OptionPerUser) != 0);
        EXPECT_EQ(entryHive(t), c.hive);
    }
}
