// The wizard dialog: its opening, painting, transparent texts, the branding
// link and the routing of commands to the pages.
#include "wizard/dialog_win32.h"

#include <shellapi.h>
#include <windowsx.h>

#include "install/text.h"
#include "wizard/layout.h"

// Static storage starts it zeroed, so the hover mark and the open question begin false, and
// footerLineX stays 0 when there is no branding text to move it.
WizardDialog wizard;

namespace {

// Dialog units, not pixels: initialise has MapDialogRect convert copies of these, so the areas
// follow the dialog font's size.
const RECT PageAreaUnits = {0, 0, 332, 187};
const RECT HeaderAreaUnits = {0, 0, 332, 38};

// Painting and erasing both ask this, and it reads wizardState each time, so a page change shows
// on screen only once the area has been invalidated.
bool pictureLayout() {
    uint8_t state = wizardState;
    return setupConfig.wizardPictureSize != 0 && (state == PageWelcome || state == PageFinished);
}

void drawBitmap(HDC dc, int x, const BitmapView& view) {
    SetDIBitsToDevice(dc, x, 0, view.width, view.height, 0, 0, 0, view.height, view.bits,
                      reinterpret_cast<const BITMAPINFO*>(view.info), DIB_RGB_COLORS);
}

// BeginPaint sends the pending erase first, so the picture or banner lands on the fresh background
// instead of being wiped by it.
void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (pictureLayout()) drawBitmap(dc, 0, wizard.picture);
    else if (setupConfig.bannerSize != 0) drawBitmap(dc, wizard.bannerX, wizard.banner);
    EndPaint(window, &ps);
}

void eraseBackground(HWND window, HDC dc) {
    RECT client;
    GetClientRect(window, &client);
    const RECT& white = pictureLayout() ? wizard.pageArea : wizard.headerArea;
    FillRect(dc, &white, wizard.whiteBrush);
    client.top = white.bottom;
    FillRect(dc, &client, wizard.faceBrush);
}

// A returned brush makes the dialog manager keep the colours set on dc; 0 leaves the control to
// the default ones. The hollow brush paints nothing, so the dialog's own background shows through,
// and old text disappears only when the dialog is erased beneath it.
INT_PTR staticColours(HDC dc, HWND child) {
    switch (GetDlgCtrlID(child)) {
    case PictureTitle:
    case PictureBody:
    case PictureHint: break;
    case HeaderTitle:
    case HeaderSubtitle:
        if (setupConfig.headerTextColor != 0) SetTextColor(dc, COLORREF(setupConfig.headerTextColor));
        break;
    case BrandingLabel: SetTextColor(dc, RGB(47, 47, 255)); break;
    default: return 0;
    }
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}

