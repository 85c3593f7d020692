// The six wizard pages as plain logic over a few control operations, so the
// same code drives the real dialog and a recording fake in the host tests.
#ifndef SOLOSETUP_WIZARD_PAGES_H
#define SOLOSETUP_WIZARD_PAGES_H

#include <stddef.h>
#include <stdint.h>

#include "wizard/controls.h"

// What the pages ask of the dialog. Every operation names a control by id.
struct PageControls {
    void* context;
    void (*show)(void* context, int id, bool visible);
    void (*setText)(void* context, int id, const char* text);
    void (*enable)(void* context, int id, bool enabled);
    // Moves the footer line to x with the given width (both client pixels),
    // keeping its top and height, sends it to the bottom of the sibling order
    // and shows it.
    void (*place)(void* context, int id, int x, int width);
    void (*focus)(void* context, int id);
    // Invalidates with erasing: the page area, or the whole client area.
    void (*repaint)(void* context, bool wholeClient);
    // Reports a change of the folder box to the dialog, which validates it.
    void (*folderChanged)(void* context);
    // Reads the folder box into text (at most size - 1 characters).
    void (*readFolder)(void* context, char* text, size_t size);
    // Shows the progress bar with range 0..100 and step 1.
    void (*prepareProgress)(void* context);
    // Starts the install worker; false when no thread could be made.
    bool (*startWorker)(void* context);
    // The worker could not be started: tell the user and end the wizard.
    void (*workerFailed)(void* context);
    // The chosen folder leaves too little room for the installation's paths:
    // tell the user (the text names the folder and the limit).
    void (*folderTooLong)(void* context, const char* message);
};

// The settings the pages read, taken once when the dialog opens.
struct PageSettings {
    const char* productName;
    const char* welcomeText;
    const char* licenceText;  // empty: no licence page
    bool pictureLayout;       // a wizard picture is present
    bool headerTextHidden;    // header title and subtitle never shown
    bool brandingShown;       // a branding text is present
    int footerLineX;          // footer start on header pages
    int footerHeaderWidth;    // footer width on header pages
    int pageAreaWidth;        // footer width in the picture layout
    uint32_t longestName;     // the longest name below the install folder
};

struct WizardPages {
    PageSettings settings;
    PageControls controls;
    uint8_t* state;       // wizardState
    char* installFolder;  // receives the folder when installing starts
    size_t installFolderSize;
    char text[PageTextBufferBytes];
    char message[PageMessageBytes];
};

void nextPage(WizardPages& pages);
void previousPage(WizardPages& pages);
void showWelcomePage(WizardPages& pages);
void showLicencePage(WizardPages& pages);
void showDestinationPage(WizardPages& pages);
void showReadyPage(WizardPages& pages);
void startInstallation(WizardPages& pages);
// Returns the byte after finishText's terminator: the finishing section.
const uint8_t* showFinishedPage(WizardPages& pages, const char* finishText);
void applyHeaderLayout(WizardPages& pages);
void repaintPageArea(WizardPages& pages);

#endif
