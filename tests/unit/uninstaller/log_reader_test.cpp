/*
 * Feeds byte logs to the removal reader and compares the removals it hands out, as lines of text,
 * with the expected order. Logs come either from the Log builder, which can also be cut or
 * damaged, or from installerLog, which runs the installer's writer. The walk function starts a
 * cursor, asks for one removal after another and reports back whether the previous one succeeded,
 * since later steps can depend on that. The describe function turns a removal into the text that
 * serves both as expectation and as the name of a step that is to fail.
 */
#include "uninstaller/log_reader.h"

#include "tests/unit/uninstaller/installer_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Ends in a backslash so that a product name or another key name can be appended directly.
const std::string UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Builds a log item by item, in the installer's byte layout.
struct Log {
    // The builder methods return the same object, so calls chain in the order of the log; tests
    // take this vector at the end of the chain.
    std::vector<uint8_t> bytes;
    // An empty string adds a lone zero byte. That same byte serves as the end marker of the file,
    // shortcut and record lists, as the group field when there is no group, and as an empty value
    // name.
    Log& text(const std::string& t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back(0);
        return *this;
    }
    Log& key(uint8_t flag, uint32_t hive, const std::string& subkey) {
        bytes.push_back(flag);
        // The hive goes lowest byte first: 0x80000002 becomes 02 00 00 80.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(hive >> (8 * i)));
        return text(subkey);
    }
    // Stands where a value name would and has no terminator, so the next record's flag follows it
    // directly.
    Log& defaultMark() {
        bytes.push_back(DefaultValueMark);
        return *this;
    }
    // The uninstall key record and the records' end, which every finished
    // log ends with.
    Log& finish(const std::string& product) {
        // The first empty text is the key's value name, meaning the default value; the second is a
        // zero where another record's flag would stand, which ends the records.
        return key(KeyCreated, 0x80000002, UninstallKey + product).text("").text("");
    }
    // End of files, no group, end of shortcuts.
    Log& nothingMore() { return text("").text("").text(""); }
};

// The two strings every log starts with. With the defaults they take 6 and 9 bytes, so the lists
// begin at offset 15.
Log head(const std::string& product = "Hello", const std::string& folder = "C:\\Hello") {
    return Log().text(product).text(folder);
}

// Makes an owned string at once, so a recorded step does not depend on what the removal's pointers
// refer to after the next nextRemoval call.
std::string describe(const Removal& r) {
    auto p = [&] { return std::string(r.path); };
    switch (r.kind) {
    case EnterInstallFolder: return "enter " + p();
    case DeleteInstalledFile: return "file " + p();
    case RemoveInstalledFolder: return "folder " + p();
    case DeleteUninstaller: return "uninstaller " + p();
    case RemoveInstallFolder: return "install-folder " + p();
    case DeleteShortcut: return "link " + p();
    case EnterProgramsFolder: return "programs";
    case RemoveGroupFolder: return "group " + p();
    case RemoveRegistryEntry: {
        char hive[16];
        // Eight hex digits and the terminator need 9 of the 16 bytes.
        snprintf(hive, sizeof hive, "%08X", r.hive);
        // The flag is printed as its character, so an unknown flag such as 'x' shows that the
        // reader passes it through unchanged. A null value name prints as "(default)"; the tests
        // expect that for a default mark and for an empty name alike.
        return std::string("registry ") + static_cast<char>(r.flag) + " " + hive + " " + p() + " " +
               (r.valueName ? r.valueName : "(default)");
    }
    // The local machine hive is left unmarked because it is the usual case; another hive gets the
    // suffix, which the per-user settings test relies on.
    case DeleteUninstallKey: return "uninstall-key " + p() + (r.hive == 0x80000002 ? "" : " (HKCU)");
    }
    return "?";
}

// The two flags are copied from the cursor after the last step, so they stay false when the head
// is not readable and no step was taken.
struct Walk {
    LogHeadStatus status;
    std::vector<std::string> steps;
    bool damaged = false;
    bool filesLeft = false;
};

