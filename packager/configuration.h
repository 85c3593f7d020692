// The decoded configuration as the packager sees it: every field of the head
// and every record of the installation plan, texts already in the project's
// code page. Serialised to the byte form the setup program reads, and read
// back from it through the setup program's own readers.
#ifndef SOLOSETUP_PACKAGER_CONFIGURATION_H
#define SOLOSETUP_PACKAGER_CONFIGURATION_H

#include <cstdint>
#include <string>
#include <vector>

struct PlanFile {
    std::string relativePath;
    uint32_t dataOffset = 0;  // 0 for an empty file
    uint16_t chunkCount = 0;
    uint32_t dataChecksum = 0;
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

    std::vector<PlanFile> files;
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
int32_t readConfiguration(std::vector<uint8_t>& bytes, Configuration& config, std::string& where);

#endif
