// The wizard's controls by dialog id, and the page states. The ids come
// from wizard/resource.h, which dialog.rc reads too.
#ifndef SOLOSETUP_WIZARD_CONTROLS_H
#define SOLOSETUP_WIZARD_CONTROLS_H

#include <stdint.h>

#include "wizard/resource.h"

enum WizardControl : int {
    HeaderLine = IDC_HEADER_LINE,
    FooterLine = IDC_FOOTER_LINE,
    PictureTitle = IDC_PICTURE_TITLE,
    PictureBody = IDC_PICTURE_BODY,
    HintText = IDC_HINT_TEXT,
    PictureHint = IDC_PICTURE_HINT,
    HeaderTitle = IDC_HEADER_TITLE,
    HeaderSubtitle = IDC_HEADER_SUBTITLE,
    PlainBody = IDC_PLAIN_BODY,
    BrandingLabel = IDC_BRANDING_LABEL,
    LicenceHint = IDC_LICENCE_HINT,
    LicenceBox = IDC_LICENCE_BOX,
    PageText = IDC_PAGE_TEXT,
    ProgressBar = IDC_PROGRESS_BAR,
    FileLabel = IDC_FILE_LABEL,
    CancelButton = IDC_CANCEL_BUTTON,
    NextButton = IDC_NEXT_BUTTON,
    BackButton = IDC_BACK_BUTTON,
    FolderGroup = IDC_FOLDER_GROUP,
    BrowseButton = IDC_BROWSE_BUTTON,
    FolderEdit = IDC_FOLDER_EDIT,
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
    FolderTextMax = 255,  // characters the folder box takes and validation reads
    InstallFolderCopyMax = 259,
    PageMessageBytes = 512,  // a message about the folder, which it names
};

#endif
