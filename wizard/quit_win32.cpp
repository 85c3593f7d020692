// The destination folder's validation, the folder picker and the one way
// out of the wizard.
#include "setup/messages.h"
#include "wizard/dialog_win32.h"

#include <objbase.h>
#include <shlobj.h>

#include "wizard/destination.h"

namespace {

uint32_t driveType(const char* root, void*) { return GetDriveTypeA(root); }

int CALLBACK placeBrowseWindow(HWND picker, UINT event, LPARAM, LPARAM) {
    if (event != BFFM_INITIALIZED) return 0;
    RECT wizardClient, pickerClient;
    GetClientRect(wizard.window, &wizardClient);
    GetClientRect(picker, &pickerClient);
    POINT corner = {halfDown(wizardClient.right - pickerClient.right), 44};
    ClientToScreen(wizard.window, &corner);
    SetWindowPos(picker, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE);
    return 0;
}

bool comReady;

}  // namespace

void validateDestination() {
    HWND folder = control(FolderEdit);
    char text[FolderTextMax + 1];
    GetWindowTextA(folder, text, sizeof text);
    // The box takes no more than this from the keyboard, but the picker can
    // put a longer path into it: only the text that was checked may be
    // installed into, so a longer one is refused rather than cut.
    bool valid = GetWindowTextLengthA(folder) <= FolderTextMax && destinationValid(text, driveType, nullptr);
    EnableWindow(control(NextButton), valid);
}

void browseForFolder() {
    // The picker's newer, resizable style needs COM on this thread.
    if (!comReady) comReady = SUCCEEDED(CoInitialize(nullptr));
    BROWSEINFOA request = {};
    request.hwndOwner = wizard.window;
    request.lpszTitle = "Select Destination Directory";
    request.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    request.lpfn = placeBrowseWindow;
    LPITEMIDLIST item = SHBrowseForFolderA(&request);
    if (!item) return;
    char path[MAX_PATH];
    // The chosen folder itself becomes the install folder; setting the text
    // reports a change, which validates it.
    if (SHGetPathFromIDListA(item, path)) SetWindowTextA(control(FolderEdit), path);
    CoTaskMemFree(item);
}

void confirmQuit() {
    HWND window = wizard.window;
    if (wizardState != PageInstalling) {
        EndDialog(window, 0);
        return;
    }
    // Held from now on: the worker stops at its next step boundary, owning
    // nothing this thread needs to show the question.
    ResetEvent(wizard.workerGo);
    wizard.questionOpen = true;
    int answer = showMessage(window, "Setup is not complete.\r\nAre you sure want to quit the setup?", "Warning",
                             MB_YESNO | MB_ICONEXCLAMATION);
    wizard.questionOpen = false;
    if (answer == IDYES) {
        // Never released: the process ends with the dialog.
        EndDialog(window, 0);
        return;
    }
    SetEvent(wizard.workerGo);
    if (wizard.pendingFinishText) {
        const char* finishText = wizard.pendingFinishText;
        wizard.pendingFinishText = nullptr;
        buildFinishedPage(finishText);
    }
}