HFONT arialFont(int height) { return CreateFontA(height, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial"); }

// Turns the screen corners into client ones in place, treating left/top and right/bottom as two
// POINTs.
void childRect(HWND child, RECT* rect) {
    GetWindowRect(child, rect);
    ScreenToClient(wizard.window, reinterpret_cast<POINT*>(&rect->left));
    ScreenToClient(wizard.window, reinterpret_cast<POINT*>(&rect->right));
}

void setUpFonts() {
    wizard.dialogFont = reinterpret_cast<HFONT>(SendMessageA(wizard.window, WM_GETFONT, 0, 0));
    LOGFONTA font;
    GetObjectA(wizard.dialogFont, sizeof font, &font);
    wizard.linkFont = CreateFontA(font.lfHeight, 0, 0, 0, font.lfWeight, 0, 1, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                  font.lfFaceName);
    TitleHeights heights = titleHeights(font.lfHeight);
    wizard.titleFont = arialFont(heights.title);
    wizard.headerFont = arialFont(heights.header);
    SendMessageA(control(PictureTitle), WM_SETFONT, WPARAM(wizard.titleFont), 0);
    if (!setupConfig.headerTextHidden) SendMessageA(control(HeaderTitle), WM_SETFONT, WPARAM(wizard.headerFont), 0);
}

// Must run after setUpFonts, since the text is measured in the dialog font. With the label's left
// at 10 and a text 100 wide, the label becomes 101 wide, the link area spans 8 to 112 and the
// footer line starts at 120.
void setUpBranding() {
    const char* text = setupConfig.brandingText;
    if (text[0] == 0) return;
    HWND label = control(BrandingLabel);
    SetWindowTextA(label, text);
    if (setupConfig.brandingLink[0] != 0) EnableWindow(label, TRUE);
    HDC dc = GetDC(wizard.window);
    HGDIOBJ old = SelectObject(dc, wizard.dialogFont);
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, text, int(textLength(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(wizard.window, dc);
    RECT r;
    childRect(label, &r);
    BrandingPlace place = placeBranding({r.left, r.top, r.right, r.bottom}, size.cx);
    SetWindowPos(label, 0, r.left, r.top, place.labelWidth, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    wizard.footerLineX = place.footerLineX;
    wizard.brandingRect = {place.linkArea.left, place.linkArea.top, place.linkArea.right, place.linkArea.bottom};
}

// The order matters: control and childRect need wizard.window, and initialisePages copies the page
// area's width and footerLineX, so mapping and branding come before it. nextPage is last because
// the first page places the footer line from the values set above.
void initialise(HWND window) {
    wizard.window = window;
    setupConfig.mainWindow = window;
    if (setupConfig.wizardPictureSize != 0)
        wizard.picture = fitBitmap(setupConfig.wizardPicture, PictureMaxWidth, PictureMaxHeight);
    if (setupConfig.bannerSize != 0) {
        wizard.banner = fitBitmap(setupConfig.bannerBitmap, BannerMaxWidth, BannerMaxHeight);
        wizard.bannerX = bannerLeft(setupConfig.bannerAlign, wizard.banner.width);
    }
    wizard.pageArea = PageAreaUnits;
    wizard.headerArea = HeaderAreaUnits;
    MapDialogRect(window, &wizard.pageArea);
    MapDialogRect(window, &wizard.headerArea);
    wizard.faceBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    wizard.whiteBrush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));

    SetWindowTextA(control(PictureHint), "Click Next to continue, or Cancel to exit Setup...");
    // The box takes no more than validation reads, so that the folder that
    // was checked is the folder that is installed into.
    HWND folder = control(FolderEdit);
    SendMessageA(folder, EM_LIMITTEXT, FolderTextMax, 0);
    char shown[FolderTextMax + 1];
    textCopy(shown, sizeof shown, workArea.installFolder);
    // This can report EN_CHANGE, which command ignores because the destination page is not showing
    // yet.
    SetWindowTextA(folder, shown);

    setUpFonts();
    setUpBranding();
    RECT footer;
    childRect(control(FooterLine), &footer);
    wizard.footerTop = footer.top;
    wizard.footerHeight = footer.bottom - footer.top;
    initialisePages();
    wizard.pages.settings.footerHeaderWidth = footer.right - wizard.footerLineX;
    SetWindowTextA(window, setupConfig.windowTitle);
    nextPage(wizard.pages);
}

void brandingMouse(UINT message, LPARAM lParam) {
    if (setupConfig.brandingLink[0] == 0) return;
    // Captured moves can come from left of or above the window, so the coordinates are read as
    // signed values.
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    HWND label = control(BrandingLabel);
    // Left and top edges inside, right and bottom outside, as PtInRect
    // counts them; compared here, which spares the program an import.
    const RECT& area = wizard.brandingRect;
    bool inside = point.x >= area.left && point.x < area.right && point.y >= area.top && point.y < area.bottom;
    if (message == WM_MOUSEMOVE) {
        if (inside && !wizard.brandingHover) {
            wizard.brandingHover = true;
            SendMessageA(label, WM_SETFONT, WPARAM(wizard.linkFont), TRUE);
            // Without capture, a pointer that jumps off the dialog would send no further move
            // here, and the link would stay underlined.
            SetCapture(wizard.window);
            // While the mouse is captured Windows sends no WM_SETCURSOR, so the hand set once
            // stays; a null handCursor leaves the cursor as it was.
            if (static_cast<HCURSOR>(handCursor)) SetCursor(static_cast<HCURSOR>(handCursor));
        } else if (!inside && wizard.brandingHover) {
            wizard.brandingHover = false;
            SendMessageA(label, WM_SETFONT, WPARAM(wizard.dialogFont), TRUE);
            // The transparent label does not clear its background, so the dialog must erase the
            // old underline.
            InvalidateRect(wizard.window, &wizard.brandingRect, TRUE);
            ReleaseCapture();
        }
        return;
    }
    if (!wizard.brandingHover) return;
    ShellExecuteA(wizard.window, "open", setupConfig.brandingLink, nullptr, nullptr, SW_SHOWNORMAL);
    // The link stays marked as entered: it is underlined again only after
    // the pointer has left it and come back.
    SendMessageA(label, WM_SETFONT, WPARAM(wizard.dialogFont), TRUE);
    InvalidateRect(wizard.window, &wizard.brandingRect, TRUE);
    ReleaseCapture();
}

void command(WPARAM wParam) {
    int id = LOWORD(wParam);
    int code = HIWORD(wParam);
    switch (id) {
    case CancelButton: confirmQuit(); break;
    case NextButton: nextPage(wizard.pages); break;
    case BackButton: previousPage(wizard.pages); break;
    case BrowseButton: browseForFolder(); break;
    case LicenceBox:
        // Putting the text back reports a change of its own.
        if (code == EN_CHANGE && !wizard.restoringLicence) {
            wizard.restoringLicence = true;
            SetWindowTextA(control(LicenceBox), setupConfig.licenceText);
            wizard.restoringLicence = false;
        }
        break;
    case FolderEdit:
        // folderChanged sends this same notification when the destination page opens, so a preset
        // folder and a typed one go through one check.
        if (code == EN_CHANGE && wizardState == PageDestination) validateDestination();
        break;
    default: break;
    }
}

INT_PTR CALLBACK wizardProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: initialise(window); return 0;
    case WM_PAINT: paint(window); return 0;
    // Nonzero says the erasing is done; 0 would let the default fill cover it.
    case WM_ERASEBKGND: eraseBackground(window, reinterpret_cast<HDC>(wParam)); return 1;
    case WM_COMMAND: command(wParam); return 0;
    case WM_CLOSE: confirmQuit(); return 0;
    case WM_CTLCOLORSTATIC: return staticColours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: brandingMouse(message, lParam); return 0;
    // Sent, not posted, so the worker waits in SendMessageA until the page is built or put aside.
    case FinishedMessage: buildFinishedPage(reinterpret_cast<const char*>(lParam)); return 0;
    default: return 0;
    }
}

}  // namespace

HWND control(int id) { return GetDlgItem(wizard.window, id); }

// Modal: it returns only once the dialog has ended. The worker is merely stored here and gets its
// thread when the user leaves the ready page with Next, so it must be set before the dialog opens.
void runWizard(LPTHREAD_START_ROUTINE worker) {
    wizard.worker = worker;
    DialogBoxParamA(static_cast<HINSTANCE>(programInstance), MAKEINTRESOURCEA(IDD_WIZARD), nullptr, wizardProcedure, 0);
}
