// The wizard's controls by dialog id, and the page states. The ids are fixed
// by dialog resource 1 (dialog.rc repeats them as numbers, since the resource
// compiler cannot read an enum).
#ifndef SOLOSETUP_WIZARD_CONTROLS_H
#define SOLOSETUP_WIZARD_CONTROLS_H

#include <stdint.h>

enum WizardControl : int {
    HeaderLine = 1,
    FooterLine = 2,
    PictureTitle = 3,
    PictureBody = 4,
    HintText = 5,
    PictureHint = 6,
    HeaderTitle = 7,
    HeaderSubtitle = 8,
    PlainBody = 9,
    BrandingLabel = 10,
    LicenceHint = 11,
    LicenceBox = 12,
    PageText = 13,
    ProgressBar = 14,
    FileLabel = 141,
    CancelButton = 15,
    NextButton = 16,
    BackButton = 17,
    FolderGroup = 18,
    BrowseButton = 19,
    FolderEdit = 20,
};

// Values of wizardState; 0 means no page has been shown yet.
enum WizardPage : uint8_t {
    PageWelcome = 1,
    PageLicence = 2,
    PageDestination = 3,
    PageReady = 4,
    PageInstalling = 5,
    PageFinished = 6,
};

// The one text buffer of the pages; the folder box shares its bound.
enum : int {
    PageTextBufferBytes = 260,
    FolderTextMax = 255,       // characters the folder box takes and validation reads
    InstallFolderCopyMax = 259,
    PageMessageBytes = 512,    // a message about the folder, which it names
};

#endif
