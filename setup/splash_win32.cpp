// The splash: a borderless, topmost picture centred on the screen, closed
// by its owner window's timer.
#include "setup/splash.h"

#include <windows.h>

#include "setup/globals.h"

#include "setup/splash_layout.h"

namespace {

const char SplashClass[] = "Tobrak";

// The window procedure takes the picture from here, so showSplash fills these fields before it
// creates the visible window.
SetupConfig* const shown = &setupConfig;

LRESULT CALLBACK splashProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        // The owner carries the timer; its owned splash window goes with it.
        DestroyWindow(window);
        // Ends the message loop in showSplash; destroying the windows alone would leave it
        // waiting.
        PostQuitMessage(0);
        Sleep(200);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint also marks the window as painted; without it WM_PAINT would keep coming.
        HDC dc = BeginPaint(window, &ps);
        SetDIBitsToDevice(dc, 0, 0, shown->splashWidth, shown->splashHeight, 0, 0, 0, shown->splashHeight,
                          shown->splashBits, static_cast<const BITMAPINFO*>(shown->splashInfo), DIB_RGB_COLORS);
        EndPaint(window, &ps);
        return 0;
    }
    // Closing the picture from the keyboard lands here and destroys only that window. The owner's
    // timer keeps running, so showSplash still returns at the usual time.
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

// Runs its own message loop, so the caller stands still until the timer fires. programInstance
// must be set beforehand.
void showSplash() {
    SetupConfig& config = setupConfig;
    HINSTANCE instance = static_cast<HINSTANCE>(programInstance);
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = splashProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = SplashClass;
    RegisterClassExA(&windowClass);
    // Never made visible: it exists to own the picture and carry the timer, and has to be created
    // first to be passed as owner.
    HWND owner = CreateWindowExA(0, SplashClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    config.mainWindow = owner;

    BitmapView picture = readBitmap(config.splashBitmap);
    SplashPlace place = placeSplash(picture, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    config.splashInfo = const_cast<uint8_t*>(picture.info);
    config.splashBits = const_cast<uint8_t*>(picture.bits);
    config.splashWidth = place.width;
    config.splashHeight = place.height;  // a top-down picture is drawn with its absolute height

    // A popup without a border has a client area as large as the window, so the picture's size
    // serves unchanged.
    CreateWindowExA(WS_EX_TOPMOST, SplashClass, "", WS_POPUP | WS_VISIBLE, place.x, place.y, place.width, place.height,
                    owner, nullptr, instance, nullptr);
    // A splashSeconds of 3 gives 4000 ms.
    SetTimer(owner, 1, splashPeriodMs(config.splashSeconds), nullptr);
    MSG message;
    // Stops on WM_QUIT, which gives 0, and on an error, which gives -1.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
