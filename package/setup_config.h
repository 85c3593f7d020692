// The program-wide record of the setup's settings, filled from the head of
// the decoded configuration, plus the setup's own state. Texts and pictures
// are addresses into the decoded configuration, never copies.
#ifndef SOLOSETUP_PACKAGE_SETUP_CONFIG_H
#define SOLOSETUP_PACKAGE_SETUP_CONFIG_H

#include <stdint.h>

#include "package/codes.h"
#include "package/extension.h"
#include "package/status.h"

// headerTextColor that hides the two header texts.
const int32_t HeaderTextHiddenColor = -1;

// Fields in their declared order; zero at start.
struct SetupConfig {
    uint8_t silentMode;     // set from the command line
    uint8_t* splashBitmap;  // bitmap file, or null
    uint32_t splashSize;
    uint8_t splashSeconds;   // shown for splashSeconds + 1 seconds
    uint8_t* wizardPicture;  // bitmap file, or null
    uint32_t wizardPictureSize;
    uint32_t reserved;      // carried by the format, never used
    uint8_t* bannerBitmap;  // bitmap file, or null
    uint32_t bannerSize;
    uint8_t bannerAlign;       // BannerCentre, BannerRight, anything else left
    int8_t minOsCode;          // 0 = no check; compared as signed
    int8_t minDotNetCode;      // 0 = no check; compared as signed
    char* dotNetInstaller;     // null when none
    uint8_t requireAdmin;      // non-zero = check
    uint8_t headerTextHidden;  // 1 when headerTextColor is -1
    int32_t headerTextColor;   // 0 default, -1 hidden, else 0x00BBGGRR
    char* windowTitle;
    char* productName;
    char* welcomeText;
    char* licenceText;       // empty = no licence page
    uint8_t baseFolderCode;  // 1 to 10
    char* relativeFolder;    // the byte before it held baseFolderCode
    char* brandingText;      // empty = not shown
    char* brandingLink;      // empty = inert branding text
    uint8_t* recordCursor;   // start of the installation plan, later the finishing section
    void* mainWindow;        // window handle
    void* splashInfo;
    void* splashBits;
    int32_t splashWidth;
    int32_t splashHeight;
    uint8_t* configEnd;          // one past the decoded configuration, bounds every plan read
    PackageExtension extension;  // after the finishing section; present 0 when there is none
};

// Reads the head of the decoded configuration (size bytes at config) into
// setup, leaving silentMode and the window and splash state alone, and sets
// recordCursor to the plan. PackageConfigMalformed when a section or string
// runs past the end; the fields read until then stay filled.
int32_t parseConfiguration(uint8_t* config, uint32_t size, SetupConfig* setup);

#endif
