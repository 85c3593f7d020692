// Page building and the Next/Back transitions. The header title and subtitle
// take part only when the package lets them show; the body control is chosen
// by the layout.
#include "wizard/pages.h"

#include "install/text.h"
#include "install/paths.h"

namespace {

const char NextCaption[] = "Next >";

int bodyControl(const WizardPages& pages) { return pages.settings.pictureLayout ? PictureBody : PlainBody; }

void show(WizardPages& pages, int id) { pages.controls.show(pages.controls.context, id, true); }
void hide(WizardPages& pages, int id) { pages.controls.show(pages.controls.context, id, false); }

// Controls that pages show or hide together, each list ended by a zero.
const uint8_t LicenceControls[] = {BackButton, LicenceHint, LicenceBox, 0};
const uint8_t FolderControls[] = {FolderGroup, PageText, FolderEdit, BrowseButton, BackButton, 0};
const uint8_t FolderPicker[] = {FolderEdit, BrowseButton, FolderGroup, 0};
const uint8_t InstallingControls[] = {BackButton, NextButton, ProgressBar, FileLabel, PageText, 0};

// Shows or hides the controls of a list in its order.
void showAll(WizardPages& pages, const uint8_t* ids, bool visible) {
    for (; *ids; ++ids) pages.controls.show(pages.controls.context, *ids, visible);
}
void setText(WizardPages& pages, int id, const char* text) { pages.controls.setText(pages.controls.context, id, text); }
void enable(WizardPages& pages, int id, bool on) { pages.controls.enable(pages.controls.context, id, on); }

bool headerShown(const WizardPages& pages) { return !pages.settings.headerTextHidden; }

void setHeaderText(WizardPages& pages, int id, const char* text) {
    if (headerShown(pages)) setText(pages, id, text);
}

void hideHeaderTexts(WizardPages& pages) {
    if (!headerShown(pages)) return;
    hide(pages, HeaderTitle);
    hide(pages, HeaderSubtitle);
}

// Formats pattern with the product name into the page buffer.
const char* formatted(WizardPages& pages, const char* pattern) {
    formatText(pages.text, sizeof pages.text, pattern, pages.settings.productName);
    return pages.text;
}

void setHeaderFormatted(WizardPages& pages, int id, const char* pattern) {
    if (headerShown(pages)) setText(pages, id, formatted(pages, pattern));
}

// Without a branding text the label is never shown.
void showBranding(WizardPages& pages, bool visible) {
    if (pages.settings.brandingShown) pages.controls.show(pages.controls.context, BrandingLabel, visible);
}

void placeFooterFullWidth(WizardPages& pages) {
    pages.controls.place(pages.controls.context, FooterLine, 0, pages.settings.pageAreaWidth);
}

void setState(WizardPages& pages, uint8_t page) { *pages.state = page; }

}  // namespace

void repaintPageArea(WizardPages& pages) { pages.controls.repaint(pages.controls.context, false); }

void applyHeaderLayout(WizardPages& pages) {
    pages.controls.place(pages.controls.context, FooterLine, pages.settings.footerLineX,
                         pages.settings.footerHeaderWidth);
    show(pages, HeaderLine);
    showBranding(pages, true);
    show(pages, HintText);
    if (headerShown(pages)) {
        show(pages, HeaderTitle);
        show(pages, HeaderSubtitle);
    }
    repaintPageArea(pages);
}

void showWelcomePage(WizardPages& pages) {
    const char* title = formatted(pages, "Welcome to the %s Setup Wizard");
    setText(pages, NextButton, NextCaption);
    setText(pages, bodyControl(pages), pages.settings.welcomeText);
    show(pages, bodyControl(pages));
    setState(pages, PageWelcome);
    if (pages.settings.pictureLayout) {
        setText(pages, PictureTitle, title);
        placeFooterFullWidth(pages);
        show(pages, PictureTitle);
        show(pages, PictureHint);
        hide(pages, HeaderLine);
        showBranding(pages, false);
        hide(pages, HintText);
        hideHeaderTexts(pages);
        repaintPageArea(pages);
        return;
    }
    setHeaderText(pages, HeaderTitle, title);
    setHeaderFormatted(pages, HeaderSubtitle, "This program will install %s on your computer");
    setText(pages, HintText, "");
    applyHeaderLayout(pages);
}

void showLicencePage(WizardPages& pages) {
    hide(pages, PictureTitle);
    hide(pages, bodyControl(pages));
    hide(pages, PictureHint);
    if (pages.settings.licenceText[0] == 0) {
        showDestinationPage(pages);
        return;
    }
    setHeaderFormatted(pages, HeaderSubtitle, "Please review the licence terms before installing %s.");
    setHeaderText(pages, HeaderTitle, "License Agreement");
    setText(pages, LicenceBox, pages.settings.licenceText);
    setText(pages, NextButton, "I Agree");
    setText(pages, HintText, "If you accept all the terms of the agreement, click 'I Agree' to continue.");
    showAll(pages, LicenceControls, true);
    pages.controls.focus(pages.controls.context, LicenceBox);
    setState(pages, PageLicence);
    applyHeaderLayout(pages);
}

