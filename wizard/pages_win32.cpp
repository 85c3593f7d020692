// The page logic's control operations on the real dialog, the worker's
// thread and the calls the worker makes from it.
#include "setup/messages.h"
#include "wizard/dialog_win32.h"

#include <commctrl.h>

#include "install/paths.h"

namespace {

void show(void*, int id, bool visible) { ShowWindow(control(id), visible ? SW_SHOW : SW_HIDE); }
void setText(void*, int id, const char* text) { SetWindowTextA(control(id), text); }
void enable(void*, int id, bool enabled) { EnableWindow(control(id), enabled); }
void focus(void*, int id) { SetFocus(control(id)); }

void place(void*, int id, int x, int width) {
    SetWindowPos(control(id), HWND_BOTTOM, x, wizard.footerTop, width, wizard.footerHeight, SWP_SHOWWINDOW);
}

void repaint(void*, bool wholeClient) { InvalidateRect(wizard.window, wholeClient ? nullptr : &wizard.pageArea, TRUE); }

void folderChanged(void*) {
    SendMessageA(wizard.window, WM_COMMAND, MAKEWPARAM(FolderEdit, EN_CHANGE),
                 reinterpret_cast<LPARAM>(control(FolderEdit)));
}

void readFolder(void*, char* text, size_t size) { GetWindowTextA(control(FolderEdit), text, int(size)); }

void prepareProgress(void*) {
    HWND bar = control(ProgressBar);
    ShowWindow(bar, SW_SHOW);
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageA(bar, PBM_SETSTEP, 1, 0);
}

bool startWorker(void*) {
    // Set before the worker runs: it holds between steps only while this
    // event is reset.
    wizard.workerGo = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (!wizard.workerGo) return false;
    wizard.workerThread = CreateThread(nullptr, 0, wizard.worker, nullptr, 0, nullptr);
    return wizard.workerThread != nullptr;
}

void folderTooLong(void*, const char* message) { showMessage(wizard.window, message, "Error", MB_OK | MB_ICONHAND); }

void workerFailed(void*) {
    showMessage(wizard.window, "Setup could not start the installation.", "Error", MB_OK | MB_ICONHAND);
    EndDialog(wizard.window, 0);
}

}  // namespace

void initialisePages() {
    SetupConfig& c = setupConfig;
    WizardPages& p = wizard.pages;
    p.settings.productName = c.productName;
    p.settings.welcomeText = c.welcomeText;
    p.settings.licenceText = c.licenceText;
    p.settings.pictureLayout = c.wizardPictureSize != 0;
    p.settings.headerTextHidden = c.headerTextHidden == 1;
    p.settings.brandingShown = c.brandingText[0] != 0;
    p.settings.footerLineX = wizard.footerLineX;
    p.settings.pageAreaWidth = wizard.pageArea.right - wizard.pageArea.left;
    p.settings.longestName = longestNameBelowFolder(c.recordCursor, c.configEnd);
    // A constant, so that the table sits with the read-only data; an
    // initialiser list assigned in place is stored as writable data, which
    // costs the program a section of its own.
    static const PageControls controls = {
        .context = nullptr,
        .show = show,
        .setText = setText,
        .enable = enable,
        .place = place,
        .focus = focus,
        .repaint = repaint,
        .folderChanged = folderChanged,
        .readFolder = readFolder,
        .prepareProgress = prepareProgress,
        .startWorker = startWorker,
        .workerFailed = workerFailed,
        .folderTooLong = folderTooLong,
    };
    p.controls = controls;
    p.state = &wizardState;
    p.installFolder = workArea.installFolder;
    p.installFolderSize = 1024;
}

void buildFinishedPage(const char* finishText) {
    // While the quit question is open the page waits for its answer: Yes
    // must end the setup as cancelled even though the work is done.
    if (wizard.questionOpen) {
        wizard.pendingFinishText = finishText;
        return;
    }
    SetupConfig& c = setupConfig;
    c.recordCursor = const_cast<uint8_t*>(showFinishedPage(wizard.pages, finishText));
}

void wizardShowFile(const char* text) { SetWindowTextA(control(FileLabel), text); }

void wizardShowProgress(uint32_t position) { SendMessageA(control(ProgressBar), PBM_SETPOS, position, 0); }

void wizardBetweenSteps() { WaitForSingleObject(wizard.workerGo, INFINITE); }

void showFinishedPage(const char* finishText) {
    wizardBetweenSteps();
    // Built on the interface thread, so that it cannot cross the quit
    // question's decision.
    SendMessageA(wizard.window, FinishedMessage, 0, reinterpret_cast<LPARAM>(finishText));
}
