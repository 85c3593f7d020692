#include "packager/configuration.h"

#include <cstring>
#include <stdexcept>
#include <tuple>

#include "package/extension.h"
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
    void text(std::string_view s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    void bytes(const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
};

auto fields(const PlanShortcut& s) {
    return std::tie(s.location, s.targetPath, s.name, s.parameters, s.icon, s.iconIndex, s.description,
                    s.expandParameters);
}
auto fields(const PlanRegistry& r) {
    return std::tie(r.hive, r.valueKind, r.subkey, r.valueName, r.text, r.dword, r.expand);
}

// Order counts: the same records in another order are unequal. The sizes are compared first,
// because the loop indexes both lists by the length of the first.
template <typename T>
bool sameRecords(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fields(a[i]) != fields(b[i])) return false;
    return true;
}

// The single values that operator== compares, those stored in the extension included; the three
// record lists are compared separately.
auto headFields(const Configuration& c) {
    return std::tie(c.splashBitmap, c.splashSeconds, c.wizardPicture, c.wizardReserved, c.bannerBitmap, c.bannerAlign,
                    c.minOsCode, c.minDotNetCode, c.dotNetInstaller, c.requireAdmin, c.headerTextColor, c.windowTitle,
                    c.productName, c.welcomeText, c.licenceText, c.baseFolderCode, c.relativeFolder, c.brandingText,
                    c.brandingLink, c.groupPath, c.finishText, c.restartFlag, c.runCode, c.runCommand, c.appId,
                    c.version, c.publisher, c.aboutUrl, c.helpUrl, c.uninstallIcon, c.allowDowngrade,
                    c.expandRunParameters, c.x64, c.perUser);
}

// One field of the extension record: id, 16-bit length, the bytes.
void field(Writer& w, uint8_t id, const std::vector<uint8_t>& data) {
    // The length has only 16 bits, so a longer field is refused here; cast down, 65536 would be
    // written as 0 and the bytes after it would be taken for further fields.
    if (data.size() > 0xFFFF) throw std::length_error("an extension field is longer than 65535 bytes");
    w.byte(id);
    w.half(static_cast<uint16_t>(data.size()));
    w.bytes(data);
}

// An empty text gets no field at all and comes back as empty. The closing zero counts in the
// length: "1.2" is stored with length 4, so the longest text has 65534 bytes.
void textField(Writer& w, uint8_t id, const std::string& text) {
    if (text.empty()) return;
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    field(w, id, data);
}

// The fields are collected in a buffer of their own first, since their total size is written ahead
// of them, after the version byte.
void writeExtension(Writer& w, const Configuration& c) {
    std::vector<uint8_t> fields;
    Writer f{fields};
    textField(f, FieldAppId, c.appId);
    textField(f, FieldVersion, c.version);
    textField(f, FieldPublisher, c.publisher);
    textField(f, FieldAboutUrl, c.aboutUrl);
    textField(f, FieldHelpUrl, c.helpUrl);
    textField(f, FieldUninstallIcon, c.uninstallIcon);
    uint8_t options = (c.allowDowngrade ? OptionAllowDowngrade : 0) |
                      (c.expandRunParameters ? OptionExpandRunParameters : 0) | (c.x64 ? OptionArchitectureX64 : 0) |
                      (c.perUser ? OptionPerUser : 0);
    // No options field means that every option is off.
    if (options) field(f, FieldOptions, {options});
    std::vector<uint8_t> expanded;
    Writer e{expanded};
    // One field lists the indexes of all records to expand, 16 bits each: records 1 and 4 give 01
    // 00 04 00.
    for (size_t i = 0; i < c.registry.size(); ++i)
        if (c.registry[i].expand) e.half(static_cast<uint16_t>(i));
    if (!expanded.empty()) field(f, FieldExpandedValues, expanded);
    for (size_t i = 0; i < c.shortcuts.size(); ++i) {
        const PlanShortcut& s = c.shortcuts[i];
        // Location and target are already in the main shortcut list; only a shortcut with more
        // than that gets a field here, tied to its record by the index that opens the data.
        if (!s.hasDetails()) continue;
        std::vector<uint8_t> data;
        Writer d{data};
        d.half(static_cast<uint16_t>(i));
        d.byte(s.expandParameters ? ShortcutExpandParameters : 0);
        // The cast keeps the bits of a negative index: -1 is stored as FF FF FF FF.
        d.word(static_cast<uint32_t>(s.iconIndex));
        d.text(s.name);
        d.text(s.parameters);
        d.text(s.icon);
        d.text(s.description);
        field(f, FieldShortcut, data);
    }
    w.byte(ExtensionVersion);
    w.word(static_cast<uint32_t>(fields.size()));
    w.bytes(fields);
}

std::vector<uint8_t> spanOf(const uint8_t* p, uint32_t n) {
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

// A std::string must not be built from a null pointer, so null becomes the empty text.
std::string textOf(const char* p) { return p ? std::string(p) : std::string(); }

}  // namespace

// Finds the marker anywhere in the text, in exactly this lower-case spelling.
bool holdsAppFolder(const std::string& text) { return text.find("{app}") != std::string::npos; }

// Must cover everything that writeExtension can store: a setting tested there but not here would
// be lost whenever it is the only one set.
bool Configuration::hasExtension() const {
    if (!appId.empty() || !version.empty() || !publisher.empty() || !aboutUrl.empty() || !helpUrl.empty() ||
        !uninstallIcon.empty() || allowDowngrade || expandRunParameters || x64 || perUser)
        return true;
    for (const PlanShortcut& s : shortcuts)
        if (s.hasDetails()) return true;
    for (const PlanRegistry& r : registry)
        if (r.expand) return true;
    return false;
}

