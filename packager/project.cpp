#include "packager/project.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <toml++/toml.h>

#include "packager/cli.h"
#include "packager/codepage.h"
#include "packager/compress.h"
#include "packager/input_file.h"
#include "packager/package_file.h"
#include "packager/picture.h"
#include "packager/windows_names.h"
#include "wizard/bitmap.h"

#include "package/codes.h"

namespace fs = std::filesystem;

namespace {

// Pairs a spelling used in the project file with the code stored for it. Fields::code goes from
// name to code by exact, case-sensitive comparison, and nameOf goes back. Names may share a code,
// so the order of a table decides which spelling comes back.
struct Named {
    const char* name;
    uint8_t code;
};

const Named BaseFolders[] = {
    {"windows-drive", BaseWindowsDrive},
    {"program-files", BaseProgramFiles},
    {"common-files", BaseCommonFiles},
    {"windows", BaseWindowsFolder},
    {"system", BaseSystemFolder},
    {"user-profile", BaseUserProfile},
    {"app-data", BaseAppData},
    {"documents", BaseDocuments},
    {"desktop", BaseDesktop},
    {"current-directory", BaseCurrentFolder},
    {"user-programs", BaseUserPrograms},
};
// Bases a user without administrator rights cannot write to.
const uint8_t ElevatedBases[] = {1, 2, 3, 4, 5};
const Named Architectures[] = {{"x86", 0}, {"x64", 1}};
// Lower codes are newer systems; "10" stands for every version after 8.1.
const Named WindowsVersions[] = {
    {"10", OsWindows10},    {"8.1", OsWindows81}, {"8", OsWindows8},
    {"7", OsWindows7},      {"vista", OsVista},   {"xp-x64", OsServer2003},
    {"2003", OsServer2003}, {"xp", OsXp},         {"2000", Os2000},
    {"me", OsMe},           {"98", Os98},         {"95", Os95},
    {"nt4", OsNt4},         {"nt3.51", OsNt351},
};
// Exact spellings: requirements() rewrites a plain "4" to "4.0" before it searches here.
const Named DotNetVersions[] = {
    {"4.7", DotNet47}, {"4.6", DotNet46}, {"4.5", DotNet45}, {"4.0", DotNet40}, {"3.5", DotNet35},
    {"3.0", DotNet30}, {"2.0", DotNet20}, {"1.1", DotNet11}, {"1.0", DotNet10},
};
const Named ShortcutLocations[] = {
    {"desktop", ShortcutDesktop},          {"start-menu", ShortcutStartMenu},   {"startup", ShortcutStartup},
    {"quick-launch", ShortcutQuickLaunch}, {"program-group", ShortcutPrograms},
};
const Named BannerAlignments[] = {
    {"left", BannerLeft}, {"centre", BannerCentre}, {"center", BannerCentre}, {"right", BannerRight}};
// "path" and "address" share one code. finish() therefore keeps the name as written to check each
// by its own rule, and runCodeName looks at the command to tell them apart.
const Named RunActions[] = {
    {"none", RunNothing},
    {"install-folder", RunInInstallFolder},
    {"program-files", RunInProgramFiles},
    {"windows-folder", RunInWindowsFolder},
    {"system-folder", RunInSystemFolder},
    {"path", RunFullPath},
    {"address", RunFullPath},
};
// registry() tests for a dword with the plain number 4, so the code given to "dword" here and that
// test have to stay equal.
const Named ValueTypes[] = {
    {"string", RegistryString}, {"expand-string", RegistryExpandString}, {"dword", RegistryDword}};

// Separate from Named because a hive's value needs 32 bits. Both spellings are accepted when
// reading, while hiveName and the error texts give the short one. Zero must not become a hive's
// value, since registry() takes it as "no hive matched".
struct Hive {
    const char* shortName;
    const char* longName;
    uint32_t value;
};
const Hive Hives[] = {
    {"HKCR", "HKEY_CLASSES_ROOT", HiveClassesRoot},
    {"HKCU", "HKEY_CURRENT_USER", HiveCurrentUser},
    {"HKLM", "HKEY_LOCAL_MACHINE", HiveLocalMachine},
    {"HKU", "HKEY_USERS", HiveUsers},
    {"HKPD", "HKEY_PERFORMANCE_DATA", HivePerformanceData},
    {"HKCC", "HKEY_CURRENT_CONFIG", HiveCurrentConfig},
    {"HKDD", "HKEY_DYN_DATA", HiveDynData},
};

// Texts of the extension record; its fields hold at most 65535 bytes.
const size_t TextFieldLimit = 2047;

// Joins the names for an error message, each in quotes: the table of architectures gives "x86",
// "x64".
template <size_t N>
std::string nameList(const Named (&table)[N]) {
    std::string out;
    for (const Named& n : table) out += (out.empty() ? "\"" : ", \"") + std::string(n.name) + "\"";
    return out;
}

// Reverse lookup that returns the first name with the code, or null when there is none. For shared
// codes the earlier row wins: a banner written "center" comes back as "centre", and "2003" comes
// back as "xp-x64". Callers that build a std::string from the result must know the code is in the
// table.
template <size_t N>
const char* nameOf(const Named (&table)[N], uint8_t code) {
    for (const Named& n : table)
        if (n.code == code) return n.name;
    return nullptr;
}

// Nothing larger than this fits in a setup program.
const uint64_t InputLimit = MaxSetupBytes;

// Everything wrong with a project, gathered so that the vendor sees every
// mistake in one run, in the order of the file's lines.
struct Findings {
    struct Entry {
        int line;
        std::string text;  // "FILE:LINE: message"
    };
    // Kept in the order of discovery, which differs from the order of the file because steps run
    // in an order of their own; sorting happens when the reading is over.
    std::vector<Entry> errors, warnings;

    // Takes the entries by value so that the sort leaves the caller's list alone. The sort is
    // stable, so several messages for one line keep the order in which they were found. An empty
    // list gives an empty string.
    static std::string joined(std::vector<Entry> entries) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.line < b.line; });
        std::string out;
        for (const Entry& e : entries) out += (out.empty() ? "" : "\n") + e.text;
        return out;
    }
};

// Thrown once an error is recorded, to leave the rest of one step that
// cannot go on without the value; the reader goes on with the next step.
struct StepAbandoned {};

