// The end-to-end tests' hands and eyes on the Windows side. Finds a
// top-level window by caption (message boxes and the wizard alike), prints
// what it shows, and presses, types or launches, so that no test needs a
// person. Every command waits up to a time-out and fails with exit code 1
// when the window does not come, so a test never hangs on it.
//
//   driver box CAPTION [BUTTON_ID] [TIMEOUT_MS]
//       waits for the window, prints "text: <its static texts>" and the
//       buttons ("button <id> <text>"), then clicks BUTTON_ID if given
//   driver controls CAPTION [TIMEOUT_MS]
//       prints every child control:
//       "control <id> <class> visible=<0|1> enabled=<0|1> text=<text>"
//   driver click CAPTION CONTROL_ID [TIMEOUT_MS]
//       clicks a button (BM_CLICK), whether or not it has the focus
//   driver type CAPTION CONTROL_ID TEXT [TIMEOUT_MS]
//       replaces the text of an edit control (WM_SETTEXT)
//   driver keys CAPTION CONTROL_ID TEXT [TIMEOUT_MS]
//       types TEXT into a control character by character (WM_CHAR), as a
//       user would: a multi-line edit reports no change for WM_SETTEXT
//   driver press CAPTION CONTROL_ID KEY [TIMEOUT_MS]
//       posts a key (a virtual-key code) to a control, as the keyboard
//       would, so that the dialog manager sees it (Escape, Enter, Tab)
//   driver mouse CAPTION CONTROL_ID move|up [TIMEOUT_MS]
//       sends the window a mouse move or a left button release at the
//       centre of the control, in the window's client coordinates
//   driver where CAPTION [TIMEOUT_MS]
//       prints "window <left> <top> <right> <bottom>" and "client ..." of
//       the window, both in screen coordinates
//   driver close CAPTION [TIMEOUT_MS]
//       what the close box does: sends the window the close command
//   driver gone CAPTION [TIMEOUT_MS]
//       waits until no window with the caption is left
//   driver launch COMMAND_LINE [TIMEOUT_MS]
//       starts a process with exactly this command line (no quoting added),
//       waits for it and prints "exit <code>"; exits with that code
//   driver watch COMMAND_LINE [TIMEOUT_MS]
//       the same, and while the process runs prints "window <caption>" for
//       every visible top-level window it shows; after the time-out the
//       process is ended and "timeout" is printed
//   driver hold PATH MS
//       opens the file with no sharing at all, prints "held" and keeps it
//       open for MS milliseconds, as a program that uses the file would
//   driver answer BUTTONS COMMAND_LINE [TIMEOUT_MS [GRACE_MS]]
//       starts a process as launch does and, until it and every process it
//       started have ended (a job holds them; the prefix's desktop process,
//       which Wine starts on demand, is started before, outside the job),
//       answers each message box
//       of the prefix with the first of BUTTONS (ids, comma-separated) the
//       box has, printing
//       "box <caption>|<text>|<clicked id>"; then prints "exit <code>" of
//       the first process and exits with it. With GRACE_MS, what the first
//       process started and left running (a document it opened) is ended
//       that long after the first process has ended
//
// Texts are printed in the system code page with CR and LF written as the
// two-character escapes \r and \n, one control per line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const DWORD DefaultTimeout = 20000;

struct Search {
    const char* caption;
    HWND found;
};

