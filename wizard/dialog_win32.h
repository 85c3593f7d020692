// What the wizard's Win32 files share: the dialog's state, kept from its
// opening until the process ends.
#ifndef SOLOSETUP_WIZARD_DIALOG_WIN32_H
#define SOLOSETUP_WIZARD_DIALOG_WIN32_H

#include <windows.h>

#include "setup/globals.h"
#include "wizard/bitmap.h"
#include "wizard/pages.h"
#include "wizard/wizard.h"

struct WizardDialog {
    LPTHREAD_START_ROUTINE worker;
    HWND window;
    RECT pageArea, headerArea;
    HBRUSH whiteBrush, faceBrush;
    BitmapView picture, banner;
    int32_t bannerX;
    HFONT dialogFont, linkFont, titleFont, headerFont;
    RECT brandingRect;
    bool brandingHover;
    int footerLineX, footerTop, footerHeight;
    bool restoringLicence;
    WizardPages pages;
    HANDLE workerThread;
    // The hold: the worker waits on workerGo between its steps.
    HANDLE workerGo;
    bool questionOpen;
    const char* pendingFinishText;  // the worker finished while the question was open
};

extern WizardDialog wizard;

// Private message the worker sends to have its finished page built on the
// interface thread; lParam is finishText.
const UINT FinishedMessage = WM_APP + 1;

HWND control(int id);
void initialisePages();
void buildFinishedPage(const char* finishText);
void confirmQuit();
void browseForFolder();
void validateDestination();

#endif