bool Configuration::operator==(const Configuration& other) const {
    return headFields(*this) == headFields(other) && files == other.files && sameRecords(shortcuts, other.shortcuts) &&
           sameRecords(registry, other.registry);
}

std::vector<uint8_t> serializeConfiguration(const Configuration& c) {
    // Room for the whole of it at once (and its rounding up to eight bytes):
    // grown by doubling, the files' names (1.6 MB at 25,000 files) would be
    // held twice while they are copied. Too little room only costs a copy.
    size_t room = 4096 + c.splashBitmap.size() + c.wizardPicture.size() + c.bannerBitmap.size() +
                  c.dotNetInstaller.size() + c.windowTitle.size() + c.productName.size() + c.welcomeText.size() +
                  c.licenceText.size() + c.relativeFolder.size() + c.brandingText.size() + c.brandingLink.size() +
                  c.groupPath.size() + c.finishText.size() + c.runCommand.size() + c.appId.size() + c.version.size() +
                  c.publisher.size() + c.aboutUrl.size() + c.helpUrl.size() + c.uninstallIcon.size();
    room += c.files.pathBytes() + 11 * c.files.size();
    for (const PlanShortcut& s : c.shortcuts)
        room += s.targetPath.size() + s.name.size() + s.parameters.size() + s.icon.size() + s.description.size() + 32;
    for (const PlanRegistry& r : c.registry) room += r.subkey.size() + r.valueName.size() + r.text.size() + 16;
    std::vector<uint8_t> out;
    out.reserve(room);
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

    for (size_t i = 0; i < c.files.size(); ++i) {
        const PlanFile& f = c.files[i];
        w.text(c.files.path(i));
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
        if (r.valueType() == RegistryDword) w.word(r.dword);
        else w.text(r.text);
    }
    w.word(0);
    w.text(c.finishText);
    w.byte(c.restartFlag);
    w.byte(c.runCode);
    if (c.runCode != 0) w.text(c.runCommand);
    if (c.hasExtension()) writeExtension(w, c);
    return out;
}

int32_t readConfiguration(const std::vector<uint8_t>& bytes, Configuration& c, std::string& where) {
    c = Configuration();
    // The readers take the setup program's own buffer, which they only
    // read, and want one to point into even when it is empty.
    uint8_t none = 0;
    uint8_t* base = bytes.empty() ? &none : const_cast<uint8_t*>(bytes.data());
    SetupConfig setup;
    std::memset(&setup, 0, sizeof setup);
    uint32_t size = static_cast<uint32_t>(bytes.size());
    int32_t status = parseConfiguration(base, size, &setup);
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
    // Room for the whole file table at once: grown by doubling, its names
    // (1.6 MB at 25,000 files) were held twice while they were copied.
    size_t count = 0, pathBytes = 0;
    for (PlanCursor ahead = cursor; readFileEntry(&ahead, &entry) == PackageOk; ++count)
        pathBytes += std::strlen(entry.relativePath);
    c.files.reserve(count, pathBytes);
    while ((status = readFileEntry(&cursor, &entry)) == PackageOk)
        c.files.add(entry.relativePath, {entry.dataOffset, entry.chunkCount, entry.dataChecksum});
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
    while ((status = readShortcut(&cursor, &shortcut)) == PackageOk) {
        PlanShortcut s;
        s.location = shortcut.location;
        s.targetPath = shortcut.targetPath;
        c.shortcuts.push_back(s);
    }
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

    PackageExtension x;
    status = readExtension(cursor.position, setup.configEnd, static_cast<uint32_t>(c.shortcuts.size()),
                           static_cast<uint32_t>(c.registry.size()), &x);
    if (status != PackageOk) {
        where = "extension record";
        return status;
    }
    c.appId = textOf(x.appId);
    c.version = textOf(x.version);
    c.publisher = textOf(x.publisher);
    c.aboutUrl = textOf(x.aboutUrl);
    c.helpUrl = textOf(x.helpUrl);
    c.uninstallIcon = textOf(x.uninstallIcon);
    c.allowDowngrade = (x.options & OptionAllowDowngrade) != 0;
    c.expandRunParameters = (x.options & OptionExpandRunParameters) != 0;
    c.x64 = (x.options & OptionArchitectureX64) != 0;
    c.perUser = (x.options & OptionPerUser) != 0;
    for (size_t i = 0; i < c.registry.size(); ++i) {
        c.registry[i].expand = expandsValue(&x, static_cast<uint32_t>(i)) != 0;
        if (c.registry[i].expand && c.registry[i].valueType() == RegistryDword) {
            where = "extension record, registry record " + std::to_string(i);
            return PackageExtensionMalformed;
        }
    }
    for (size_t i = 0; i < c.shortcuts.size(); ++i) {
        ShortcutDetails d;
        if (!findShortcutDetails(&x, static_cast<uint32_t>(i), &d)) continue;
        PlanShortcut& s = c.shortcuts[i];
        s.name = textOf(d.name);
        s.parameters = textOf(d.parameters);
        s.icon = textOf(d.icon);
        s.iconIndex = d.iconIndex;
        s.description = textOf(d.description);
        s.expandParameters = (d.flags & ShortcutExpandParameters) != 0;
    }
    return PackageOk;
}