// Walks the log the way the program does, in a heap block of exactly the
// log's size so that the sanitizers see any read past its end. Steps whose
// description is in `failing` report failure.
Walk walk(const std::vector<uint8_t>& log, const std::set<std::string>& failing = {}) {
    // An empty log still gets a one-byte block, but the reader is handed a null pointer and length
    // 0 for it instead.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[log.size() + (log.empty() ? 1 : 0)]);
    // An empty vector's data may be null, which memcpy must not be given even for a size of 0.
    if (!log.empty()) std::memcpy(exact.get(), log.data(), log.size());
    RemovalCursor cursor;
    Walk run;
    run.status = startRemovals(cursor, log.empty() ? nullptr : exact.get(), static_cast<uint32_t>(log.size()));
    if (run.status != LogReadable) return run;
    Removal r;
    // There is no earlier step before the first call, so the walk starts with success.
    bool ok = true;
    while (nextRemoval(cursor, ok, r)) {
        run.steps.push_back(describe(r));
        // The outcome of this step goes into the next nextRemoval call. For example, when "folder
        // a\\b" fails the reader still offers "folder a", but when "group A\\B" fails it does not
        // offer "group A".
        ok = failing.count(run.steps.back()) == 0;
        // Keeps a reader that never finishes from hanging the test: the walk gives up at step
        // 1001, and the comparison with the expected steps then fails.
        if (run.steps.size() > 1000) break;
    }
    // Taken after the loop because damage can show as late as the final end marker, when the last
    // record has already been handed out.
    run.damaged = cursor.damaged;
    run.filesLeft = cursor.filesLeft;
    return run;
}

using Steps = std::vector<std::string>;

// The step for the record that finish writes. It is missing from the expectations of logs cut
// before that record.
const std::string HelloKey = "registry C 80000002 " + UninstallKey + "Hello (default)";
// The closing step, which the reader derives from the product name in the head. It is therefore
// expected even when the log breaks off before any registry record.
const std::string HelloUninstallKey = "uninstall-key " + UninstallKey + "Hello";

// One log with its full expected step list. The texts in failing must match describe's output
// exactly, or the step counts as successful.
struct Case {
    const char* name;
    std::vector<uint8_t> log;
    std::set<std::string> failing;
    Steps expected;
    bool damaged;
};

