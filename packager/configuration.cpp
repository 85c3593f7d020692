#include "packager/configuration.h"

#include <cstring>
#include <tuple>

#include "package/plan.h"
#include "package/setup_config.h"

namespace {

struct Writer {
    std::vector<uint8_t>& out;
    void byte(uint8_t v) { out.push_back(v); }
    void word(uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void half(uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void text(const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    void bytes(const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
};

auto fields(const PlanFile& f) { return std::tie(f.relativePath, f.dataOffset, f.chunkCount, f.dataChecksum); }
auto fields(const PlanShortcut& s) { return std::tie(s.location, s.targetPath); }
auto fields(const PlanRegistry& r) {
    return std::tie(r.hive, r.valueKind, r.subkey, r.valueName, r.text, r.dword);
}

template <typename T>
bool sameRecords(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fields(a[i]) != fields(b[i])) return false;
    return true;
}

auto headFields(const Configuration& c) {
    return std::tie(c.splashBitmap, c.splashSeconds, c.wizardPicture, c.wizardReserved, c.bannerBitmap,
                    c.bannerAlign, c.minOsCode, c.minDotNetCode, c.dotNetInstaller, c.requireAdmin,
                    c.headerTextColor, c.windowTitle, c.productName, c.welcomeText, c.licenceText,
                    c.baseFolderCode, c.relativeFolder, c.brandingText, c.brandingLink, c.groupPath,
                    c.finishText, c.restartFlag, c.runCode, c.runCommand);
}

std::vector<uint8_t> spanOf(const uint8_t* p, uint32_t n) {
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

std::string textOf(const char* p) { return p ? std::string(p) : std::string(); }

}  // namespace

bool Configuration::operator==(const Configuration& other) const {
    return headFields(*this) == headFields(other) && sameRecords(files, other.files) &&
           sameRecords(shortcuts, other.shortcuts) && sameRecords(registry, other.registry);
}

std::vector<uint8_t> serializeConfiguration(const Configuration& c) {
    std::vector<uint8_t> out;
    Writer w{out};
    // A picture section that is absent is its zero size alone.
    w.word(static_cast<uint32_t>(c.splashBitmap.size()));
    if (!c.splashBitmap.empty()) {
        w.byte(c.splashSeconds);
        w.bytes(c.splashBitmap);
    }
    w.word(static_cast<uint32_t>(c.wizardPicture.size()));
    if (!c.wizardPicture.empty()) {
        w.word(c.wizardReserved);
        w.bytes(c.wizardPicture);
    }
    w.word(static_cast<uint32_t>(c.bannerBitmap.size()));
    if (!c.bannerBitmap.empty()) {
        w.byte(c.bannerAlign);
        w.bytes(c.bannerBitmap);
    }
    w.byte(c.minOsCode);
    w.byte(c.minDotNetCode);
    if (c.minDotNetCode != 0) w.text(c.dotNetInstaller);
    w.byte(c.requireAdmin);
    w.word(static_cast<uint32_t>(c.headerTextColor));
    w.text(c.windowTitle);
    w.text(c.productName);
    w.text(c.welcomeText);
    w.text(c.licenceText);
    w.byte(c.baseFolderCode);
    w.text(c.relativeFolder);
    w.text(c.brandingText);
    w.text(c.brandingLink);

    for (const PlanFile& f : c.files) {
        w.text(f.relativePath);
        w.word(f.dataOffset);
        if (f.dataOffset != 0) {
            w.half(f.chunkCount);
            w.word(f.dataChecksum);
        }
    }
    w.byte(0);
    w.text(c.groupPath);
    if (!c.groupPath.empty()) w.byte(0);
    for (const PlanShortcut& s : c.shortcuts) {
        w.byte(s.location);
        w.text(s.targetPath);
    }
    w.byte(0);
    for (const PlanRegistry& r : c.registry) {
        w.word(r.hive);
        w.byte(r.valueKind);
        w.text(r.subkey);
        if (!r.isDefault()) w.text(r.valueName);
        if (r.valueType() == 4) w.word(r.dword);
        else w.text(r.text);
    }
    w.word(0);
    w.text(c.finishText);
    w.byte(c.restartFlag);
    w.byte(c.runCode);
    if (c.runCode != 0) w.text(c.runCommand);
    return out;
}

int32_t readConfiguration(std::vector<uint8_t>& bytes, Configuration& c, std::string& where) {
    c = Configuration();
    // The readers want a non-empty buffer to point into.
    if (bytes.empty()) bytes.reserve(1);
    SetupConfig setup;
    std::memset(&setup, 0, sizeof setup);
    uint32_t size = static_cast<uint32_t>(bytes.size());
    int32_t status = parseConfiguration(bytes.data(), size, &setup);
    if (status != PackageOk) {
        where = "configuration head";
        return status;
    }
    c.splashBitmap = spanOf(setup.splashBitmap, setup.splashSize);
    c.splashSeconds = setup.splashSeconds;
    c.wizardPicture = spanOf(setup.wizardPicture, setup.wizardPictureSize);
    c.wizardReserved = setup.reserved;
    c.bannerBitmap = spanOf(setup.bannerBitmap, setup.bannerSize);
    c.bannerAlign = setup.bannerAlign;
    c.minOsCode = static_cast<uint8_t>(setup.minOsCode);
    c.minDotNetCode = static_cast<uint8_t>(setup.minDotNetCode);
    c.dotNetInstaller = textOf(setup.dotNetInstaller);
    c.requireAdmin = setup.requireAdmin;
    c.headerTextColor = setup.headerTextColor;
    c.windowTitle = textOf(setup.windowTitle);
    c.productName = textOf(setup.productName);
    c.welcomeText = textOf(setup.welcomeText);
    c.licenceText = textOf(setup.licenceText);
    c.baseFolderCode = setup.baseFolderCode;
    c.relativeFolder = textOf(setup.relativeFolder);
    c.brandingText = textOf(setup.brandingText);
    c.brandingLink = textOf(setup.brandingLink);

    PlanCursor cursor = {setup.recordCursor, setup.configEnd};
    FileEntry entry;
    while ((status = readFileEntry(&cursor, &entry)) == PackageOk)
        c.files.push_back({entry.relativePath, entry.dataOffset, entry.chunkCount, entry.dataChecksum});
    if (status != PackageEndOfList) {
        where = "file table, after " + std::to_string(c.files.size()) + " entries";
        return status;
    }
    char* text = nullptr;
    if ((status = readGroupPath(&cursor, &text)) != PackageOk) {
        where = "program group";
        return status;
    }
    c.groupPath = text;
    ShortcutRecord shortcut;
    while ((status = readShortcut(&cursor, &shortcut)) == PackageOk)
        c.shortcuts.push_back({shortcut.location, shortcut.targetPath});
    if (status != PackageEndOfList) {
        where = "shortcut records";
        return status;
    }
    RegistryRecord record;
    while ((status = readRegistryRecord(&cursor, &record)) == PackageOk) {
        PlanRegistry r;
        r.hive = record.hive;
        r.valueKind = record.valueKind;
        r.subkey = record.subkey;
        r.valueName = textOf(record.valueName);
        if (record.valueType == RegistryDword) r.dword = readLittle32(record.valueData);
        else r.text = reinterpret_cast<const char*>(record.valueData);
        c.registry.push_back(r);
    }
    if (status != PackageEndOfList) {
        where = "registry records";
        return status;
    }
    if ((status = readFinishText(&cursor, &text)) != PackageOk) {
        where = "finish text";
        return status;
    }
    c.finishText = text;
    FinishingSection finishing;
    if ((status = readFinishing(&cursor, &finishing)) != PackageOk) {
        where = "finishing section";
        return status;
    }
    c.restartFlag = finishing.restartFlag;
    c.runCode = finishing.runCode;
    c.runCommand = textOf(finishing.runCommand);
    return PackageOk;
}