BOOL CALLBACK matchCaption(HWND window, LPARAM data) {
    Search* search = reinterpret_cast<Search*>(data);
    char text[1024];
    if (!IsWindowVisible(window)) return TRUE;
    GetWindowTextA(window, text, sizeof text);
    if (std::strcmp(text, search->caption) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND findWindow(const char* caption) {
    Search search = {caption, nullptr};
    EnumWindows(matchCaption, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitForWindow(const char* caption, DWORD timeout) {
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND window = findWindow(caption)) return window;
        if (GetTickCount() - start > timeout) {
            std::fprintf(stderr, "driver: no window \"%s\" within %lu ms\n", caption, timeout);
            std::exit(1);
        }
        Sleep(50);
    }
}

std::string escaped(const char* text) {
    std::string out;
    for (; *text; ++text) {
        if (*text == '\r') out += "\\r";
        else if (*text == '\n') out += "\\n";
        else if (*text == '\\') out += "\\\\";
        else out += *text;
    }
    return out;
}

std::string controlText(HWND control) {
    // WM_GETTEXT works across processes for the standard controls.
    char text[4096] = {0};
    SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

std::string className(HWND control) {
    char name[256] = {0};
    GetClassNameA(control, name, sizeof name);
    return name;
}

struct Listing {
    bool boxForm;
    std::string staticText;
};

BOOL CALLBACK listControl(HWND control, LPARAM data) {
    Listing* listing = reinterpret_cast<Listing*>(data);
    std::string cls = className(control), text = controlText(control);
    int id = GetDlgCtrlID(control);
    if (listing->boxForm) {
        if (_stricmp(cls.c_str(), "Static") == 0 && !text.empty())
            listing->staticText += (listing->staticText.empty() ? "" : "\n") + text;
        else if (_stricmp(cls.c_str(), "Button") == 0) std::printf("button %d %s\n", id, escaped(text.c_str()).c_str());
    } else {
        std::printf("control %d %s visible=%d enabled=%d text=%s\n", id, cls.c_str(), IsWindowVisible(control) ? 1 : 0,
                    IsWindowEnabled(control) ? 1 : 0, escaped(text.c_str()).c_str());
    }
    return TRUE;
}

HWND control(HWND window, const char* id) {
    HWND child = GetDlgItem(window, std::atoi(id));
    if (!child) {
        std::fprintf(stderr, "driver: the window has no control %s\n", id);
        std::exit(1);
    }
    return child;
}

DWORD timeoutArg(int argc, char** argv, int index) {
    return argc > index ? DWORD(std::strtoul(argv[index], nullptr, 0)) : DefaultTimeout;
}

int box(int argc, char** argv) {
    HWND window = waitForWindow(argv[2], timeoutArg(argc, argv, 4));
    // The box may still be laying itself out: give its controls a moment.
    Sleep(100);
    Listing listing = {true, ""};
    EnumChildWindows(window, listControl, reinterpret_cast<LPARAM>(&listing));
    std::printf("text: %s\n", escaped(listing.staticText.c_str()).c_str());
    std::fflush(stdout);
    if (argc > 3 && std::atoi(argv[3]) != 0) SendMessageA(control(window, argv[3]), BM_CLICK, 0, 0);
    return 0;
}

// Starts a process with exactly this command line; false when it cannot.
bool startProcess(char* commandLine, PROCESS_INFORMATION* process) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, process))
        return true;
    std::fprintf(stderr, "driver: cannot start \"%s\" (error %lu)\n", commandLine, GetLastError());
    return false;
}

// Any visible dialog-class window: a message box. The prefix the driver
// answers in is its own, so every box in it belongs to the program run.
BOOL CALLBACK findBox(HWND window, LPARAM data) {
    char cls[64] = {0};
    if (!IsWindowVisible(window) || !GetClassNameA(window, cls, sizeof cls) || std::strcmp(cls, "#32770") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(data) = window;
    return FALSE;
}

int answerBox(HWND box, const char* wanted) {
    for (const char* at = wanted; *at;) {
        int id = std::atoi(at);
        if (HWND button = GetDlgItem(box, id)) {
            if (IsWindowVisible(button) && IsWindowEnabled(button)) {
                SendMessageA(button, BM_CLICK, 0, 0);
                return id;
            }
        }
        const char* comma = std::strchr(at, ',');
        if (!comma) break;
        at = comma + 1;
    }
    return 0;
}

int answer(int argc, char** argv) {
    // Wine starts the prefix's desktop process (explorer.exe /desktop) for
    // the first program that asks for the desktop window, as that program's
    // child. Were that the program run here, the desktop process would be in
    // the job and, as it lives as long as the driver, the job would never
    // empty: asked for before the job exists, it is the driver's child.
    GetDesktopWindow();
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!job || !CreateProcessA(nullptr, argv[3], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                                &process)) {
        std::fprintf(stderr, "driver: cannot start \"%s\" (error %lu)\n", argv[3], GetLastError());
        return 1;
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    DWORD start = GetTickCount(), timeout = timeoutArg(argc, argv, 4), ended = 0;
    bool grace = argc > 5;
    for (;;) {
        if (grace && !ended && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) ended = GetTickCount();
        if (ended && GetTickCount() - ended > DWORD(std::strtoul(argv[5], nullptr, 0))) {
            TerminateJobObject(job, 0);
            break;
        }
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
        if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) ||
            info.ActiveProcesses == 0)
            break;
        HWND box = nullptr;
        EnumWindows(findBox, reinterpret_cast<LPARAM>(&box));
        if (box) {
            Sleep(100);  // let the box lay itself out
            char caption[1024] = {0};
            GetWindowTextA(box, caption, sizeof caption);
            Listing listing = {true, ""};
            EnumChildWindows(box, listControl, reinterpret_cast<LPARAM>(&listing));
            int clicked = answerBox(box, argv[2]);
            std::printf("box %s|%s|%d\n", escaped(caption).c_str(), escaped(listing.staticText.c_str()).c_str(),
                        clicked);
            std::fflush(stdout);
            if (!clicked) SendMessageA(box, WM_CLOSE, 0, 0);
        }
        if (GetTickCount() - start > timeout) {
            std::fprintf(stderr, "driver: \"%s\" still runs after the time-out\n", argv[3]);
            TerminateJobObject(job, 255);
            return 1;
        }
        Sleep(50);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit %lu\n", code);
    return int(code);
}

int launch(int argc, char** argv) {
    PROCESS_INFORMATION process = {};
    if (!startProcess(argv[2], &process)) return 1;
    if (WaitForSingleObject(process.hProcess, timeoutArg(argc, argv, 3)) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "driver: \"%s\" still runs after the time-out\n", argv[2]);
        TerminateProcess(process.hProcess, 255);
        return 1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit %lu\n", code);
    return int(code);
}