// The order checked is: enter the install folder, each file followed by its folders from the
// deepest up, the uninstaller, the install folder, shortcuts, the group, registry records, and
// last the uninstall key. Rows with failing steps show what depends on what: if the install folder
// cannot be entered, the file and uninstaller steps vanish, while the install folder, shortcut,
// group and registry steps remain.
TEST(LogReader, RemovalOrder) {
    const Case cases[] = {
        {"nothing installed but the uninstaller",
         head().nothingMore().finish("Hello").bytes,
         {},
         {"enter C:\\Hello", "uninstaller Uninstall.exe", "install-folder C:\\Hello", HelloKey, HelloUninstallKey},
         false},
        {"help file in nested folders gets its index and folders deepest first",
         head().text("Docs\\Manual\\Help.HLP").text("top.hlp").text("x.hlpx").nothingMore().finish("Hello").bytes,
         {},
         {"enter C:\\Hello", "file Docs\\Manual\\Help.HLP", "file docs\\manual\\help.gid", "folder Docs\\Manual",
          "folder Docs", "file top.hlp", "file top.gid", "file x.hlpx", "uninstaller Uninstall.exe",
          "install-folder C:\\Hello", HelloKey, HelloUninstallKey},
         false},
        {"every folder of an entry is tried, even above one that stays",
         head().text("a\\b\\c.txt").nothingMore().finish("Hello").bytes,
         {"folder a\\b"},
         {"enter C:\\Hello", "file a\\b\\c.txt", "folder a\\b", "folder a", "uninstaller Uninstall.exe",
          "install-folder C:\\Hello", HelloKey, HelloUninstallKey},
         false},
        {"two-level group after the shortcuts, then its parent",
         head()
             .text("app.exe")
             .text("")
             .text("Vendor\\Tool")
             .text("C:\\Desk\\app.lnk")
             .text("C:\\Progs\\Vendor\\Tool\\app.lnk")
             .text("")
             .key(KeyCreated, 0x80000002, UninstallKey + "Hello")
             .text("")
             .text("")
             .bytes,
         {},
         {"enter C:\\Hello", "file app.exe", "uninstaller Uninstall.exe", "install-folder C:\\Hello",
          "link C:\\Desk\\app.lnk", "link C:\\Progs\\Vendor\\Tool\\app.lnk", "programs", "group Vendor\\Tool",
          "group Vendor", HelloKey, HelloUninstallKey},
         false},
        {"a group folder that stays ends the climb",
         head()
             .text("")
             .text("A\\B\\C")
             .text("")
             .key(KeyCreated, 0x80000002, UninstallKey + "Hello")
             .text("")
             .text("")
             .bytes,
         {"group A\\B"},
         {"enter C:\\Hello", "uninstaller Uninstall.exe", "install-folder C:\\Hello", "programs", "group A\\B\\C",
          "group A\\B", HelloKey, HelloUninstallKey},
         false},
        {"no group removal when the Programs folder cannot be entered",
         head()
             .text("")
             .text("Vendor")
             .text("")
             .key(KeyCreated, 0x80000002, UninstallKey + "Hello")
             .text("")
             .text("")
             .bytes,
         {"programs"},
         {"enter C:\\Hello", "uninstaller Uninstall.exe", "install-folder C:\\Hello", "programs", HelloKey,
          HelloUninstallKey},
         false},
        {"opened and created keys, default marks, empty and named values",
         head()
             .text("")
             .text("")
             .text("")
             .key(KeyOpened, 0x80000001, "Software\\Old")
             .text("Setting")
             .key(KeyCreated, 0x80000001, "Software\\New")
             .defaultMark()
             .key(KeyCreated, 0x80000002, "Software\\New2")
             .text("")
             .key('x', 0x80000000, ".foo")
             .text("Content Type")
             .key(KeyCreated, 0x80000002, UninstallKey + "Hello")
             .text("")
             .text("")
             .bytes,
         {},
         {"enter C:\\Hello", "uninstaller Uninstall.exe", "install-folder C:\\Hello",
          "registry O 80000001 Software\\Old Setting", "registry C 80000001 Software\\New (default)",
          "registry C 80000002 Software\\New2 (default)", "registry x 80000000 .foo Content Type", HelloKey,
          HelloUninstallKey},
         false},
        {"install folder that cannot be entered keeps its files, the rest goes",
         head()
             .text("a\\b.txt")
             .text("c.txt")
             .text("")
             .text("G")
             .text("C:\\L\\x.lnk")
             .text("")
             .key(KeyCreated, 0x80000002, UninstallKey + "Hello")
             .text("")
             .text("")
             .bytes,
         {"enter C:\\Hello"},
         {"enter C:\\Hello", "install-folder C:\\Hello", "link C:\\L\\x.lnk", "programs", "group G", HelloKey,
          HelloUninstallKey},
         false},
        {"a record naming no predefined key is passed over",
         head()
             .text("")
             .text("")
             .text("")
             .key(KeyCreated, 0x12345678, "Software\\Bad")
             .text("v")
             .key(KeyCreated, 0x80000007, "Software\\Bad")
             .defaultMark()
             .key(KeyOpened, 0x80000006, "Software\\Good")
             .text("v")
             .text("")
             .bytes,
         {},
         {"enter C:\\Hello", "uninstaller Uninstall.exe", "install-folder C:\\Hello",
          "registry O 80000006 Software\\Good v", HelloUninstallKey},
         true},
        // Cut short: what was read is removed, nothing after the cut.
        {"ends inside the file list",
         head().text("a.txt").text("b\\c.txt").bytes,
         {},
         {"enter C:\\Hello", "file a.txt", "file b\\c.txt", "folder b", "uninstaller Uninstall.exe",
          "install-folder C:\\Hello", HelloUninstallKey},
         true},
        {"ends inside a file entry",
         [] {
             auto b = head().text("a.txt").text("docs\\x.txt").bytes;
             // Removes the terminator of "docs\\x.txt". The unfinished entry must yield neither a
             // file step nor a step for the folder docs, since the real name may have been longer.
             b.pop_back();
             return b;
         }(),
         {},
         {"enter C:\\Hello", "file a.txt", "uninstaller Uninstall.exe", "install-folder C:\\Hello", HelloUninstallKey},
         true},
        {"ends inside the group",
         [] {
             auto b = head().text("").text("Vendor").bytes;
             // Without its terminator the group name is not usable, so neither "programs" nor a
             // group step may appear.
             b.pop_back();
             return b;
         }(),
         {},
         {"enter C:\\Hello", "uninstaller Uninstall.exe", "install-folder C:\\Hello", HelloUninstallKey},
         true},
        {"ends inside the shortcut list: no group, no keys",
         head().text("").text("G").text("C:\\x.lnk").bytes,
         {},
         {"enter C:\\Hello", "uninstaller Uninstall.exe", "install-folder C:\\Hello", "link C:\\x.lnk", "programs",
          "group G", HelloUninstallKey},
         true},
        {"ends inside a record's hive",
         [] {
             auto b = head().text("").text("").text("").key(KeyCreated, 0x80000001, "").bytes;
             // The record is 6 bytes: flag, four hive bytes and the empty subkey's zero. Dropping
             // three leaves the flag and half of the hive.
             b.resize(b.size() - 3);
             return b;
         }(),
         {},
         {"enter C:\\Hello", "uninstaller Uninstall.exe", "install-folder C:\\Hello", HelloUninstallKey},
         true},
        {"ends before a record's value",
         head()
             .text("")
             .text("")
             .text("")
             .key(KeyCreated, 0x80000001, "Software\\A")
             .defaultMark()
             .key(KeyCreated, 0x80000001, "Software\\B")
             .bytes,
         {},
         {"enter C:\\Hello", "uninstaller Uninstall.exe", "install-folder C:\\Hello",
          "registry C 80000001 Software\\A (default)", HelloUninstallKey},
         true},
        {"ends before the final end marker",
         [] {
             auto b = head().nothingMore().finish("Hello").bytes;
             // Drops just the zero that ends the records. The uninstall key record before it is
             // complete, so the steps equal those of a whole log and the damage flag alone
             // differs.
             b.pop_back();
             return b;
         }(),
         {},
         {"enter C:\\Hello", "uninstaller Uninstall.exe", "install-folder C:\\Hello", HelloKey, HelloUninstallKey},
         true},
    };
    for (const auto& c : cases) {
        Walk run = walk(c.log, c.failing);
        // An unreadable head leaves no steps to compare, so the test stops here and names the
        // case.
        ASSERT_EQ(run.status, LogReadable) << c.name;
        EXPECT_EQ(run.steps, c.expected) << c.name;
        // Damage does not always end the walk: the record with hive 0x12345678 sets the flag, yet
        // the later "Software\\Good" record is still handed out.
        EXPECT_EQ(run.damaged, c.damaged) << c.name;
    }
}

