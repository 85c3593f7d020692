// Lays out the uninstaller template: the raw linked uninstaller gets a last,
// writable resource section that this code writes itself, because the
// resource compiler and the linker cannot put RCDATA 1 at the end of the
// file. The template ends at T (a multiple of 8) where RCDATA 1 begins with
// a placeholder size of 1; the manifest entry points at T + 8 with the setup
// program's manifest length. The installer appends the log and the manifest
// there and corrects the header.
#ifndef SOLOSETUP_TOOLS_UNINSTALL_TEMPLATE_H
#define SOLOSETUP_TOOLS_UNINSTALL_TEMPLATE_H

#include <stdint.h>
#include <string>
#include <vector>

// ico: a whole .ico file; its images become RT_ICON 1..n and group icon 1.
bool layoutUninstallTemplate(const std::vector<uint8_t>& rawImage, const std::vector<uint8_t>& ico,
                             uint32_t manifestLength, std::vector<uint8_t>& out, std::string& error);

// The same template with the icons of another .ico file: the resource
// section that layoutUninstallTemplate added is taken off again and laid
// out anew. The packager gives the installed uninstaller the product's icon
// this way.
bool replaceTemplateIcon(const std::vector<uint8_t>& templateImage, const std::vector<uint8_t>& ico,
                         uint32_t manifestLength, std::vector<uint8_t>& out, std::string& error);

#endif