struct Watch {
    DWORD process;
    HWND seen[64];
    int count;
};

BOOL CALLBACK noteWindow(HWND window, LPARAM data) {
    Watch* watch = reinterpret_cast<Watch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != watch->process || !IsWindowVisible(window)) return TRUE;
    for (int i = 0; i < watch->count; ++i)
        if (watch->seen[i] == window) return TRUE;
    if (watch->count < 64) watch->seen[watch->count++] = window;
    char text[1024] = {0};
    GetWindowTextA(window, text, sizeof text);
    std::printf("window %s\n", escaped(text).c_str());
    std::fflush(stdout);
    return TRUE;
}

int watch(int argc, char** argv) {
    PROCESS_INFORMATION process = {};
    if (!startProcess(argv[2], &process)) return 1;
    Watch seen = {process.dwProcessId, {}, 0};
    DWORD start = GetTickCount(), timeout = timeoutArg(argc, argv, 3);
    for (;;) {
        EnumWindows(noteWindow, reinterpret_cast<LPARAM>(&seen));
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
        if (GetTickCount() - start > timeout) {
            std::printf("timeout\n");
            TerminateProcess(process.hProcess, 255);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit %lu\n", code);
    return int(code);
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "box" && argc >= 3) return box(argc, argv);
    if (command == "controls" && argc >= 3) {
        HWND window = waitForWindow(argv[2], timeoutArg(argc, argv, 3));
        Listing listing = {false, ""};
        EnumChildWindows(window, listControl, reinterpret_cast<LPARAM>(&listing));
        return 0;
    }
    if (command == "click" && argc >= 4) {
        HWND window = waitForWindow(argv[2], timeoutArg(argc, argv, 4));
        SendMessageA(control(window, argv[3]), BM_CLICK, 0, 0);
        return 0;
    }
    if (command == "type" && argc >= 5) {
        HWND window = waitForWindow(argv[2], timeoutArg(argc, argv, 5));
        SendMessageA(control(window, argv[3]), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
        return 0;
    }
    if (command == "keys" && argc >= 5) {
        HWND window = waitForWindow(argv[2], timeoutArg(argc, argv, 5));
        HWND target = control(window, argv[3]);
        for (const char* c = argv[4]; *c; ++c) SendMessageA(target, WM_CHAR, WPARAM(static_cast<unsigned char>(*c)), 1);
        return 0;
    }
    if (command == "press" && argc >= 5) {
        HWND window = waitForWindow(argv[2], timeoutArg(argc, argv, 5));
        HWND target = control(window, argv[3]);
        WPARAM key = WPARAM(std::strtoul(argv[4], nullptr, 0));
        PostMessageA(target, WM_KEYDOWN, key, 1);
        PostMessageA(target, WM_KEYUP, key, 0xC0000001);
        return 0;
    }
    if (command == "mouse" && argc >= 5) {
        HWND window = waitForWindow(argv[2], timeoutArg(argc, argv, 5));
        RECT r;
        GetWindowRect(control(window, argv[3]), &r);
        POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(window, &centre);
        UINT message = std::strcmp(argv[4], "up") == 0 ? WM_LBUTTONUP : WM_MOUSEMOVE;
        SendMessageA(window, message, 0, MAKELPARAM(centre.x, centre.y));
        return 0;
    }
    if (command == "where" && argc >= 3) {
        HWND window = waitForWindow(argv[2], timeoutArg(argc, argv, 3));
        RECT outer, client;
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
        std::printf("window %ld %ld %ld %ld\n", outer.left, outer.top, outer.right, outer.bottom);
        std::printf("client %ld %ld %ld %ld\n", client.left, client.top, client.right, client.bottom);
        return 0;
    }
    if (command == "close" && argc >= 3) {
        HWND window = waitForWindow(argv[2], timeoutArg(argc, argv, 3));
        SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    }
    if (command == "gone" && argc >= 3) {
        DWORD start = GetTickCount(), timeout = timeoutArg(argc, argv, 3);
        while (findWindow(argv[2])) {
            if (GetTickCount() - start > timeout) {
                std::fprintf(stderr, "driver: window \"%s\" still there\n", argv[2]);
                return 1;
            }
            Sleep(50);
        }
        return 0;
    }
    if (command == "launch" && argc >= 3) return launch(argc, argv);
    if (command == "answer" && argc >= 4) return answer(argc, argv);
    if (command == "watch" && argc >= 3) return watch(argc, argv);
    if (command == "hold" && argc >= 4) {
        HANDLE file = CreateFileA(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "driver: cannot open \"%s\" (error %lu)\n", argv[2], GetLastError());
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        Sleep(DWORD(std::strtoul(argv[3], nullptr, 0)));
        CloseHandle(file);
        return 0;
    }
    std::fprintf(
        stderr,
        "usage: driver box|controls|click|type|keys|press|mouse|where|close|gone|launch|answer ... (see driver.cpp)\n");
    return 2;
}