TEST(LogReader, TheLogsExtensionNamesTheUninstallKey) {
    // The extension: version, the fields' length, then fields (id, 16-bit
    // length, bytes).
    auto extension = [](std::vector<uint8_t> fields, uint8_t version = LogExtensionVersion) {
        std::vector<uint8_t> b = {version};
        // The length counts the field bytes alone, not the five bytes of version and length, and
        // is stored lowest byte first.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(fields.size() >> (8 * i)));
        b.insert(b.end(), fields.begin(), fields.end());
        return b;
    };
    auto field = [](uint8_t id, const std::string& text, int extra = 0) {
        // The length covers the text and its terminator, adjusted by extra. Its high byte is fixed
        // at 0, so it must stay below 256; the key used here has 67 characters, giving 68. With
        // extra at -1 the terminator is still written but lies outside the stated length.
        std::vector<uint8_t> f = {id, static_cast<uint8_t>(text.size() + 1 + extra), 0};
        f.insert(f.end(), text.begin(), text.end());
        f.push_back(0);
        return f;
    };
    const std::string key = UninstallKey + "northwind.notes";
    auto keyField = field(LogFieldUninstallKey, key);
    auto unknown = field(9, "from a later installer");
    // The unknown field comes first, so the key is found only if the reader uses the unknown
    // field's length to step over it.
    std::vector<uint8_t> both = unknown;
    both.insert(both.end(), keyField.begin(), keyField.end());
    std::vector<uint8_t> cut = keyField;
    // The field now states 68 bytes but has 67. The outer length is computed from the shortened
    // vector and agrees with it, so the fault lies in the field alone.
    cut.pop_back();
    struct ExtensionCase {
        const char* name;
        std::vector<uint8_t> extension;
        std::string lastStep;
        bool damaged;
    };
    const ExtensionCase cases[] = {
        {"none: the key of the product name", {}, HelloUninstallKey, false},
        {"the key it names", extension(keyField), "uninstall-key " + key, false},
        {"an unknown field is passed over", extension(both), "uninstall-key " + key, false},
        {"a version to come is no extension of this one", extension(keyField, 2), HelloUninstallKey, false},
        {"a length past the end",
         [&] {
             auto e = extension(keyField);
             // Raises the low byte of the outer length from 71 to 72 while 71 field bytes follow.
             e[1] += 1;
             return e;
         }(),
         HelloUninstallKey, true},
        {"a field cut short", extension(cut), HelloUninstallKey, true},
        {"a key without its end", extension(field(LogFieldUninstallKey, key, -1)), HelloUninstallKey, true},
    };
    for (const ExtensionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> log = head().nothingMore().finish("Hello").bytes;
        // The extension starts right after the zero that ends the records, with no padding
        // between.
        log.insert(log.end(), c.extension.begin(), c.extension.end());
        Walk run = walk(log);
        ASSERT_EQ(run.status, LogReadable);
        ASSERT_FALSE(run.steps.empty());
        // The last step carries the uninstall key's path. When the extension is unusable it must
        // fall back to the key made from the product name.
        EXPECT_EQ(run.steps.back(), c.lastStep);
        EXPECT_EQ(run.damaged, c.damaged);
    }
}

