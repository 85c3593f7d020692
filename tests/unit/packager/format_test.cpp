// The package format as the setup program reads it: a project that uses no
// field of the extension record gets the very bytes it got before the record
// existed, and the record itself round trips and is refused when malformed.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "package/extension.h"
#include "package/plan.h"
#include "package/setup_config.h"
#include "packager/package_file.h"

namespace {

uint64_t digest(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Every field a project could give before the extension record existed.
const char* const EveryOldField =
    "product_name = \"Northwind Notes\"\n"
    "window_title = \"Northwind Notes 2\"\n"
    "welcome_text = \"Welcome {to} the notes\"\n"
    "licence_text = \"Use it well.\"\n"
    "header_text_color = \"#102030\"\n"
    "branding_text = \"Northwind\"\n"
    "branding_link = \"https://example.com/{x}\"\n"
    "program_group = \"Northwind/Notes\"\n"
    "[requirements]\nwindows = \"xp\"\ndotnet = \"4.5\"\ndotnet_installer = \"dotnet.exe\"\nadministrator = true\n"
    "[install_folder]\nbase = \"program-files\"\nrelative = \"Northwind/Notes\"\n"
    "[[files]]\nsource = \"notes.exe\"\ntarget = \"bin/\"\n"
    "[[files]]\nsource = \"empty.txt\"\n"
    "[[shortcuts]]\nlocation = \"desktop\"\ntarget = \"bin/notes.exe\"\n"
    "[[shortcuts]]\nlocation = \"program-group\"\ntarget = \"Uninstall.exe\"\n"
    "[[registry]]\nhive = \"HKCU\"\nkey = \"Software/Northwind\"\nname = \"Path\"\ndata = \"{{x}} {ap}\"\n"
    "[[registry]]\nhive = \"HKCR\"\nkey = \"CLSID\\\\{00021401-0000-0000-C000-000000000046}\"\ndata = \"x\"\n"
    "[[registry]]\nhive = \"HKLM\"\nkey = \"K\"\nname = \"n\"\ntype = \"dword\"\ndata = 7\n"
    "[[registry]]\nhive = \"HKLM\"\nkey = \"K\"\ntype = \"expand-string\"\ndata = \"%P%\"\n"
    "[finish]\ntext = \"Done\"\nrun = \"install-folder\"\ncommand = \"bin/notes.exe\"\nparameters = \"/open {{x}\"\n";

TEST(Format, ProjectWithoutNewFieldsKeepsItsBytes) {
    Scratch s;
    writeText(s / "notes.exe", std::string("MZ notes program ") + std::string(5000, 'n'));
    writeText(s / "empty.txt", "");
    writeText(s / "project.toml", EveryOldField);
    std::string exe = (s / "setup.exe").string();
    CliResult r = runCli({"build", (s / "project.toml").string(), "-o", exe, "--stub", s.stub()});
    ASSERT_EQ(r.code, 0) << r.message;
    LoadedPackage p = loadPackage(exe);
    // Captured from the packager as it was before the extension record,
    // with the stub as the packager writes it since it carries the version
    // information (the plan's file offsets follow the stub's size); the
    // package part (every chunk and the configuration stream) depends on
    // the block encoder too, so a deliberate change there moves it (taken
    // again when small blocks began to try every table count).
    const size_t stubBytes = p.config.files[0].dataOffset;
    EXPECT_EQ(digest(p.decoded.data(), p.decoded.size()), 0x59e70f6367b82101ull);
    EXPECT_EQ(digest(p.file.data() + stubBytes, p.file.size() - stubBytes), 0xb9d3e5e7ed586406ull);
}

// A configuration that uses every field of the extension record.
Configuration everyNewField() {
    Configuration c;
    c.productName = "Northwind Notes";
    c.relativeFolder = "Northwind";
    c.baseFolderCode = 2;
    c.files = {{"notes.exe"}, {"notes.ico"}};
    PlanShortcut plain;
    plain.location = 'D';
    plain.targetPath = "notes.exe";
    PlanShortcut named = plain;
    named.location = 'P';
    named.name = "Northwind Notes";
    named.parameters = "/open \"{app}\\today.txt\"";
    named.expandParameters = true;
    named.icon = "notes.ico";
    named.iconIndex = -3;
    named.description = "Notes for the whole team";
    c.shortcuts = {plain, named};
    PlanRegistry path;
    path.hive = 0x80000001u;
    path.valueKind = 1;
    path.subkey = "Software\\Northwind";
    path.valueName = "Path";
    path.text = "{app}";
    path.expand = true;
    PlanRegistry count = path;
    count.valueKind = 4;
    count.valueName = "Count";
    count.text.clear();
    count.expand = false;
    count.dword = 7;
    c.registry = {count, path};
    c.runCode = 1;
    c.runCommand = "notes.exe /first {app}";
    c.expandRunParameters = true;
    c.appId = "northwind.notes";
    c.version = "2.2";
    c.publisher = "Northwind";
    c.aboutUrl = "https://example.com/notes";
    c.helpUrl = "https://example.com/help";
    c.uninstallIcon = "notes.ico";
    c.allowDowngrade = true;
    c.x64 = true;
    c.perUser = true;
    return c;
}

// Where the record starts in a serialised configuration: after the
// finishing section, which the setup program's readers find.
size_t recordStart(Bytes& bytes) {
    SetupConfig setup{};
    EXPECT_EQ(parseConfiguration(bytes.data(), uint32_t(bytes.size()), &setup), PackageOk);
    uint8_t* finishing = nullptr;
    PackageExtension x;
    checkPlan(setup.recordCursor, setup.configEnd, nullptr, &finishing, &x);
    PlanCursor cursor = {finishing, setup.configEnd};
    FinishingSection f;
    EXPECT_EQ(readFinishing(&cursor, &f), PackageOk);
    return size_t(cursor.position - bytes.data());
}

TEST(Format, ExtensionRecordRoundTrips) {
    Configuration written = everyNewField();
    Bytes bytes = serializeConfiguration(written);
    Configuration read;
    std::string where;
    ASSERT_EQ(readConfiguration(bytes, read, where), PackageOk) << where;
    EXPECT_TRUE(read == written);
    EXPECT_EQ(read.shortcuts[1].description, "Notes for the whole team");
    EXPECT_EQ(read.shortcuts[1].iconIndex, -3);
    EXPECT_FALSE(read.shortcuts[0].hasDetails());
    EXPECT_TRUE(read.registry[1].expand);
    EXPECT_FALSE(read.registry[0].expand);

    // Today's sections lie where they always did: the same configuration
    // without the new fields is the exact start of this one.
    Configuration old = written;
    old.appId = old.version = old.publisher = old.aboutUrl = old.helpUrl = old.uninstallIcon = "";
    old.allowDowngrade = old.expandRunParameters = old.x64 = old.perUser = false;
    old.registry[1].expand = false;
    old.shortcuts[1] = old.shortcuts[0];
    old.shortcuts[1].location = 'P';
    Bytes before = serializeConfiguration(old);
    size_t start = recordStart(bytes);
    EXPECT_EQ(start, before.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + long(start)), before);
    EXPECT_EQ(bytes[start], ExtensionVersion);
    EXPECT_EQ(readLittle32(bytes.data() + start + 1), bytes.size() - start - ExtensionHeadBytes);

    // Up to seven zeros of alignment after the record are no part of it.
    for (size_t zeros : {1, 7}) {
        Bytes padded = bytes;
        padded.resize(bytes.size() + zeros, 0);
        ASSERT_EQ(readConfiguration(padded, read, where), PackageOk) << zeros;
        EXPECT_TRUE(read == written);
    }
}

TEST(Format, MalformedExtensionRecordsAreRefused) {
    Bytes sound = serializeConfiguration(everyNewField());
    const size_t at = recordStart(sound);
    // Offsets into the record: version, length, then the first field (the
    // app id, "northwind.notes" and its 0x00).
    const size_t length = at + 1, firstId = at + 5, firstLength = at + 6, firstText = at + 8;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    auto put16 = [](Bytes& b, size_t i, uint16_t v) { b[i] = uint8_t(v), b[i + 1] = uint8_t(v >> 8); };
    // The index fields of a configuration: FieldExpandedValues and the
    // second shortcut's field, found by their ids and lengths.
    auto fieldAt = [&](const Bytes& b, uint8_t id) {
        size_t p = firstId;
        while (b[p] != id) p += 3 + size_t(b[p + 1] | b[p + 2] << 8);
        return p;
    };
    Case cases[] = {
        {"record cut before its length", [&](Bytes& b) { b.resize(at + 3); }},
        {"length past the end", [&](Bytes& b) { putWord(b, length, uint32_t(b.size())); }},
        {"length short of the fields", [&](Bytes& b) { putWord(b, length, readLittle32(b.data() + length) - 1); }},
        {"unknown version", [&](Bytes& b) { b[at] = ExtensionVersion + 1; }},
        {"unknown field id", [&](Bytes& b) { b[firstId] = FieldLastKnown + 1; }},
        {"field id 0", [&](Bytes& b) { b[firstId] = 0; }},
        {"field length past the record", [&](Bytes& b) { put16(b, firstLength, 0xFFFF); }},
        {"text without its 0x00", [&](Bytes& b) { b[firstText + 15] = 'x'; }},
        {"empty text", [&](Bytes& b) { b[firstText] = 0; }},
        {"a field given twice", [&](Bytes& b) { b[fieldAt(b, FieldVersion)] = FieldAppId; }},
        {"unknown option", [&](Bytes& b) { b[fieldAt(b, FieldOptions) + 3] = 0x80; }},
        {"marked value past the records", [&](Bytes& b) { put16(b, fieldAt(b, FieldExpandedValues) + 3, 2); }},
        {"marked value that is a number", [&](Bytes& b) { put16(b, fieldAt(b, FieldExpandedValues) + 3, 0); }},
        {"shortcut index past the shortcuts", [&](Bytes& b) { put16(b, fieldAt(b, FieldShortcut) + 3, 2); }},
        {"unknown shortcut flag", [&](Bytes& b) { b[fieldAt(b, FieldShortcut) + 5] = 0x81; }},
        {"link name leading into a folder", [&](Bytes& b) { b[fieldAt(b, FieldShortcut) + 3 + 7 + 3] = '\\'; }},
        {"bytes after the record", [&](Bytes& b) { b.push_back(1); }},
        {"eight zeros after the record", [&](Bytes& b) { b.resize(b.size() + 8, 0); }},
        {"a record where only padding may stand", [&](Bytes& b) { b.resize(at), b.push_back(0), b.push_back(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = sound;
        c.damage(bytes);
        Configuration read;
        std::string where;
        EXPECT_EQ(readConfiguration(bytes, read, where), PackageExtensionMalformed);
        SetupConfig setup{};
        ASSERT_EQ(parseConfiguration(bytes.data(), uint32_t(bytes.size()), &setup), PackageOk);
        uint8_t* finishing = nullptr;
        PackageExtension x;
        EXPECT_EQ(checkPlan(setup.recordCursor, setup.configEnd, nullptr, &finishing, &x), PackageExtensionMalformed);
    }
}

}  // namespace