// Levenshtein distance, for the nearest known name of a mistyped field.
size_t editDistance(const std::string& a, const std::string& b) {
    // One row of the usual distance table is enough. Before each round row[j] is the cost of
    // turning the first i - 1 characters of a into the first j of b; the start values are the cost
    // of inserting j characters into nothing.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the value up and to the left of the current cell, which the row has already
        // overwritten by the time it is needed. For a = "ab" and b = "b" the row goes from 0 1 to
        // 1 1 and then to 2 1, so the distance is 1: one deletion.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// One table of the project, with the fields it may hold. Every read names
// the line of the value in its error; a field of the wrong type is reported
// and read as its default, so that the reading goes on. The fields read are
// the fields known: fields nobody asked for are errors.
class Fields {
public:
    // Keeps references to the table and the findings, so both must outlive this object. The
    // prefix, such as "files.", is put before field names in messages and is empty for the root
    // table.
    Fields(const std::string& file, const toml::table& table, std::string prefix, Findings& findings)
        : file_(file), table_(table), prefix_(std::move(prefix)), findings_(findings) {}

    // A field that is absent has no node, and its error falls back to the line of the table that
    // should have held it. That is why callers may pass the result of a failed lookup straight on.
    int lineOf(const toml::node* at) const { return at ? static_cast<int>(at->source().begin.line) : lineOfTable(); }
    void report(const toml::node* at, const std::string& message) const { report(lineOf(at), message); }
    // A field that several steps read is reported once.
    void report(int line, const std::string& message) const {
        // Two reports count as the same when file, line and message all agree. product_name, for
        // one, is read for the registry name, the window title and the version resource, and a
        // wrong type there would otherwise show up several times.
        std::string text = file_ + ":" + std::to_string(line) + ": " + message;
        for (const Findings::Entry& e : findings_.errors)
            if (e.text == text) return;
        findings_.errors.push_back({line, text});
    }
    // Warnings do not stop the build: they reach the caller through Project::warnings, and only
    // when there is no error. Unlike errors they are not checked for repeats.
    void warn(const std::string& key, const std::string& message) const {
        int line = lineOf(table_.get(key));
        findings_.warnings.push_back({line, file_ + ":" + std::to_string(line) + ": warning: " + message});
    }
    // Must be called inside a step, because nothing but step() catches StepAbandoned. Being marked
    // as never returning also lets functions such as headerColor end in a fail without a return
    // statement.
    [[noreturn]] void fail(const toml::node* at, const std::string& message) const {
        report(at, message);
        throw StepAbandoned();
    }
    [[noreturn]] void fail(const std::string& key, const std::string& message) const { fail(table_.get(key), message); }

    // The one place that adds to the known fields. The name is noted even when the field is
    // absent, so an optional field the project left out can still be offered as the nearest known
    // name. A direct table_.get, as in fail and warn, does not make a field known.
    const toml::node* node(const std::string& key) {
        known_.insert(key);
        return table_.get(key);
    }
    std::string label(const std::string& key) const { return "\"" + prefix_ + key + "\""; }

    bool has(const std::string& key) { return node(key) != nullptr; }

    // The fallback stands in for an absent field and for one of the wrong type; an empty string
    // that is present is returned as it is. Callers that must tell absent from empty ask has() as
    // well.
    std::string text(const std::string& key, const std::string& fallback = "") {
        const toml::node* n = node(key);
        if (!n) return fallback;
        if (!n->is_string()) return mistyped(n, label(key) + " must be a string", fallback);
        return **n->as_string();
    }
    bool boolean(const std::string& key, bool fallback) {
        const toml::node* n = node(key);
        if (!n) return fallback;
        if (!n->is_boolean()) return mistyped(n, label(key) + " must be true or false", fallback);
        return **n->as_boolean();
    }
    // Both bounds are allowed values. A number outside them is reported and replaced by the
    // fallback, not clamped, so a caller may narrow the result to a type that holds low to high.
    int64_t integer(const std::string& key, int64_t fallback, int64_t low, int64_t high) {
        const toml::node* n = node(key);
        if (!n) return fallback;
        if (!n->is_integer()) return mistyped(n, label(key) + " must be an integer", fallback);
        int64_t v = **n->as_integer();
        if (v < low || v > high)
            return mistyped(n, label(key) + " must lie between " + std::to_string(low) + " and " + std::to_string(high),
                            fallback);
        return v;
    }
    // Null means absent or of the wrong type, and the second case has been reported already. A
    // caller that requires the table has to ask has() to avoid a second error.
    const toml::table* table(const std::string& key) {
        const toml::node* n = node(key);
        if (!n) return nullptr;
        if (!n->is_table())
            return mistyped<const toml::table*>(n, label(key) + " must be a table ([" + prefix_ + key + "])", nullptr);
        return n->as_table();
    }
    // A result that is not null holds tables alone, which is why read() can dereference as_table()
    // on each element without a check.
    const toml::array* tables(const std::string& key) {
        const toml::node* n = node(key);
        if (!n) return nullptr;
        if (!n->is_array_of_tables())
            return mistyped<const toml::array*>(n, label(key) + " must be an array of tables ([[" + key + "]])",
                                                nullptr);
        return n->as_array();
    }
    // The code of a named value; an unknown name is reported and read as
    // the fallback's code (0 when the fallback is no name either).
    template <size_t N>
    uint8_t code(const std::string& key, const Named (&table)[N], const char* fallback) {
        // An empty fallback makes a field required: when it is absent the empty text matches no
        // name and the error below is reported at the table's line. The shortcut's "location"
        // relies on this.
        std::string value = text(key, fallback);
        for (const Named& n : table)
            if (value == n.name) return n.code;
        report(table_.get(key), label(key) + " \"" + value + "\" is not one of " + nameList(table));
        for (const Named& n : table)
            if (std::string(fallback) == n.name) return n.code;
        return 0;
    }

    // Has to run after the last read of the table, since a field not yet asked for would be
    // reported as unknown. Equal distances are settled by the alphabetical order of the known
    // names, because only a smaller distance replaces the best one.
    void rejectUnknown() const {
        for (auto&& [key, value] : table_) {
            std::string name(key.str());
            if (known_.count(name)) continue;
            std::string nearest;
            size_t best = SIZE_MAX;
            for (const std::string& k : known_) {
                size_t d = editDistance(name, k);
                if (d < best) best = d, nearest = k;
            }
            report(&value, "unknown field \"" + prefix_ + name + "\"" +
                               (nearest.empty() ? "" : "; the nearest known field is \"" + prefix_ + nearest + "\""));
        }
    }
    int lineOfTable() const { return static_cast<int>(table_.source().begin.line); }
    const std::string& file() const { return file_; }
    Findings& findings() const { return findings_; }

private:
    template <class T>
    T mistyped(const toml::node* at, const std::string& message, T fallback) const {
        report(at, message);
        return fallback;
    }

    std::string file_;
    const toml::table& table_;
    std::string prefix_;
    Findings& findings_;
    // Belongs to one Fields object, so each [[files]] or [[registry]] table collects its own set.
    std::set<std::string> known_;
};

// A folder a "**" search is in, by its device and node, and the one it is in.
struct Searching {
    dev_t device;
    ino_t node;
    std::shared_ptr<const Searching> outer;
};

class ProjectReader {
public:
    ProjectReader(const std::string& path, Project& project, Findings& findings, unsigned threads)
        : path_(path), base_(fs::path(path).parent_path()), project_(project), findings_(findings), threads_(threads) {}

    // Each step reads its fields before it checks them, so that a step
    // left at its first error has still told the table which fields exist.
    void read(const toml::table& root) {
        Fields top(path_, root, "", findings_);
        Configuration& c = project_.config;
        // First, because convert() uses the chosen code page for the steps that follow.
        step([&] {
            project_.codePage = top.text("code_page", "windows-1252");
            const auto& pages = knownCodePages();
            if (std::find(pages.begin(), pages.end(), project_.codePage) == pages.end()) {
                // The texts are still checked, against the default.
                project_.codePage = "windows-1252";
                top.fail("code_page",
                         "\"code_page\" must be one of the single-byte Windows code pages: " + joined(pages));
            }
        });
        // Length and backslash are checked on the converted text. The code pages are single-byte,
        // so its size in bytes is its number of characters.
        step([&] {
            c.productName = convert(top, "product_name", top.text("product_name"));
            if (c.productName.empty()) top.fail("product_name", "\"product_name\" is required and must not be empty");
            if (c.productName.find('\\') != std::string::npos)
                top.fail("product_name", "\"product_name\" must not hold a backslash (it names a registry key)");
            if (c.productName.size() > MaxProductNameLength)
                top.fail("product_name",
                         "\"product_name\" is longer than " + std::to_string(MaxProductNameLength) + " characters");
        });
        step([&] {
            // The inner read supplies the default: a product named "Acme" without a window title
            // gets "Acme Setup". A missing product name is left to the step above to report.
            c.windowTitle = convert(top, "window_title", top.text("window_title", top.text("product_name") + " Setup"));
        });
        step([&] { c.welcomeText = convert(top, "welcome_text", top.text("welcome_text")); });
        step([&] {
            // Both fields are asked for before the check, so that neither is called unknown when
            // the two are given together.
            bool text = top.has("licence_text"), file = top.has("licence_file");
            if (text && file) top.fail("licence_file", "give either \"licence_text\" or \"licence_file\", not both");
            if (file) {
                std::string name = top.text("licence_file");
                std::vector<uint8_t> bytes = readFile(top, "licence_file", base_ / name);
                std::string content(bytes.begin(), bytes.end());
                // Editors on Windows like to start UTF-8 files with a byte order mark.
                if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
                // Names the licence file in a conversion error instead of the field, because the
                // character that does not fit stands in that file; the line reported is still the
                // field's.
                c.licenceText = convert(top, "licence_file", content, (base_ / name).string());
            } else {
                c.licenceText = convert(top, "licence_text", top.text("licence_text"));
            }
        });
        step([&] { c.headerTextColor = headerColor(top); });
        step([&] { c.brandingText = convert(top, "branding_text", top.text("branding_text")); });
        step([&] { c.brandingLink = convert(top, "branding_link", top.text("branding_link")); });
        step([&] {
            // Without the field groupPath keeps the value it had, and the path check is not run on
            // an empty text.
            if (top.has("program_group")) {
                c.groupPath = windowsSeparators(convert(top, "program_group", top.text("program_group")));
                checkPath(top, "program_group", c.groupPath);
            }
        });

        step([&] { productIdentity(top); });
        step([&] { identity(top); });
        step([&] { productKind(top); });

        if (const toml::table* t = top.table("requirements"))
            readTable(Fields(path_, *t, "requirements.", findings_), [&](Fields& f) { requirements(f); });
        if (const toml::table* t = top.table("install_folder")) {
            readTable(Fields(path_, *t, "install_folder.", findings_), [&](Fields& f) { installFolder(f); });
        } else if (!top.has("install_folder")) {
            // Reached only when the table is missing. An install_folder of another type was
            // reported by table() and would get a second, misleading message here.
            top.report(nullptr, "[install_folder] with \"relative\" is required");
        }
        if (const toml::table* t = top.table("splash")) {
            readTable(Fields(path_, *t, "splash.", findings_), [&](Fields& f) {
                // Stored as one less than the seconds, so that 1 to 256 fits in a byte: the
                // default 3 is stored as 2 and 256 as 255. The number is read before the picture
                // because picture() may leave the step.
                c.splashSeconds = static_cast<uint8_t>(f.integer("seconds", 3, 1, 256) - 1);
                c.splashBitmap = picture(f, 0, 0);
            });
        }
        if (const toml::table* t = top.table("wizard"))
            readTable(Fields(path_, *t, "wizard.", findings_),
                      [&](Fields& f) { c.wizardPicture = picture(f, PictureMaxWidth, PictureMaxHeight); });
        if (const toml::table* t = top.table("banner")) {
            readTable(Fields(path_, *t, "banner.", findings_), [&](Fields& f) {
                c.bannerAlign = f.code("align", BannerAlignments, "left");
                c.bannerBitmap = picture(f, BannerMaxWidth, BannerMaxHeight);
            });
        }
        // Counted before the files are looked up, so that a "files" entry of the wrong type also
        // marks the list as incomplete. Clashes found later by checkTargets do not count, since
        // the files concerned are in the list and shortcuts can find them.
        size_t errorsBeforeFiles = findings_.errors.size();
        if (const toml::array* a = top.tables("files"))
            for (const toml::node& n : *a)
                readTable(Fields(path_, *n.as_table(), "files.", findings_), [&](Fields& f) { files(f); });
        filesComplete_ = findings_.errors.size() == errorsBeforeFiles;
        // Needs the complete file list, so it runs after the last [[files]] table. It runs outside
        // a step and must therefore report its errors without throwing.
        checkTargets(top);
        if (const toml::array* a = top.tables("shortcuts"))
            for (const toml::node& n : *a)
                readTable(Fields(path_, *n.as_table(), "shortcuts.", findings_), [&](Fields& f) { shortcut(f); });
        if (const toml::array* a = top.tables("registry"))
            for (const toml::node& n : *a)
                readTable(Fields(path_, *n.as_table(), "registry.", findings_), [&](Fields& f) { registry(f); });
        if (const toml::table* t = top.table("finish"))
            readTable(Fields(path_, *t, "finish.", findings_), [&](Fields& f) { finish(f); });
        // Comes after the files, as the icon has to be one of them. The uninstaller itself is not
        // accepted here.
        step([&] {
            if (top.has("uninstall_icon")) c.uninstallIcon = installedFile(top, "uninstall_icon", false);
        });
        // Last, when each section has asked the root table for its name.
        top.rejectUnknown();
    }

private:
    // Runs one step of the reading; an error it met is recorded already.
    template <class Step>
    static void step(Step&& run) {
        // Catches StepAbandoned and nothing else, so other exceptions still reach the caller.
        // Steps may be nested: the inner one ends alone and the outer goes on, as with the icon in
        // identity(). What a step stored before it stopped stays in the project, which loadProject
        // discards on an error.
        try {
            run();
        } catch (const StepAbandoned&) {}
    }

    // Reads one table, then reports the fields it holds that no read asked
    // for, whether or not the reading met an error.
    template <class Read>
    static void readTable(Fields f, Read&& read) {
        step([&] { read(f); });
        f.rejectUnknown();
    }

    static std::string joined(const std::vector<std::string>& names) {
        std::string out;
        for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
        return out;
    }

    // Gives a UTF-8 text in the project's code page. It records a failure but does not throw, so
    // the checks that follow in the same step still run on whatever came out.
    std::string convert(Fields& f, const std::string& key, const std::string& utf8, const std::string& from = "") {
        std::string out, error;
        // Reported, and the reading goes on: the text matters only when
        // there is no error at all.
        if (!toCodePage(utf8, project_.codePage, out, error))
            f.report(f.node(key), (from.empty() ? f.label(key) : from) + ": " + error);
        return out;
    }

    // What names the product across its versions and what the system's list
    // of installed programs shows beside its name.
    void productIdentity(Fields& top) {
        Configuration& c = project_.config;
        // The fields are read in one block ahead of the checks. If a check left the step between
        // them, the rest would be reported as unknown fields.
        c.appId = convert(top, "app_id", top.text("app_id"));
        // identity() has checked its form: one to four dotted numbers.
        c.version = convert(top, "version", top.text("version"));
        c.publisher = convert(top, "publisher", top.text("publisher"));
        c.aboutUrl = convert(top, "url", top.text("url"));
        c.helpUrl = convert(top, "support_url", top.text("support_url"));
        c.allowDowngrade = top.boolean("allow_downgrade", false);
        if (top.has("app_id")) {
            if (c.appId.empty()) top.fail("app_id", "\"app_id\" must not be empty");
            if (c.appId.find('\\') != std::string::npos)
                top.fail("app_id", "\"app_id\" must not hold a backslash (it names a registry key)");
            if (c.appId.size() > MaxProductNameLength)
                top.fail("app_id", "\"app_id\" is longer than " + std::to_string(MaxProductNameLength) + " characters");
        }
        for (const char* key : {"app_id", "publisher", "url", "support_url"})
            if (top.has(key) && top.text(key).size() > TextFieldLimit)
                top.fail(key, top.label(key) + " is longer than " + std::to_string(TextFieldLimit) + " characters");
    }

    // Which Windows the product is for and whether it installs for one user.
    // Read before the sections that a per-user installation restricts.
    void productKind(Fields& top) {
        Configuration& c = project_.config;
        c.x64 = top.code("architecture", Architectures, "x86") == 1;
        c.perUser = top.boolean("per_user", false);
    }

    // A per-user setup program runs without elevation, so nothing it is
    // asked to do may need it: the build refuses it here rather than the
    // installation failing on a user's machine.
    void needsNoElevation(Fields& f, const std::string& key, bool elevated, const std::string& what) {
        if (project_.config.perUser && elevated)
            f.fail(key, what + " needs administrator rights, which a \"per_user\" setup program does not ask for");
    }

    // A file the installation makes: a target of [[files]] or the uninstaller.
    std::string installedFile(Fields& f, const std::string& key, bool uninstallerToo) {
        std::string wanted = windowsSeparators(convert(f, key, f.text(key)));
        std::string folded = foldCase(wanted);
        if (uninstallerToo && folded == foldCase(UninstallerFileName)) return UninstallerFileName;
        const PlanFiles& files = project_.config.files;
        for (size_t i = 0; i < files.size(); ++i)
            if (foldCase(files.path(i)) == folded) return std::string(files.path(i));
        f.fail(key, f.label(key) + " \"" + wanted + "\" is not a file of [[files]]" +
                        (uninstallerToo ? " nor \"Uninstall.exe\"" : ""));
    }

    // A file the project names, read whole; a failure names the field's line.
    std::vector<uint8_t> readFile(Fields& f, const std::string& key, const fs::path& path) {
        std::vector<uint8_t> bytes;
        std::string problem = readInputFile(path.string(), InputLimit, bytes);
        if (!problem.empty()) f.fail(key, f.label(key) + ": " + path.string() + ": " + problem);
        // Recorded once the reading has succeeded. The licence, the icon and the pictures pass
        // through here; the sources of [[files]] are kept in project_.sources instead.
        project_.otherInputs.push_back(path.string());
        return bytes;
    }

    void checkPath(Fields& f, const std::string& key, const std::string& path) {
        std::string problem = checkRelativePath(path);
        if (!problem.empty()) f.fail(key, f.label(key) + " \"" + path + "\" cannot be used: " + problem);
    }

    int32_t headerColor(Fields& f) {
        std::string value = f.text("header_text_color", "default");
        if (value == "default") return 0;
        if (value == "hidden") return -1;
        // The digits are checked beforehand because stoul would accept a sign or stop early at a
        // stray character. Six digits fit in 32 bits with the top byte free.
        if (value.size() == 7 && value[0] == '#' &&
            value.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
            uint32_t rgb = static_cast<uint32_t>(std::stoul(value.substr(1), nullptr, 16));
            // Stored as 0x00BBGGRR.
            return static_cast<int32_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
        }
        f.fail("header_text_color", "\"header_text_color\" must be \"default\", \"hidden\" or \"#RRGGBB\"");
    }

    // Texts of the version resource stay UTF-8 here: the resource holds
    // them in UTF-16, whatever the code page.
    void identity(Fields& f) {
        Identity& id = project_.identity;
        id.productName = f.text("product_name");
        id.publisher = f.text("publisher");
        id.copyright = f.text("copyright");
        id.description = f.text("description", id.productName + " Setup");
        // A step within the step, so that a bad icon does not keep the version below from being
        // read and checked.
        step([&] {
            if (!f.has("icon")) return;
            std::string file = f.text("icon");
            fs::path path = base_ / file;
            if (file.empty()) f.fail("icon", f.label("icon") + " must name a file");
            id.iconBytes = readFile(f, "icon", path);
            std::string problem = readIconFile(id.iconBytes, id.icon);
            if (!problem.empty()) f.fail("icon", path.string() + ": " + problem);
            id.iconFile = path.string();
        });
        // A version of the wrong type is reported as that alone.
        if (f.has("version") && f.node("version")->is_string()) {
            id.versionText = f.text("version");
            std::string problem = parseVersion(id.versionText, id.version);
            if (!problem.empty()) f.fail("version", "\"version\" \"" + id.versionText + "\" " + problem);
            // Set after the version has parsed, so the flag means that id.version holds a valid
            // one.
            id.hasVersion = true;
        }
    }

    void requirements(Fields& f) {
        Configuration& c = project_.config;
        c.requireAdmin = f.boolean("administrator", false) ? 1 : 0;
        // Guarded by has() because the empty fallback would make the field required. An absent
        // field leaves minOsCode as it was.
        if (f.has("windows")) c.minOsCode = f.code("windows", WindowsVersions, "");
        // Asked for ahead of the .NET check, which may leave the step; the installer text would
        // otherwise be called an unknown field.
        bool installer = f.has("dotnet_installer");
        if (installer) c.dotNetInstaller = convert(f, "dotnet_installer", f.text("dotnet_installer"));
        if (f.has("dotnet")) {
            std::string v = f.text("dotnet");
            if (v == "4") v = "4.0";
            bool found = false;
            for (const Named& n : DotNetVersions)
                if (v == n.name) c.minDotNetCode = n.code, found = true;
            if (!found)
                f.fail("dotnet", "the .NET version \"" + v + "\" cannot be required; the setup program tells apart " +
                                     nameList(DotNetVersions));
        }
        if (installer && !f.has("dotnet")) f.fail("dotnet_installer", "\"dotnet_installer\" needs \"dotnet\"");
        needsNoElevation(f, "administrator", c.requireAdmin != 0, "\"requirements.administrator\" = true");
    }

    void installFolder(Fields& f) {
        Configuration& c = project_.config;
        // The default follows per_user, which productKind has set by now: a per-user setup goes to
        // "user-programs", any other to "program-files".
        c.baseFolderCode = f.code("base", BaseFolders, c.perUser ? "user-programs" : "program-files");
        bool hasRelative = f.has("relative");
        if (hasRelative) c.relativeFolder = windowsSeparators(convert(f, "relative", f.text("relative")));
        bool elevated = std::find(std::begin(ElevatedBases), std::end(ElevatedBases), c.baseFolderCode) !=
                        std::end(ElevatedBases);
        // Checked before the missing "relative" is reported, so of the two mistakes this one is
        // named first.
        needsNoElevation(f, "base", elevated, "the base \"" + f.text("base") + "\"");
        if (!hasRelative) f.fail(nullptr, "\"install_folder.relative\" is required");
        checkPath(f, "relative", c.relativeFolder);
    }

    // The picture of a table, with a warning when it is larger than the
    // wizard's room for it (0 x 0: no limit): the rest is cut off.
    std::vector<uint8_t> picture(Fields& f, int32_t width, int32_t height) {
        if (!f.has("picture")) f.fail(nullptr, f.label("picture") + " is required");
        std::string file = f.text("picture");
        std::vector<uint8_t> bitmap;
        std::string error;
        // The file is converted in memory, and what is returned is the resulting bitmap, not the
        // bytes of the file.
        if (!pictureToBitmap(readFile(f, "picture", base_ / file), bitmap, error))
            f.fail("picture", (base_ / file).string() + ": " + error);
        PictureInfo info;
        int32_t rows = 0;
        // A bitmap stored from the top row down has a negative height, so -200 counts as 200 rows.
        // A width limit of 0 skips this check and the warning.
        if (width && checkBitmap(bitmap, info).empty()) rows = info.height < 0 ? -info.height : info.height;
        if (width && (info.width > width || rows > height))
            f.warn("picture", file + " is " + std::to_string(info.width) + " x " + std::to_string(rows) +
                                  " pixels; the wizard shows at most " + std::to_string(width) + " x " +
                                  std::to_string(height) + " of it, the rest is cut off");
        return bitmap;
    }

    static bool isPattern(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

    // A folder the walk reads, with the pattern's segment it matches against
    // and the folders a "**" search is in, innermost first.
    struct Folder {
        std::string dir;
        size_t at;
        std::string rel;
        std::shared_ptr<const Searching> searching;
    };

    // Every file below `dir` whose path relative to it matches the pattern's
    // segments, sorted; "**" stands for any number of folders. Every thread
    // takes the next folder to read from one list and adds the folders
    // below it there, so that the others go on below theirs while one reads
    // a large folder: taken a depth at a time, every folder of a depth
    // waited for the largest of them (17,705 entries, 7 ms of reading
    // alone). The entries of a large folder are matched in pieces, by all
    // threads. The files found are then sorted on all threads.
    void match(const fs::path& dir, const std::vector<std::string>& segments, size_t at,
               std::vector<std::string>& found) {
        struct Work {
            Folder folder;
            std::shared_ptr<const std::vector<Entry>> entries;  // null: not read yet
            size_t begin = 0, end = 0;                          // the entries to match
        };
        const size_t piece = 1024;
        std::mutex lock;
        std::condition_variable changed;
        std::vector<Work> waiting = {{{dir.string(), at, "", nullptr}, nullptr}};
        size_t busy = 0;  // works taken and not yet done
        std::exception_ptr failure;
        std::vector<std::vector<std::string>> matched(threads_);
        parallelFor(threads_, threads_, [&](size_t t) {
            std::vector<Folder> below;
            std::vector<Work> more;
            std::unique_lock<std::mutex> hold(lock);
            for (;;) {
                changed.wait(hold, [&] { return !waiting.empty() || busy == 0 || failure; });
                if (waiting.empty() || failure) return;
                Work work = std::move(waiting.back());
                waiting.pop_back();
                ++busy;
                hold.unlock();
                below.clear();
                more.clear();
                try {
                    if (!work.entries) {
                        work.entries = std::make_shared<const std::vector<Entry>>(entriesOf(work.folder.dir));
                        work.end = work.entries->size();
                        for (; work.end - work.begin > piece; work.begin += piece)
                            more.push_back({work.folder, work.entries, work.begin, work.begin + piece});
                    }
                    const Entry* first = work.entries->data();
                    matchIn(work.folder, first + work.begin, first + work.end, segments, below, matched[t]);
                } catch (...) {
                    hold.lock();
                    if (!failure) failure = std::current_exception();
                    --busy;
                    changed.notify_all();
                    return;
                }
                hold.lock();
                --busy;
                for (Work& w : more) waiting.push_back(std::move(w));
                for (Folder& next : below) waiting.push_back({std::move(next), nullptr});
                changed.notify_all();
            }
        });
        if (failure) std::rethrow_exception(failure);
        for (std::vector<std::string>& list : matched) {
            if (found.empty()) found = std::move(list);
            else found.insert(found.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
            std::vector<std::string>().swap(list);
        }
        sortOnAllThreads(found);
    }

    // Sorted in pieces on all threads, the pieces merged two at a time.
    template <typename T, typename Less = std::less<T>>
    void sortOnAllThreads(std::vector<T>& items, Less less = Less()) const {
        const size_t pieces = std::max<size_t>(1, std::min<size_t>(threads_, items.size() / 512));
        std::vector<size_t> bounds(pieces + 1);
        for (size_t i = 0; i <= pieces; ++i) bounds[i] = items.size() * i / pieces;
        parallelFor(pieces, threads_,
                    [&](size_t i) { std::sort(items.begin() + bounds[i], items.begin() + bounds[i + 1], less); });
        for (size_t step = 1; step < pieces; step *= 2)
            parallelFor((pieces + 2 * step - 1) / (2 * step), threads_, [&](size_t i) {
                const size_t a = 2 * step * i, b = std::min(a + step, pieces), c = std::min(a + 2 * step, pieces);
                std::inplace_merge(items.begin() + bounds[a], items.begin() + bounds[b], items.begin() + bounds[c],
                                   less);
            });
    }

    // A folder's entry, and whether it is (or links to) a folder or a
    // regular file.
    struct Entry {
        std::string name;
        bool folder, file;
    };

    // The entries of a folder; one that cannot be read ends the list
    // instead of throwing.
    static std::vector<Entry> entriesOf(const std::string& dir) {
        std::vector<Entry> entries;
        DIR* d = opendir(dir.c_str());
        if (!d) return entries;
        while (const dirent* e = readdir(d)) {
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            bool folder = e->d_type == DT_DIR, file = e->d_type == DT_REG;
            struct stat st;
            if ((e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) && fstatat(dirfd(d), name, &st, 0) == 0) {
                folder = S_ISDIR(st.st_mode);
                file = S_ISREG(st.st_mode);
            }
            entries.push_back({name, folder, file});
        }
        closedir(d);
        return entries;
    }

    // The files among a folder's entries that match, and the folders below
    // it to read.
    static void matchIn(const Folder& folder, const Entry* begin, const Entry* end,
                        const std::vector<std::string>& segments, std::vector<Folder>& below,
                        std::vector<std::string>& found) {
        const size_t at = folder.at;
        if (at == segments.size()) return;
        const std::string& seg = segments[at];
        bool last = at + 1 == segments.size();
        if (seg == "**") {
            // Last, it stands for every file below: "dir/**" takes the
            // whole folder, as vendors know it from other tools.
            if (!last) matchIn({folder.dir, at + 1, folder.rel, folder.searching}, begin, end, segments, below, found);
            // A link may lead back to a folder the search is already in;
            // following it again would never end.
            struct stat st;
            if (stat(folder.dir.c_str(), &st) != 0) return;
            for (const Searching* s = folder.searching.get(); s; s = s->outer.get())
                if (s->device == st.st_dev && s->node == st.st_ino) return;
            auto searching = std::make_shared<const Searching>(Searching{st.st_dev, st.st_ino, folder.searching});
            for (const Entry* it = begin; it != end; ++it) {
                const Entry& e = *it;
                if (e.name[0] == '.') continue;
                if (e.folder) below.push_back({folder.dir + "/" + e.name, at, folder.rel + e.name + "/", searching});
                else if (last && e.file) found.push_back(folder.rel + e.name);
            }
            return;
        }
        for (const Entry* it = begin; it != end; ++it) {
            const Entry& e = *it;
            if (fnmatch(seg.c_str(), e.name.c_str(), FNM_PERIOD) != 0) continue;
            if (last && e.file) found.push_back(folder.rel + e.name);
            if (!last && e.folder)
                below.push_back({folder.dir + "/" + e.name, at + 1, folder.rel + e.name + "/", folder.searching});
        }
    }

    // Each match of a pattern is a step of its own: one bad name does not
    // hide the next.
    // What one file of the project makes: its source, its target as the
    // setup program names it, and what is wrong with that name. Made on any
    // thread; takeFile reports and keeps it in order.
    struct Match {
        std::string source, target, conversionError, pathProblem;
    };

    Match resolveFile(Fields& f, std::string source, const std::string& target) const {
        Match m;
        m.source = std::move(source);
        std::string converted;
        if (!toCodePage(target, project_.codePage, converted, m.conversionError))
            m.conversionError = f.label("target") + ": " + m.conversionError;
        m.target = windowsSeparators(converted);
        m.pathProblem = checkRelativePath(m.target);
        return m;
    }

    // A name that cannot be used is reported and the file left out; one
    // that could not be converted is reported and the file still kept, as
    // the reading goes on.
    void takeFile(Fields& f, Match& m, int line) {
        if (!m.conversionError.empty()) f.report(f.node("target"), m.conversionError);
        if (!m.pathProblem.empty()) {
            f.report(f.node("target"), f.label("target") + " \"" + m.target + "\" cannot be used: " + m.pathProblem);
            return;
        }
        keep(m.source, m.target, line);
    }

    void keep(std::string_view source, std::string_view target, int line) {
        project_.config.files.add(target);
        project_.sources.push_back(source, target);
        lines_.push_back(line);
    }

    void addFile(Fields& f, const fs::path& source, const std::string& target) {
        Match m = resolveFile(f, source.string(), target);
        takeFile(f, m, f.lineOfTable());
    }

    // The matches of a piece of a pattern's files, resolved on one thread:
    // their names one after the other, not a string each (all 25,000 at
    // once held 4 MB of small strings, whose room stayed behind in the heap
    // as holes that the build's later records touched page by page).
    struct Resolved {
        NameList sources, targets;                       // of the names without a problem
        std::vector<std::pair<size_t, Match>> troubled;  // by place in the piece, the others
    };

    // addFile for every match of a pattern: the names are converted and
    // checked on all threads, a piece each, then taken in order.
    void addFiles(Fields& f, const fs::path& dir, std::vector<std::string>& found, const std::string& target) {
        const int line = f.lineOfTable();
        // Room for all of them at once (25,000 records were copied as the
        // lists doubled), still doubling over many tables. Too little room
        // (a line break in a name becomes two bytes) only costs a copy.
        size_t targetBytes = 0;
        for (const std::string& rel : found) targetBytes += target.size() + rel.size();
        project_.config.files.reserve(found.size(), targetBytes);
        reserveMore(lines_, found.size());
        // A few pieces a thread, for the threads to end together.
        const size_t pieces = std::min<size_t>(found.size(), 4 * size_t(threads_));
        auto start = [&](size_t p) { return found.size() * p / pieces; };
        std::vector<Resolved> resolved(pieces);
        parallelFor(pieces, threads_, [&](size_t p) {
            Resolved& r = resolved[p];
            for (size_t i = start(p); i < start(p + 1); ++i) {
                Match m = resolveFile(f, (dir / found[i]).string(), target + found[i]);
                std::string().swap(found[i]);
                if (!m.conversionError.empty() || !m.pathProblem.empty()) {
                    r.troubled.push_back({i - start(p), std::move(m)});
                } else {
                    r.sources.push_back(m.source);
                    r.targets.push_back(m.target);
                }
            }
        });
        for (size_t p = 0; p < pieces; ++p) {
            Resolved& r = resolved[p];
            size_t sound = 0, troubled = 0;
            for (size_t at = 0; at < start(p + 1) - start(p); ++at) {
                if (troubled < r.troubled.size() && r.troubled[troubled].first == at) {
                    takeFile(f, r.troubled[troubled++].second, line);
                } else {
                    keep(r.sources[sound], r.targets[sound], line);
                    ++sound;
                }
            }
            r = Resolved();
        }
    }

    void files(Fields& f) {
        std::string source = f.text("source");
        std::string target = f.text("target");
        if (source.empty()) f.fail(nullptr, "\"files.source\" is required");
        if (!isPattern(source)) {
            fs::path p = base_ / source;
            std::string problem = inputFileProblem(p.string());
            if (!problem.empty()) f.fail("source", f.label("source") + ": " + p.string() + ": " + problem);
            if (target.empty() || target.back() == '/' || target.back() == '\\') target += p.filename().string();
            addFile(f, p, target);
            return;
        }
        // The folders before the first wildcard are the base; what a match
        // adds below it keeps its place below the target folder.
        std::vector<std::string> segments;
        size_t start = 0;
        while (start <= source.size()) {
            size_t end = source.find('/', start);
            if (end == std::string::npos) end = source.size();
            segments.push_back(source.substr(start, end - start));
            start = end + 1;
        }
        fs::path dir = base_;
        size_t first = 0;
        while (first < segments.size() && !isPattern(segments[first])) dir /= segments[first++];
        std::vector<std::string> found;
        match(dir, segments, first, found);
        found.erase(std::unique(found.begin(), found.end()), found.end());
        if (found.empty())
            f.fail("source", "the pattern \"" + source + "\" matches no file below " + dir.lexically_normal().string());
        if (!target.empty() && target.back() != '/' && target.back() != '\\') target += '/';
        addFiles(f, dir, found, target);
    }

    void checkTargets(Fields& top) {
        const auto& files = project_.config.files;
        // Folding keeps every byte in its place: all names at once, in one
        // block, not a string a file.
        const NameList folded = files.paths().withText(foldCase(files.paths().text()));
        // The files by folded path, the earlier file first among equal
        // ones, sorted on all threads: a map of the paths took 25,000
        // inserts on one thread.
        std::vector<uint32_t> order(files.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
        sortOnAllThreads(order, [&](uint32_t a, uint32_t b) {
            const int c = folded[a].compare(folded[b]);
            return c != 0 ? c < 0 : a < b;
        });
        // The earliest file of a path, SIZE_MAX for a path no file has.
        auto earliest = [&](std::string_view path) -> size_t {
            auto it = std::lower_bound(order.begin(), order.end(), path,
                                       [&](uint32_t a, std::string_view p) { return folded[a] < p; });
            return it != order.end() && folded[*it] == path ? *it : SIZE_MAX;
        };
        std::vector<uint32_t> first(files.size());  // the earliest file of each file's path
        for (size_t k = 0; k < order.size(); ++k)
            first[order[k]] = k && folded[order[k]] == folded[order[k - 1]] ? first[order[k - 1]] : order[k];
        const std::string uninstaller = foldCase(UninstallerFileName);
        for (size_t i = 0; i < files.size(); ++i) {
            auto fail = [&](const std::string& message) { top.report(lines_[i], message); };
            if (folded[i] == uninstaller)
                fail("the target \"" + std::string(files.path(i)) + "\" would overwrite the uninstaller");
            if (first[i] != i && folded[i] != uninstaller)
                fail("the target \"" + std::string(files.path(i)) + "\" is also the target of " +
                     project_.source(first[i]) + " (names differ at most in letter case)");
        }
        // A file cannot also be a folder of another file.
        std::vector<size_t> folderOf(files.size(), SIZE_MAX);
        parallelFor(files.size(), threads_, [&](size_t i) {
            const std::string_view path = folded[i];
            for (size_t cut = path.find('\\'); cut != std::string_view::npos; cut = path.find('\\', cut + 1)) {
                const size_t file = earliest(path.substr(0, cut));
                if (file != SIZE_MAX) {
                    folderOf[i] = file;
                    break;
                }
            }
        });
        for (size_t i = 0; i < files.size(); ++i)
            if (folderOf[i] != SIZE_MAX)
                top.report(lines_[i], "the target \"" + std::string(files.path(i)) + "\" lies in \"" +
                                          std::string(files.path(folderOf[i])) + "\", which is a file");
    }

    void shortcut(Fields& f) {
        PlanShortcut s;
        s.location = f.code("location", ShortcutLocations, "");
        std::string target = windowsSeparators(convert(f, "target", f.text("target")));
        s.name = convert(f, "name", f.text("name"));
        s.parameters = convert(f, "parameters", f.text("parameters"));
        s.expandParameters = holdsAppFolder(s.parameters);
        s.description = convert(f, "description", f.text("description"));
        s.iconIndex = static_cast<int32_t>(f.integer("icon_index", 0, INT32_MIN, INT32_MAX));
        bool icon = f.has("icon");
        if (f.has("name") && (s.name.empty() || s.name.find_first_of("\\/:*?\"<>|") != std::string::npos))
            f.fail("name", "\"shortcuts.name\" must be a file name, without \\ / : * ? \" < > |");
        if (icon) s.icon = installedFile(f, "icon", true);
        if (f.has("icon_index") && !icon) f.fail("icon_index", "\"shortcuts.icon_index\" needs \"shortcuts.icon\"");
        for (const char* key : {"name", "parameters", "description"})
            if (f.text(key).size() > TextFieldLimit)
                f.fail(key, f.label(key) + " is longer than " + std::to_string(TextFieldLimit) + " characters");
        std::string folded = foldCase(target);
        if (folded == foldCase(UninstallerFileName)) {
            s.targetPath = UninstallerFileName;
        } else {
            const PlanFiles& files = project_.config.files;
            for (size_t i = 0; i < files.size(); ++i)
                if (foldCase(files.path(i)) == folded) s.targetPath = std::string(files.path(i));
        }
        // A file of [[files]] that had an error is not there to be found.
        if (s.targetPath.empty() && !filesComplete_) return;
        if (s.targetPath.empty())
            f.fail("target",
                   "the shortcut target \"" + target + "\" is neither a file of [[files]] nor \"Uninstall.exe\"");
        project_.config.shortcuts.push_back(s);
    }

    void registry(Fields& f) {
        PlanRegistry r;
        std::string hive = f.text("hive");
        r.subkey = windowsSeparators(convert(f, "key", f.text("key")));
        std::string name = convert(f, "name", f.text("name"));
        // The type is settled before the data is looked at, since it decides whether an integer or
        // a string is wanted.
        uint8_t type = f.code("type", ValueTypes, "string");
        const toml::node* data = f.node("data");
        for (const Hive& h : Hives)
            if (hive == h.shortName || hive == h.longName) r.hive = h.value;
        // Covers a missing hive as well as a misspelt one, as neither matches a row and r.hive
        // stays 0.
        if (r.hive == 0) {
            std::string names;
            for (const Hive& h : Hives) names += (names.empty() ? "" : ", ") + std::string(h.shortName);
            f.fail(f.has("hive") ? "hive" : "", "\"registry.hive\" must be one of " + names);
        }
        needsNoElevation(f, "hive", r.hive == HiveLocalMachine, "a value under HKLM");
        if (r.subkey.empty() || r.subkey[0] == '\\')
            f.fail("key", "\"registry.key\" must be a key path below the hive");
        if (name.empty()) {
            // A value without a name is the key's default value. It is marked by storing the type
            // negated in one byte, so a dword becomes 256 - 4 = 252, and valueName stays empty.
            r.valueKind = static_cast<uint8_t>(256 - type);
        } else {
            r.valueKind = type;
            r.valueName = name;
        }
        if (type == 4) {
            if (!data || !data->is_integer()) f.fail(data, "\"registry.data\" of a dword must be an integer");
            int64_t v = **data->as_integer();
            // Takes signed and unsigned spellings of the same 32 bits: -1 and 4294967295 are both
            // stored as 0xFFFFFFFF. Missing data was refused above, whereas a string value may
            // lack it and is then empty.
            if (v < INT32_MIN || v > UINT32_MAX) f.fail(data, "\"registry.data\" does not fit in 32 bits");
            r.dword = static_cast<uint32_t>(v);
        } else {
            // nameOf cannot return null here, because the type came out of the same table through
            // code().
            if (data && !data->is_string())
                f.fail(data, "\"registry.data\" of a " + std::string(nameOf(ValueTypes, type)) + " must be a string");
            r.text = convert(f, "data", f.text("data"));
            r.expand = holdsAppFolder(r.text);
        }
        project_.config.registry.push_back(r);
    }

    void finish(Fields& f) {
        Configuration& c = project_.config;
        c.finishText = convert(f, "text", f.text("text"));
        c.restartFlag = f.boolean("restart", false) ? 1 : 0;
        c.runCode = f.code("run", RunActions, "none");
        // The name is read again beside its code because the rules for "path" and "address" differ
        // while their code does not.
        std::string run = f.text("run", "none");
        std::string command = convert(f, "command", f.text("command"));
        std::string parameters = convert(f, "parameters", f.text("parameters"));
        if (c.runCode == 0) {
            if (!command.empty() || !parameters.empty())
                f.fail("command", "\"finish.command\" and \"finish.parameters\" need a \"finish.run\" action");
            return;
        }
        if (command.empty()) f.fail("run", "\"finish.run\" = \"" + run + "\" needs \"finish.command\"");
        // The setup program splits parameters off at the first " /" and
        // opens anything that begins with "http" as an address.
        if (command.find(" /") != std::string::npos)
            f.fail("command", "\"finish.command\" must not contain \" /\" (that starts the parameters)");
        bool address = command.compare(0, 4, "http") == 0;
        if (run == "address" && !address) f.fail("command", "an \"address\" must begin with \"http\"");
        if (run == "path" && address)
            f.fail("command",
                   "a \"path\" must not begin with \"http\" (the setup program would open it as an address)");
        // Codes 1 to 4 run something inside a known folder, so the command must be a valid
        // relative path. A full path or an address would fail that check.
        if (run != "path" && run != "address" && c.runCode >= 1 && c.runCode <= 4)
            checkPath(f, "command", windowsSeparators(command));
        if (!parameters.empty()) {
            if (address) f.fail("parameters", "an address takes no \"finish.parameters\"");
            // The slash makes the split work: the command holds no " /" and the parameters start
            // with one, so the first " /" in the joined text is the border between them. "app.exe"
            // with "/quiet" is stored as "app.exe /quiet".
            if (parameters[0] != '/') f.fail("parameters", "\"finish.parameters\" must begin with \"/\"");
        }
        c.expandRunParameters = holdsAppFolder(parameters);
        // Separators are changed just for commands inside a folder. An address must keep its
        // forward slashes, and a full path is stored as written.
        c.runCommand = (c.runCode >= 1 && c.runCode <= 4 ? windowsSeparators(command) : command) +
                       (parameters.empty() ? "" : " " + parameters);
    }

    std::string path_;
    fs::path base_;
    Project& project_;
    Findings& findings_;
    std::vector<int> lines_;     // line of each file's [[files]] table
    unsigned threads_;           // that read folders and check names
    bool filesComplete_ = true;  // no [[files]] table had an error
};

}  // namespace

Project loadProject(const std::string& path, unsigned threads) {
    Project project;
    project.path = path;
    // Read as any other input first: a FIFO or a device would keep the
    // parser waiting or growing.
    std::vector<uint8_t> bytes;
    std::string problem = readInputFile(path, InputLimit, bytes);
    if (!problem.empty()) throw CliError(ExitUserError, path + ": " + problem);
    toml::table root;
    try {
        root = toml::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
    } catch (const toml::parse_error& e) {
        throw CliError(ExitUserError,
                       path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
    }
    Findings findings;
    ProjectReader(path, project, findings, threads).read(root);
    if (!findings.errors.empty()) throw CliError(ExitUserError, Findings::joined(findings.errors));
    std::stable_sort(findings.warnings.begin(), findings.warnings.end(),
                     [](const Findings::Entry& a, const Findings::Entry& b) { return a.line < b.line; });
    for (const Findings::Entry& w : findings.warnings) project.warnings.push_back(w.text);
    // A record a file, kept through the whole build: none to spare.
    project.config.files.shrink_to_fit();
    project.sources.shrink_to_fit();
    return project;
}

const char* baseFolderName(uint8_t code) { return nameOf(BaseFolders, code); }
const char* windowsVersionName(uint8_t code) { return nameOf(WindowsVersions, code); }
const char* dotNetVersionName(uint8_t code) { return nameOf(DotNetVersions, code); }
const char* shortcutLocationName(uint8_t letter) { return nameOf(ShortcutLocations, letter); }
// Returns the short name, or null for a value that is not in the table.
const char* hiveName(uint32_t hive) {
    for (const Hive& h : Hives)
        if (h.value == hive) return h.shortName;
    return nullptr;
}
// Larger types are turned away before the cast, which would cut them to their low byte and make
// 0x104 look like the dword type 4.
const char* valueTypeName(uint32_t type) {
    return type > 0xFF ? nullptr : nameOf(ValueTypes, static_cast<uint8_t>(type));
}
// Paths and addresses share a code, so the start of the command decides, by the same "http" test
// that finish() applies. Lower codes come from the table and may give null.
const char* runCodeName(uint8_t code, const std::string& command) {
    if (code >= RunFullPath) return command.compare(0, 4, "http") == 0 ? "address" : "path";
    return nameOf(RunActions, code);
}
// Never returns null: a code outside the table is shown as "left", the default that read() uses.
const char* bannerAlignName(uint8_t code) {
    const char* name = nameOf(BannerAlignments, code);
    return name ? name : "left";
}