// Settings come from an extension at the end of the log, yet they must be in the cursor as soon as
// startRemovals returns, which means the reader has to look ahead past the lists.
TEST(LogReader, TheSettingsAreKnownFromTheStartAndPlaceTheUninstallKey) {
    auto settings = [](uint8_t bits) {
        // The four field bytes are the id, the 16-bit length 1 and the bits, hence the 4 in the
        // outer length.
        return std::vector<uint8_t>{LogExtensionVersion, 4, 0, 0, 0, LogFieldSettings, 1, 0, bits};
    };
    const struct {
        const char* name;
        std::vector<uint8_t> extension;
        uint8_t settings;
        std::string lastStep;
    } cases[] = {
        {"none", {}, 0, HelloUninstallKey},
        {"64-bit", settings(LogSettingRegistry64 | LogSettingNativeFiles), LogSettingRegistry64 | LogSettingNativeFiles,
         HelloUninstallKey},
        {"per user", settings(LogSettingPerUser), LogSettingPerUser, HelloUninstallKey + " (HKCU)"},
        {"a settings field of another length is passed over",
         {LogExtensionVersion, 5, 0, 0, 0, LogFieldSettings, 2, 0, LogSettingPerUser, 0},
         0,
         HelloUninstallKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> log = head().text("app.exe").text("").text("").text("").finish("Hello").bytes;
        log.insert(log.end(), c.extension.begin(), c.extension.end());
        RemovalCursor cursor;
        ASSERT_EQ(startRemovals(cursor, log.data(), uint32_t(log.size())), LogReadable);
        // Before the first removal, which may already need them.
        EXPECT_EQ(cursor.settings, c.settings);
        // Starts a cursor of its own; the one above is never advanced.
        Walk run = walk(log);
        ASSERT_FALSE(run.steps.empty());
        EXPECT_EQ(run.steps.front(), "enter C:\\Hello");
        EXPECT_EQ(run.steps.back(), c.lastStep);
        EXPECT_FALSE(run.damaged);
    }
}

TEST(LogReader, HeadProblems) {
    // The longest name the reader accepts; with its terminator it takes 160 bytes.
    const std::string name159(159, 'n');
    const struct {
        const char* name;
        std::vector<uint8_t> log;
        LogHeadStatus expected;
    } cases[] = {
        {"no log", {}, LogMissing},
        {"placeholder byte only", {'H'}, LogMissing},
        {"name without its end", {'H', 'i'}, LogMissing},
        {"folder without its end", {'H', 0, 'C', ':'}, LogMissing},
        {"name and folder alone", head().bytes, LogReadable},
        {"name of 159 characters", head(name159).finish(name159).bytes, LogReadable},
        {"name of 160 characters", head(name159 + "n").finish(name159 + "n").bytes, LogNameTooLong},
    };
    // Compares the status alone: the head-only log counts as readable here even though its lists
    // are missing.
    for (const auto& c : cases) EXPECT_EQ(walk(c.log).status, c.expected) << c.name;
}

// The longest product name still yields the uninstall key path, terminated,
// within the cursor's buffer.
TEST(LogReader, UninstallKeyOfLongestName) {
    const std::string name(159, 'n');
    // The four empty texts end the files, give no group, end the shortcuts and end the records.
    // With no uninstall key record present, the path can come from the name alone.
    Walk run = walk(head(name).text("").text("").text("").text("").bytes);
    ASSERT_FALSE(run.steps.empty());
    // The path is 52 characters of prefix plus 159 of name, so 211 and a terminator.
    EXPECT_EQ(run.steps.back(), "uninstall-key " + UninstallKey + name);
}

// What the uninstaller sees in its own file: the log, then at once (its end
// already a multiple of 8) or after zero padding the manifest. Bounded by
// the log's size or not, it stops at the log's final end marker.
TEST(LogReader, StopsAtTheLogsEnd) {
    // This comes to 79 bytes, so the loop below inserts one 'x' to reach 80. Offset 3 is just past
    // "Hi" and its zero, at the start of the folder, so no terminator moves out of place.
    std::vector<uint8_t> log = head("Hi", "C:\\P").text("f.txt").nothingMore().finish("Hi").bytes;
    while (log.size() % 8 != 0) log.insert(log.begin() + 3, 'x');  // lengthen the folder
    // Its '<' lands where an extension's version byte would be and must not be taken for one.
    const std::string manifest = "<?xml version=\"1.0\"?>\x01\x02\xff";
    std::vector<uint8_t> file = log;
    file.insert(file.end(), manifest.begin(), manifest.end());
    Walk alone = walk(log);
    ASSERT_FALSE(alone.damaged);
    // Enter, file, uninstaller, install folder, registry record and uninstall key; this makes sure
    // the comparison below is not between two short walks.
    ASSERT_EQ(alone.steps.size(), 6u);
    Walk withManifest = walk(file);
    EXPECT_FALSE(withManifest.damaged);
    EXPECT_EQ(withManifest.steps, alone.steps);
}

// Every shorter cut of a full log: still readable past its head, reported as
// damaged, and no step that the full log does not have.
TEST(LogReader, EveryCutYieldsOnlyWhatWasRead) {
    std::vector<uint8_t> full = head()
                                    .text("Docs\\Help.hlp")
                                    .text("bin\\tool.exe")
                                    .text("")
                                    .text("Vendor\\Tool")
                                    .text("C:\\Links\\tool.lnk")
                                    .text("")
                                    .key(KeyOpened, 0x80000001, "Software\\Vendor")
                                    .text("Path")
                                    .key(KeyCreated, 0x80000001, "Software\\Vendor\\Tool")
                                    .defaultMark()
                                    .finish("Hello")
                                    .bytes;
    Walk whole = walk(full);
    ASSERT_FALSE(whole.damaged);
    // A set, since a cut log may skip steps of the whole one, such as the group after a cut in its
    // name. Membership is checked, not order.
    std::set<std::string> known(whole.steps.begin(), whole.steps.end());
    const size_t headSize = head().bytes.size();
    // Runs from the empty log to the one lacking just its last byte; the full length is left out
    // because it is not damaged.
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
        Walk run = walk(cut);
        // Below 15 bytes the product name or folder has no terminator. At exactly 15 the head is
        // whole and the log becomes readable but damaged.
        if (n < headSize) {
            EXPECT_EQ(run.status, LogMissing) << n;
            continue;
        }
        ASSERT_EQ(run.status, LogReadable) << n;
        EXPECT_TRUE(run.damaged) << n;
        for (const auto& step : run.steps) EXPECT_EQ(known.count(step), 1u) << n << ": " << step;
        // The product name survives any cut past the head, so the uninstall key can still be
        // removed last.
        EXPECT_EQ(run.steps.back(), HelloUninstallKey) << n;
    }
}

