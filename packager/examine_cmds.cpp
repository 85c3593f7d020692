// solosetup list, extract and verify: reading a setup program back through
// the setup program's own readers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "package/locator.h"
#include "package/plan.h"
#include "packager/cli.h"
#include "packager/codepage.h"
#include "packager/package_file.h"
#include "packager/picture.h"
#include "packager/progress.h"
#include "packager/project.h"
#include "packager/resources.h"
#include "packager/windows_names.h"

namespace fs = std::filesystem;

namespace {

// Text of the package as UTF-8, for the terminal and for JSON.
struct Shown {
    // The code page the package's bytes are in, taken from --code-page. Conversion happens only on
    // display, so the loaded configuration keeps its original bytes.
    std::string codePage;
    std::string operator()(const std::string& text) const { return fromCodePage(text, codePage); }
};

// Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay whole. The loop variable has
// to be unsigned: as a signed char, 0xC3 would be negative, fall below 0x20 and be escaped as a
// control character.
std::string jsonText(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A null name means the lookup has no word for the code, and the number is shown instead. A
// shortcut location is a letter, but it arrives here as an integer: an unknown 'X' reads "code
// 88".
std::string orCode(const char* name, unsigned code) { return name ? name : "code " + std::to_string(code); }

std::string pictureText(const std::vector<uint8_t>& bitmap) {
    PictureInfo info;
    // The fields of info are used only when the check finds no problem; otherwise just the byte
    // count and the reason are given.
    std::string problem = checkBitmap(bitmap, info);
    std::string size = std::to_string(bitmap.size()) + " bytes";
    if (!problem.empty()) return size + ", not a drawable bitmap: " + problem;
    // A bitmap stored top row first has a negative height, so -480 is shown as 480.
    return std::to_string(info.width) + " x " + std::to_string(info.height < 0 ? -info.height : info.height) + ", " +
           std::to_string(info.bitCount) + " bits, " + size;
}

// The two special values are handled before the hex form, so a stored 0 reads "default" and not
// "#000000". The lowest byte is red, the reverse of the printed order: 0x00FF8000 gives "#0080FF".
// The top byte is ignored.
std::string colorText(int32_t color) {
    if (color == 0) return "default";
    if (color == -1) return "hidden";
    char text[16];
    uint32_t v = static_cast<uint32_t>(color);
    std::snprintf(text, sizeof text, "#%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    return text;
}

// Compares valueType(), not valueKind, because a default value stores its type as 256 minus the
// type. A kind of 255 has bit 7 set and means type 1, so its data is text.
std::string registryData(const PlanRegistry& r, const Shown& show) {
    return r.valueType() == RegistryDword ? std::to_string(r.dword) : show(r.text);
}

// For every file, the first file whose chunks start where its own do:
// files of the same content share one run of chunks.
std::vector<size_t> firstWithData(const Configuration& c) {
    // Maps a data offset to the index of the first file that uses it.
    std::unordered_map<uint32_t, size_t> owner;
    std::vector<size_t> first(c.files.size());
    for (size_t i = 0; i < c.files.size(); ++i) {
        first[i] = i;
        // emplace keeps an entry that is already there and returns it, so a later file gets the
        // first one's index. Offsets 500, 0, 500 give 0, 1, 0. Offset 0 marks an empty file and is
        // left out, or all empty files would seem to share chunks.
        if (c.files[i].dataOffset != 0) first[i] = owner.emplace(c.files[i].dataOffset, i).first->second;
    }
    return first;
}

// What the setup program's resources say of the vendor: its icon's images
// and its version information.
struct ShownIdentity {
    // Also set when only the version information fails to read; the icon images may then still be
    // filled in.
    std::string problem;  // why the resources cannot be read, if they cannot
    std::vector<IconImage> icon;
    // True only when the version resource was found and read without a problem, so neither listing
    // prints a half-filled version.
    bool hasVersion = false;
    VersionInfo version;
};

// Stops at once if the resource table cannot be read. A missing icon group or version resource is
// no problem: the icon list stays empty or hasVersion stays false. Only resources with the number
// 1 are looked up.
ShownIdentity readIdentity(const LoadedPackage& p) {
    ShownIdentity shown;
    std::vector<ResourceItem> items;
    shown.problem = readResources(p.file, items);
    if (!shown.problem.empty()) return shown;
    if (const ResourceItem* group = findResource(items, ResourceTypeGroupIcon, 1))
        shown.icon = groupIconImages(group->bytes);
    if (const ResourceItem* version = findResource(items, ResourceTypeVersion, 1)) {
        shown.problem = readVersionResource(version->bytes, shown.version);
        shown.hasVersion = shown.problem.empty();
    }
    return shown;
}

std::string versionNumbers(const uint16_t (&v)[4]) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// What list prints after a path the setup program would refuse.
std::string refusal(const Shown& show, const std::string& problem) {
    // Gives an empty string for a sound path, so callers can append the result without a test.
    return problem.empty() ? "" : "  [refused: " + show(problem) + "]";
}

void listText(const LoadedPackage& p, const Shown& show) {
    const Configuration& c = p.config;
    std::printf("%s\n", p.path.c_str());
    auto line = [](const char* label, const std::string& value) { std::printf("  %-18s %s\n", label, value.c_str()); };
    line("product name", show(c.productName));
    if (!c.appId.empty()) line("app id", show(c.appId));
    if (!c.version.empty()) line("version", show(c.version) + (c.allowDowngrade ? ", may replace a newer one" : ""));
    if (!c.publisher.empty()) line("publisher", show(c.publisher));
    if (!c.aboutUrl.empty()) line("url", show(c.aboutUrl));
    if (!c.helpUrl.empty()) line("support url", show(c.helpUrl));
    if (!c.uninstallIcon.empty()) line("uninstall icon", show(c.uninstallIcon));
    ShownIdentity id = readIdentity(p);
    if (!id.problem.empty()) line("resources", "cannot be read: " + id.problem);
    line("icon", id.icon.empty() ? "none" : iconSizesText(id.icon));
    if (id.hasVersion) {
        line("file version", versionNumbers(id.version.fileVersion));
        for (const auto& [key, value] : id.version.strings) line(("  " + key).c_str(), value);
    }
    line("window title", show(c.windowTitle));
    line("install folder", orCode(baseFolderName(c.baseFolderCode), c.baseFolderCode) + " \\ " +
                               show(c.relativeFolder) + refusal(show, p.folderProblem));
    line("windows", c.minOsCode ? orCode(windowsVersionName(c.minOsCode), c.minOsCode) + " or newer" : "any");
    line(".NET", c.minDotNetCode ? orCode(dotNetVersionName(c.minDotNetCode), c.minDotNetCode) + " or newer" +
                                       (c.dotNetInstaller.empty() ? "" : ", installer " + show(c.dotNetInstaller))
                                 : "not required");
    line("administrator", c.requireAdmin ? "required" : "not required");
    line("architecture", c.x64 ? "x64 (64-bit folders and registry, 64-bit Windows only)" : "x86");
    line("installs for", c.perUser ? "the current user, without elevation" : "all users");
    line("header text", colorText(c.headerTextColor));
    if (!c.splashBitmap.empty())
        line("splash", pictureText(c.splashBitmap) + ", " + std::to_string(c.splashSeconds + 1) + " s");
    if (!c.wizardPicture.empty()) line("wizard picture", pictureText(c.wizardPicture));
    if (!c.bannerBitmap.empty()) line("banner", pictureText(c.bannerBitmap) + ", " + bannerAlignName(c.bannerAlign));
    line("welcome text", std::to_string(c.welcomeText.size()) + " characters");
    line("licence", c.licenceText.empty() ? "none" : std::to_string(c.licenceText.size()) + " characters");
    if (!c.brandingText.empty())
        line("branding", show(c.brandingText) + (c.brandingLink.empty() ? "" : " -> " + show(c.brandingLink)));
    line("program group", c.groupPath.empty() ? "none" : show(c.groupPath) + refusal(show, p.groupProblem));
    std::printf("  files (%zu):\n", c.files.size());
    const std::vector<size_t> first = firstWithData(c);
    for (size_t i = 0; i < c.files.size(); ++i) {
        const PlanFile& f = c.files[i];
        const std::string path = show(std::string(c.files.path(i)));
        std::string marks = refusal(show, p.fileProblems[i]);
        if (f.dataOffset == 0) std::printf("    %-40s empty%s\n", path.c_str(), marks.c_str());
        else if (first[i] != i)
            std::printf("    %-40s the chunks of %s%s\n", path.c_str(),
                        show(std::string(c.files.path(first[i]))).c_str(), marks.c_str());
        else
            std::printf("    %-40s %u chunk%s at %u, checksum %08X%s\n", path.c_str(), f.chunkCount,
                        f.chunkCount == 1 ? "" : "s", f.dataOffset, f.dataChecksum, marks.c_str());
    }
    std::printf("  shortcuts (%zu):\n", c.shortcuts.size());
    for (size_t i = 0; i < c.shortcuts.size(); ++i) {
        const PlanShortcut& s = c.shortcuts[i];
        std::printf("    %-14s %s", orCode(shortcutLocationName(s.location), s.location).c_str(),
                    show(s.targetPath).c_str());
        if (!s.name.empty()) std::printf(" as \"%s\"", show(s.name).c_str());
        if (!s.parameters.empty()) std::printf(" %s", show(s.parameters).c_str());
        if (!s.icon.empty()) std::printf(", icon %s,%d", show(s.icon).c_str(), s.iconIndex);
        if (!s.description.empty()) std::printf(", \"%s\"", show(s.description).c_str());
        std::printf("%s\n", refusal(show, p.shortcutProblems[i]).c_str());
    }
    std::printf("  registry (%zu):\n", c.registry.size());
    for (const PlanRegistry& r : c.registry) {
        const char* type = valueTypeName(r.valueType()) ? valueTypeName(r.valueType()) : "other";
        std::printf("    %s\\%s %s (%s) = %s\n", orCode(hiveName(r.hive), r.hive).c_str(), show(r.subkey).c_str(),
                    r.isDefault() ? "(default)" : show(r.valueName).c_str(), type, registryData(r, show).c_str());
    }
    line("finish text", c.finishText.empty() ? "none" : std::to_string(c.finishText.size()) + " characters");
    line("restart", c.restartFlag ? "asked for" : "no");
    line("run", c.runCode ? std::string(runCodeName(c.runCode, c.runCommand)) + ": " + show(c.runCommand) : "nothing");
    if (p.certificateBytes) line("signature", std::to_string(p.certificateBytes) + " bytes of certificates");
}

// A name of the project file's words, or null for a code it has no name for.
std::string jsonName(const char* name) { return name ? jsonText(name) : "null"; }

// Beside each code, the name the project file gives it ("base",
// "windows", "location", "type", "run" and the like), so that a script
// can read either.
void listJson(const LoadedPackage& p, const Shown& show) {
    const Configuration& c = p.config;
    auto text = [&](const std::string& s) { return jsonText(show(s)); };
    std::printf("{\n");
    std::printf("  \"file\": %s,\n  \"fileSize\": %zu,\n", jsonText(p.path).c_str(), p.file.size());
    std::printf("  \"locator\": {\"offset\": %u, \"configChecksum\": %u, \"configOffset\": %u, \"configSize\": %u},\n",
                p.locatorOffset, p.locator.configChecksum, p.locator.configOffset, p.locator.configSize);
    std::printf("  \"decodedSize\": %u,\n", p.decodedSize);
    ShownIdentity id = readIdentity(p);
    std::printf("  \"icon\": [");
    for (size_t i = 0; i < id.icon.size(); ++i)
        std::printf("%s{\"width\": %u, \"height\": %u, \"bitCount\": %u}", i ? ", " : "", id.icon[i].pixelsWide(),
                    id.icon[i].pixelsHigh(), unsigned(id.icon[i].bitCount));
    std::printf("],\n");
    if (id.hasVersion) {
        std::printf("  \"versionInfo\": {\"fileVersion\": \"%s\", \"productVersion\": \"%s\"",
                    versionNumbers(id.version.fileVersion).c_str(), versionNumbers(id.version.productVersion).c_str());
        for (const auto& [key, value] : id.version.strings)
            std::printf(", %s: %s", jsonText(key).c_str(), jsonText(value).c_str());
        std::printf("},\n");
    } else {
        std::printf("  \"versionInfo\": null,\n");
    }
    std::printf("  \"certificateBytes\": %u,\n", p.certificateBytes);
    std::printf("  \"splash\": {\"size\": %zu, \"seconds\": %u},\n", c.splashBitmap.size(), c.splashSeconds + 1u);
    std::printf("  \"wizardPicture\": {\"size\": %zu, \"reserved\": %u},\n", c.wizardPicture.size(), c.wizardReserved);
    std::printf("  \"banner\": {\"size\": %zu, \"align\": %u, \"alignName\": %s},\n", c.bannerBitmap.size(),
                c.bannerAlign, jsonText(bannerAlignName(c.bannerAlign)).c_str());
    std::printf("  \"minOsCode\": %u,\n  \"windows\": %s,\n", c.minOsCode,
                c.minOsCode ? jsonName(windowsVersionName(c.minOsCode)).c_str() : "null");
    std::printf("  \"minDotNetCode\": %u,\n  \"dotnet\": %s,\n  \"dotNetInstaller\": %s,\n", c.minDotNetCode,
                c.minDotNetCode ? jsonName(dotNetVersionName(c.minDotNetCode)).c_str() : "null",
                text(c.dotNetInstaller).c_str());
    std::printf("  \"requireAdmin\": %u,\n  \"headerTextColor\": %d,\n", c.requireAdmin, c.headerTextColor);
    std::printf("  \"architecture\": \"%s\",\n  \"perUser\": %s,\n", c.x64 ? "x64" : "x86",
                c.perUser ? "true" : "false");
    std::printf("  \"windowTitle\": %s,\n  \"productName\": %s,\n", text(c.windowTitle).c_str(),
                text(c.productName).c_str());
    std::printf("  \"appId\": %s,\n  \"version\": %s,\n  \"publisher\": %s,\n",
                text(c.appId.empty() ? c.productName : c.appId).c_str(),
                c.version.empty() ? "null" : text(c.version).c_str(),
                c.publisher.empty() ? "null" : text(c.publisher).c_str());
    std::printf("  \"url\": %s,\n  \"supportUrl\": %s,\n  \"uninstallIcon\": %s,\n  \"allowDowngrade\": %s,\n",
                c.aboutUrl.empty() ? "null" : text(c.aboutUrl).c_str(),
                c.helpUrl.empty() ? "null" : text(c.helpUrl).c_str(),
                c.uninstallIcon.empty() ? "null" : text(c.uninstallIcon).c_str(), c.allowDowngrade ? "true" : "false");
    std::printf("  \"welcomeText\": %s,\n  \"licenceText\": %s,\n", text(c.welcomeText).c_str(),
                text(c.licenceText).c_str());
    // A path the setup program would refuse carries its reason; sound ones
    // carry nothing more.
    auto refused = [&](const std::string& problem) {
        return problem.empty() ? std::string() : ", \"refused\": " + text(problem);
    };
    std::printf("  \"baseFolderCode\": %u,\n  \"base\": %s,\n  \"relativeFolder\": %s,\n", c.baseFolderCode,
                jsonName(baseFolderName(c.baseFolderCode)).c_str(), text(c.relativeFolder).c_str());
    if (!p.folderProblem.empty()) std::printf("  \"relativeFolderRefused\": %s,\n", text(p.folderProblem).c_str());
    std::printf("  \"brandingText\": %s,\n  \"brandingLink\": %s,\n", text(c.brandingText).c_str(),
                text(c.brandingLink).c_str());
    std::printf("  \"files\": [");
    const std::vector<size_t> first = firstWithData(c);
    for (size_t i = 0; i < c.files.size(); ++i) {
        const PlanFile& f = c.files[i];
        std::string shared = first[i] == i ? "null" : std::to_string(first[i]);
        std::printf(
            "%s\n    {\"relativePath\": %s, \"dataOffset\": %u, \"chunkCount\": %u, \"dataChecksum\": %u, "
            "\"sharesChunksOf\": %s%s}",
            i ? "," : "", text(std::string(c.files.path(i))).c_str(), f.dataOffset, f.chunkCount, f.dataChecksum,
            shared.c_str(), refused(p.fileProblems[i]).c_str());
    }
    std::printf("%s],\n  \"groupPath\": %s,\n", c.files.empty() ? "" : "\n  ", text(c.groupPath).c_str());
    if (!p.groupProblem.empty()) std::printf("  \"groupPathRefused\": %s,\n", text(p.groupProblem).c_str());
    std::printf("  \"shortcuts\": [");
    for (size_t i = 0; i < c.shortcuts.size(); ++i) {
        const PlanShortcut& s = c.shortcuts[i];
        std::printf("%s\n    {\"location\": \"%c\", \"locationName\": %s, \"targetPath\": %s", i ? "," : "", s.location,
                    jsonName(shortcutLocationName(s.location)).c_str(), text(s.targetPath).c_str());
        if (s.hasDetails())
            std::printf(", \"name\": %s, \"parameters\": %s, \"icon\": %s, \"iconIndex\": %d, \"description\": %s",
                        text(s.name).c_str(), text(s.parameters).c_str(), text(s.icon).c_str(), s.iconIndex,
                        text(s.description).c_str());
        std::printf("%s}", refused(p.shortcutProblems[i]).c_str());
    }
    std::printf("%s],\n  \"registry\": [", c.shortcuts.empty() ? "" : "\n  ");
    for (size_t i = 0; i < c.registry.size(); ++i) {
        const PlanRegistry& r = c.registry[i];
        bool dword = r.valueType() == RegistryDword;
        std::string data = dword ? std::to_string(r.dword) : text(r.text);
        std::printf(
            "%s\n    {\"hive\": %u, \"hiveName\": %s, \"valueKind\": %u, \"valueType\": %u, \"type\": %s, "
            "\"subkey\": %s, \"valueName\": %s, \"data\": %s",
            i ? "," : "", r.hive, jsonName(hiveName(r.hive)).c_str(), r.valueKind, r.valueType(),
            jsonName(valueTypeName(r.valueType())).c_str(), text(r.subkey).c_str(),
            r.isDefault() ? "null" : text(r.valueName).c_str(), data.c_str());
        if (dword) std::printf(", \"signedData\": %d", static_cast<int32_t>(r.dword));
        if (r.expand) std::printf(", \"expandsApp\": true");
        std::printf("}");
    }
    std::printf("%s],\n  \"finishText\": %s,\n", c.registry.empty() ? "" : "\n  ", text(c.finishText).c_str());
    std::printf("  \"restartFlag\": %u,\n  \"runCode\": %u,\n  \"run\": %s,\n  \"runCommand\": %s\n}\n", c.restartFlag,
                c.runCode, jsonName(runCodeName(c.runCode, c.runCommand)).c_str(), text(c.runCommand).c_str());
}

// A file written below the extraction folder and never outside it. Every
// folder on its way is made and then opened without following links, one
// name at a time, so that a link already inside the folder leads neither a
// new folder nor the file elsewhere. The content goes to a temporary name
// first and takes the file's name only when all of it is written, so that
// a file that fails leaves nothing behind, nor changes one already there.
class FileBelow {
public:
    FileBelow() = default;
    // A copy would hold the same descriptors, and the second destructor would close them again and
    // remove the temporary file.
    FileBelow(const FileBelow&) = delete;
    FileBelow& operator=(const FileBelow&) = delete;
    // fd_ is still open only when the file was begun and keep() was not reached, so the temporary
    // file is removed on every such way out. The folder is closed last because unlinkat needs it.
    ~FileBelow() {
        if (fd_ >= 0) {
            close(fd_);
            unlinkat(folder_, temp_.c_str(), 0);
        }
        if (folder_ >= 0) close(folder_);
    }

    // Returns an empty string on success, otherwise the reason. For "bin\data\a.txt" it makes and
    // enters bin, then data, and leaves a.txt as the name to write. Path parts are used as they
    // stand, so the caller passes only paths with no recorded problem. Call it once per object,
    // before write() and keep().
    std::string open(const fs::path& dir, const std::string& relative) {
        // The extraction folder itself may be a symbolic link, since the user named it; only the
        // folders below it are opened with O_NOFOLLOW.
        folder_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) return "the folder " + dir.string() + " cannot be opened";
        std::string walked;
        size_t start = 0;
        for (size_t cut = relative.find('\\'); cut != std::string::npos; cut = relative.find('\\', start)) {
            std::string name = relative.substr(start, cut - start);
            walked += (walked.empty() ? "" : "/") + name;
            start = cut + 1;
            // An existing name is accepted here, as earlier files often made the folder already.
            // Whether it really is a folder is settled by the openat that follows.
            if (mkdirat(folder_, name.c_str(), 0755) != 0 && errno != EEXIST)
                return "its folder " + walked + " cannot be made (" + std::strerror(errno) + ")";
            // Opening relative to the held descriptor, not by a full path, means that renaming or
            // replacing a folder further up cannot redirect the walk.
            int next = openat(folder_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                // The opening has already failed; this look only chooses the message.
                struct stat st;
                if (fstatat(folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    return "its folder " + walked + " is a symbolic link, which could lead outside " + dir.string();
                return "its folder " + walked + " is not a folder";
            }
            // The parent is closed only once its child is open, so one folder is held at a time.
            // On the early returns above, folder_ is still the parent and the destructor closes
            // it.
            close(folder_);
            folder_ = next;
        }
        name_ = relative.substr(start);
        // For a.txt in process 812 this is ".a.txt.partial-812". The process number keeps two runs
        // apart, and O_EXCL makes the open fail if the name exists. Being in the same folder as
        // the final name, the file can be renamed into place without copying.
        temp_ = "." + name_ + ".partial-" + std::to_string(getpid());
        fd_ = openat(folder_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) return std::string("it cannot be written (") + std::strerror(errno) + ")";
        return "";
    }

    // Can be called many times; each call appends. The system may take fewer bytes than asked, so
    // the loop goes on from where it stopped, and a call interrupted by a signal is repeated.
    std::string write(const uint8_t* bytes, size_t count) {
        size_t done = 0;
        while (done < count) {
            ssize_t n = ::write(fd_, bytes + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 sets no errno, so it is reported as a full disk; without this case the
            // loop could run forever.
            if (n <= 0) return std::string("it cannot be written (") + std::strerror(n < 0 ? errno : ENOSPC) + ")";
            done += static_cast<size_t>(n);
        }
        return "";
    }

    // Gives the file its name; a link of that name is replaced, not followed.
    std::string keep() {
        // fd_ is cleared first, so the destructor neither closes the descriptor twice nor tries to
        // remove the temporary file.
        int fd = fd_;
        fd_ = -1;
        // The close comes first because some file systems report a failed write only then. If it
        // fails, the rename is not tried and a file already under that name stays as it was.
        if (close(fd) != 0 || renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) {
            // Saved before unlinkat, which may change errno.
            std::string reason = std::strerror(errno);
            unlinkat(folder_, temp_.c_str(), 0);
            return "it cannot be written (" + reason + ")";
        }
        return "";
    }

private:
    // -1 means not open. After open() succeeds, folder_ is the innermost folder, the one that
    // holds the file.
    int folder_ = -1;
    int fd_ = -1;
    std::string name_, temp_;
};

size_t chunkTotal(const Configuration& c) {
    size_t n = 0;
    for (size_t i = 0; i < c.files.size(); ++i) n += c.files[i].chunkCount;
    return n;
}

// Reads every file back; gives how many were damaged, after naming each.
size_t readEveryFile(LoadedPackage& p, const fs::path* dir) {
    DecoderMemory memory;
    size_t damaged = 0, done = 0;
    Progress progress(dir ? "solosetup: extracting file" : "solosetup: checking file", p.config.files.size());
    // Checking decodes a run of chunks that several files share once.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> checked;
    for (size_t i = 0; i < p.config.files.size(); ++i) {
        const PlanFile& f = p.config.files[i];
        const std::string path(p.config.files.path(i));
        progress.update(done++);
        // The setup program refuses the whole package for such a path;
        // here the others can still be read.
        std::string problem = p.fileProblems[i].empty() ? "" : "the path cannot be used: " + p.fileProblems[i];
        if (problem.empty() && dir) {
            FileBelow out;
            problem = out.open(*dir, path);
            ContentSink sink = [&out](const uint8_t* bytes, size_t count) { return out.write(bytes, count); };
            if (problem.empty()) problem = extractFile(p, f, memory, &sink);
            if (problem.empty()) problem = out.keep();
        } else if (problem.empty()) {
            const auto run = std::make_tuple(f.dataOffset, uint32_t(f.chunkCount), f.dataChecksum);
            auto known = checked.find(run);
            problem = known != checked.end() ? known->second : extractFile(p, f, memory, nullptr);
            checked.emplace(run, problem);
        }
        if (!problem.empty()) {
            progress.finish();
            std::fprintf(stderr, "solosetup: %s: %s: %s\n", p.path.c_str(), path.c_str(), problem.c_str());
            ++damaged;
        }
    }
    progress.update(done);
    return damaged;
}

// Names every path outside the file table that the setup program would
// refuse (the file table's own are named file by file); gives their count.
size_t reportOtherPaths(const LoadedPackage& p) {
    // Returns 1 for a problem and 0 for none, so the calls can simply be added up.
    auto report = [&](const std::string& what, const std::string& problem) {
        if (!problem.empty())
            std::fprintf(stderr, "solosetup: %s: %s: %s\n", p.path.c_str(), what.c_str(), problem.c_str());
        return problem.empty() ? 0 : 1;
    };
    size_t n = report("install folder \"" + p.config.relativeFolder + "\"", p.folderProblem) +
               report("program group \"" + p.config.groupPath + "\"", p.groupProblem);
    for (size_t i = 0; i < p.config.shortcuts.size(); ++i)
        n += report("shortcut target \"" + p.config.shortcuts[i].targetPath + "\"", p.shortcutProblems[i]);
    return n;
}

std::string refusedPlan(const LoadedPackage& p) {
    return p.path + ": damaged package: " + std::to_string(p.pathProblems()) +
           " path(s) of the installation plan cannot be used; the setup program refuses it";
}

}  // namespace

// The callbacks run when the command line is parsed, after this function has returned. The option
// values therefore live in shared pointers, which the lambdas copy; references to plain locals
// would dangle. All three commands share the one setup value.
void addExamineCommands(CLI::App& app) {
    auto setup = std::make_shared<std::string>();
    auto codePage = std::make_shared<std::string>("windows-1252");
    auto json = std::make_shared<bool>(false);
    CLI::App* list = app.add_subcommand("list", "Show a setup program's settings and installation plan");
    list->add_option("setup", *setup, "Setup program")->required();
    list->add_flag("--json", *json, "Print JSON, with the package locator and the decoded size");
    list->add_option("--code-page", *codePage, "Code page of the package's texts (default windows-1252)");
    list->callback([=]() {
        LoadedPackage p = loadPackage(*setup);
        Shown show{*codePage};
        if (*json) listJson(p, show);
        else listText(p, show);
        // Thrown only after the listing is printed, so the user sees which paths are marked and a
        // script still gets the failing exit code.
        if (p.pathProblems()) throw CliError(ExitDamagedInput, refusedPlan(p) + " (marked above)");
    });

    auto dir = std::make_shared<std::string>();
    CLI::App* extract = app.add_subcommand("extract", "Write every file of a setup program below a folder");
    extract->add_option("setup", *setup, "Setup program")->required();
    extract->add_option("-d,--directory", *dir, "Folder to write the files in")->required();
    extract->callback([=]() {
        LoadedPackage p = loadPackage(*setup);
        fs::path target(*dir);
        std::error_code ec;
        fs::create_directories(target, ec);
        // The error code of create_directories is not looked at; what counts is whether a folder
        // is there now, made just now or before.
        if (!fs::is_directory(target, ec)) throw CliError(ExitUserError, *dir + ": cannot be created");
        size_t damaged = readEveryFile(p, &target);
        // Comes after all files were tried, so the usable ones are already written. A refused
        // install folder, group or shortcut decides the message even if files failed too. Refused
        // file paths alone are counted in damaged and lead to the message below.
        if (reportOtherPaths(p)) throw CliError(ExitDamagedInput, refusedPlan(p));
        if (damaged)
            throw CliError(ExitDamagedInput, *setup + ": " + std::to_string(damaged) + " file(s) not extracted");
    });

    CLI::App* verify = app.add_subcommand(
        "verify", "Check a setup program's package: locator, configuration, plan and every chunk");
    verify->add_option("setup", *setup, "Setup program")->required();
    verify->callback([=]() {
        LoadedPackage p = loadPackage(*setup);
        size_t damaged = readEveryFile(p, nullptr);
        // Path problems come first because they make the setup program refuse the whole package.
        // File paths were already named by readEveryFile, so only the others are reported here,
        // and their count is not needed.
        if (p.pathProblems()) {
            reportOtherPaths(p);
            throw CliError(ExitDamagedInput, refusedPlan(p));
        }
        if (damaged)
            throw CliError(ExitDamagedInput,
                           *setup + ": damaged package: " + std::to_string(damaged) + " file(s) damaged");
        std::printf("%s: sound (%zu files, %zu chunks%s)\n", setup->c_str(), p.config.files.size(),
                    chunkTotal(p.config), p.certificateBytes ? ", signed" : "");
    });
}