void showDestinationPage(WizardPages& pages) {
    setHeaderFormatted(pages, HeaderSubtitle, "Choose the folder in which to install %s.");
    setHeaderText(pages, HeaderTitle, "Destination Location");
    setText(pages, HintText, "Click 'Next' to continue...");
    setText(pages, NextButton, NextCaption);
    setText(pages, PageText,
            formatted(pages,
                      "Setup will install %s in the following folder.\r\n"
                      "To install in a different folder, click 'Browse' and select "
                      "another folder."));
    showAll(pages, FolderControls, true);
    hide(pages, LicenceHint);
    hide(pages, LicenceBox);
    // Validation acts only on the destination page, so the state comes first.
    setState(pages, PageDestination);
    pages.controls.folderChanged(pages.controls.context);
    applyHeaderLayout(pages);
}

void showReadyPage(WizardPages& pages) {
    setHeaderFormatted(pages, HeaderSubtitle, "You are now ready to install %s.");
    setHeaderText(pages, HeaderTitle, "Start Installation");
    setText(pages, PageText, "Click 'Install' to begin the installation.");
    setText(pages, HintText, "Click 'Back' to reenter the installation information or 'Cancel' to exit the wizard");
    setText(pages, NextButton, "Install");
    setState(pages, PageReady);
    showAll(pages, FolderPicker, false);
    enable(pages, NextButton, true);
    repaintPageArea(pages);
}

// The folder is taken only when every path of the installation below it
// fits the system's limit; otherwise the page stays, and the user is told.
static void leaveDestinationPage(WizardPages& pages) {
    pages.controls.readFolder(pages.controls.context, pages.text, sizeof pages.text);
    if (!installFolderFits(pages.text, pages.settings.longestName)) {
        folderTooLongText(pages.message, sizeof pages.message, pages.text, pages.settings.longestName);
        pages.controls.folderTooLong(pages.controls.context, pages.message);
        return;
    }
    showReadyPage(pages);
}

void startInstallation(WizardPages& pages) {
    pages.controls.prepareProgress(pages.controls.context);
    setHeaderFormatted(pages, HeaderSubtitle, "Please wait while %s Setup is being installed");
    setHeaderText(pages, HeaderTitle, "Installing");
    hide(pages, HintText);
    // The wizard's choice of folder takes effect here and nowhere else.
    size_t room = pages.installFolderSize < InstallFolderCopyMax + 1 ? pages.installFolderSize
                                                                     : InstallFolderCopyMax + 1;
    pages.controls.readFolder(pages.controls.context, pages.installFolder, room);
    setText(pages, PageText, "Copying File:");
    show(pages, FileLabel);
    enable(pages, NextButton, false);
    enable(pages, BackButton, false);
    // The worker must find the installing state already set when it runs.
    setState(pages, PageInstalling);
    if (!pages.controls.startWorker(pages.controls.context)) {
        pages.controls.workerFailed(pages.controls.context);
        return;
    }
    repaintPageArea(pages);
}

const uint8_t* showFinishedPage(WizardPages& pages, const char* finishText) {
    showAll(pages, InstallingControls, false);
    const char* done = formatted(pages, "%s has been successfully installed");
    const char* exitHint = "Click 'Finish' to exit this installation.";
    if (pages.settings.pictureLayout) {
        setText(pages, PictureTitle, done);
        placeFooterFullWidth(pages);
        hideHeaderTexts(pages);
        hide(pages, HeaderLine);
        showBranding(pages, false);
        show(pages, PictureTitle);
        setText(pages, PictureHint, exitHint);
        show(pages, PictureHint);
    } else {
        setHeaderText(pages, HeaderTitle, "Completing setup wizard");
        setHeaderText(pages, HeaderSubtitle, done);
        setText(pages, HintText, exitHint);
        show(pages, HintText);
    }
    setText(pages, bodyControl(pages), finishText);
    show(pages, bodyControl(pages));
    // Finish on the Cancel button says the installation is over, so it
    // comes last: whoever sees it sees the whole page.
    setText(pages, CancelButton, "Finish");
    const char* end = finishText;
    while (*end) ++end;
    setState(pages, PageFinished);
    pages.controls.repaint(pages.controls.context, true);
    return reinterpret_cast<const uint8_t*>(end + 1);
}

void nextPage(WizardPages& pages) {
    switch (*pages.state) {
    case PageWelcome: showLicencePage(pages); break;
    case PageLicence: showDestinationPage(pages); break;
    case PageDestination: leaveDestinationPage(pages); break;
    case PageReady: startInstallation(pages); break;
    // Next is disabled while installing and hidden when finished: a stray
    // command there must not rebuild a page under the running worker.
    case PageInstalling:
    case PageFinished: break;
    default: showWelcomePage(pages); break;
    }
}

void previousPage(WizardPages& pages) {
    switch (*pages.state) {
    case PageDestination:
        showAll(pages, FolderPicker, false);
        // Validation may have disabled Next; the other pages need it.
        enable(pages, NextButton, true);
        hide(pages, PageText);
        if (pages.settings.licenceText[0] == 0) {
            hide(pages, BackButton);
            showWelcomePage(pages);
        } else {
            showLicencePage(pages);
        }
        break;
    case PageReady: showDestinationPage(pages); break;
    case PageInstalling:
    case PageFinished: break;
    default:
        showAll(pages, LicenceControls, false);
        showWelcomePage(pages);
        break;
    }
}