// No step names a path longer than the ANSI calls take (259 characters): an
// entry that long is not handed out, only the folders on its path that fit;
// a shortcut that long is passed over; an install folder that long cannot be
// entered, so its files and the folder itself stay.
TEST(LogReader, PathsLongerThanTheAnsiCallsTake) {
    // 310 characters in all, but its folder "short" fits and is still expected as a step. No index
    // file step may appear for the .hlp entry either.
    const std::string entry = "short\\" + std::string(300, 'x') + ".hlp";
    // 3 + 256 + 4 = 263 characters, over the limit.
    const std::string link = "C:\\" + std::string(256, 'l') + ".lnk";
    Walk run = walk(head().text(entry).text("").text("").text(link).text("").finish("Hello").bytes);
    EXPECT_EQ(run.steps, (Steps{"enter C:\\Hello", "folder short", "uninstaller Uninstall.exe",
                                "install-folder C:\\Hello", HelloKey, HelloUninstallKey}));
    // 3 + 257 = 260 characters, one more than fits.
    const std::string folder = "C:\\" + std::string(257, 'f');
    run = walk(head("Hello", folder).text("a.txt").nothingMore().finish("Hello").bytes);
    // Unlike an install folder whose entering fails, this one is not offered at all: no enter,
    // uninstaller or install-folder step appears.
    EXPECT_EQ(run.steps, (Steps{HelloKey, HelloUninstallKey}));
    EXPECT_TRUE(run.filesLeft);
    // 259 characters still fit.
    const std::string fits = "C:\\" + std::string(256, 'f');
    run = walk(head("Hello", fits).nothingMore().finish("Hello").bytes);
    EXPECT_EQ(run.steps.front(), "enter " + fits);
}

