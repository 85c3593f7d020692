// The decoded configuration as the packager sees it: every field of the head
// and every record of the installation plan, texts already in the project's
// code page. Serialised to the byte form the setup program reads, and read
// back from it through the setup program's own readers.
#ifndef SOLOSETUP_PACKAGER_CONFIGURATION_H
#define SOLOSETUP_PACKAGER_CONFIGURATION_H

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "packager/name_list.h"

// Where a file's chunks are; its name is kept in PlanFiles beside it.
struct PlanFile {
    uint32_t dataOffset = 0;  // 0 for an empty file
    uint16_t chunkCount = 0;
    uint32_t dataChecksum = 0;

    bool operator==(const PlanFile& o) const {
        return dataOffset == o.dataOffset && chunkCount == o.chunkCount && dataChecksum == o.dataChecksum;
    }
};

// The files of the plan, in order: each one's path below the install folder
// and where its chunks are. The paths are held together in one block (see
// NameList), not as a string a file.
class PlanFiles {
public:
    PlanFiles() = default;
    PlanFiles(std::initializer_list<std::string_view> paths) {
        for (std::string_view p : paths) add(p);
    }

    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    void add(std::string_view path, const PlanFile& record = {}) {
        paths_.push_back(path);
        records_.push_back(record);
    }
    std::string_view path(size_t i) const { return paths_[i]; }
    const NameList& paths() const { return paths_; }
    void setPath(size_t i, std::string_view path) { paths_.replace(i, path); }
    PlanFile& operator[](size_t i) { return records_[i]; }
    const PlanFile& operator[](size_t i) const { return records_[i]; }

    // Room for `files` more files whose paths have `bytes` bytes in all.
    void reserve(size_t files, size_t bytes) {
        paths_.reserve(files, bytes);
        reserveMore(records_, files);
    }
    void shrink_to_fit() {
        paths_.shrink_to_fit();
        records_.shrink_to_fit();
    }
    // Gives back their memory too.
    void clear() {
        paths_.clear();
        std::vector<PlanFile>().swap(records_);
    }
    // The bytes of every path.
    size_t pathBytes() const { return paths_.bytes(); }

    bool operator==(const PlanFiles& o) const { return paths_ == o.paths_ && records_ == o.records_; }

private:
    NameList paths_;
    std::vector<PlanFile> records_;
};

struct PlanShortcut {
    uint8_t location = 0;  // 'D', 'M', 'S', 'Q' or 'P'
    std::string targetPath;
    // Extension record: all empty means none for this shortcut.
    std::string name;  // link file name without ".lnk"; empty = named after the target
    std::string parameters;
    std::string icon;  // a file of the installation; empty = the target's
    int32_t iconIndex = 0;
    std::string description;
    bool expandParameters = false;  // the parameters hold {app}

    bool hasDetails() const {
        return !name.empty() || !parameters.empty() || !icon.empty() || iconIndex != 0 || !description.empty();
    }
};

struct PlanRegistry {
    uint32_t hive = 0;
    uint8_t valueKind = 0;  // bit 7 set: default value of type 256 - valueKind
    std::string subkey;
    std::string valueName;  // unused for a default value
    std::string text;       // data of every type but dword
    uint32_t dword = 0;     // data of a dword
    bool expand = false;    // the text holds {app} (extension record)

    bool isDefault() const { return (valueKind & 0x80) != 0; }
    uint32_t valueType() const { return isDefault() ? 256u - valueKind : valueKind; }
};

struct Configuration {
    std::vector<uint8_t> splashBitmap;  // empty = no splash
    uint8_t splashSeconds = 0;
    std::vector<uint8_t> wizardPicture;
    uint32_t wizardReserved = 0;
    std::vector<uint8_t> bannerBitmap;
    uint8_t bannerAlign = 0;
    uint8_t minOsCode = 0;
    uint8_t minDotNetCode = 0;
    std::string dotNetInstaller;
    uint8_t requireAdmin = 0;
    int32_t headerTextColor = 0;
    std::string windowTitle;
    std::string productName;
    std::string welcomeText;
    std::string licenceText;
    uint8_t baseFolderCode = 0;
    std::string relativeFolder;
    std::string brandingText;
    std::string brandingLink;

    PlanFiles files;
    std::string groupPath;
    std::vector<PlanShortcut> shortcuts;
    std::vector<PlanRegistry> registry;
    std::string finishText;
    uint8_t restartFlag = 0;
    uint8_t runCode = 0;
    std::string runCommand;

    // The extension record; a project that gives none of these gets none.
    std::string appId;  // empty = the product name
    std::string version;
    std::string publisher;
    std::string aboutUrl;
    std::string helpUrl;
    std::string uninstallIcon;
    bool allowDowngrade = false;
    bool expandRunParameters = false;  // the run's parameters hold {app}
    bool x64 = false;                  // architecture = "x64"
    bool perUser = false;              // per_user = true

    bool hasExtension() const;
    bool operator==(const Configuration& other) const;
};

// Whether a text holds {app}, the install folder's place holder.
bool holdsAppFolder(const std::string& text);

// The decoded configuration's bytes.
std::vector<uint8_t> serializeConfiguration(const Configuration& config);

// Reads decoded configuration bytes back with the setup program's readers.
// Returns a package status (PackageOk when sound); `where` names the part
// that failed.
int32_t readConfiguration(const std::vector<uint8_t>& bytes, Configuration& config, std::string& where);

#endif