// Logs from the installer's writer, whole or closed early as an installation
// that ends before its end does: the reader takes each as a whole log.
TEST(LogReader, ReadsWhatTheInstallersWriterWrites) {
    // The folder keeps the trailing backslash that installerLog passes to startLog, because the
    // reader hands it out as logged. The index file's path is expected in lower case, derived from
    // "Help.HLP".
    const Steps files = {"enter C:\\Hello\\", "file Docs\\Help.HLP",       "file docs\\help.gid",       "folder Docs",
                         "file app.exe",      "uninstaller Uninstall.exe", "install-folder C:\\Hello\\"};
    const std::string link = "link C:\\Progs\\Vendor\\Tool\\app.lnk";
    const Steps group = {"programs", "group Vendor\\Tool", "group Vendor"};
    const Steps records = {"registry O 80000001 Software\\Vendor Path",
                           "registry C 80000001 Software\\Vendor\\Tool (default)"};
    // Joins the stages in order, so each row below shows how far its installation got.
    auto join = [](std::initializer_list<Steps> parts) {
        Steps all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const struct {
        InstallerLogEnd end;
        Steps expected;
    } cases[] = {
        {EndedAfterFiles, join({files, {HelloUninstallKey}})},
        {EndedAfterShortcut, join({files, {link}, group, {HelloUninstallKey}})},
        {EndedAfterRegistryRecord, join({files, {link}, group, records, {HelloUninstallKey}})},
        {Completed, join({files, {link}, group, records, {HelloKey, HelloUninstallKey}})},
    };
    for (const auto& c : cases) {
        Walk run = walk(installerLog(c.end));
        ASSERT_EQ(run.status, LogReadable) << c.end;
        // HelloKey is expected for Completed alone, as the earlier ends write no uninstall key
        // record; the closing step is there for every end.
        EXPECT_EQ(run.steps, c.expected) << c.end;
        EXPECT_FALSE(run.damaged) << c.end;
    }
}

}  // namespace
