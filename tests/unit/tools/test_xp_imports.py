"""Both programs load on Windows XP SP3: every function they import
statically is one that XP SP3's system libraries export. Functions of
newer systems must be bound at run time (GetProcAddress), where a missing
one is a path the program handles, not a load failure. The list holds only
what XP SP3 has; adding a name here means checking that it does."""
import os
import unittest

import pefile

BUILD = os.environ["SOLOSETUP_BUILD"]
PROGRAMS = {
    "setup program": os.path.join(BUILD, "win", "setup", "setup-stub.exe"),
    "uninstaller": os.path.join(BUILD, "win", "uninstaller", "uninstall-template.bin"),
}

XP_SP3 = {
    "advapi32.dll": {
        "AdjustTokenPrivileges", "AllocateAndInitializeSid", "FreeSid", "GetUserNameA",
        "LookupPrivilegeValueA", "OpenProcessToken", "RegCloseKey", "RegCreateKeyExA", "RegDeleteKeyA",
        "RegDeleteValueA", "RegEnumKeyExA", "RegOpenKeyExA", "RegQueryValueExA", "RegSetValueExA",
        # Windows 2000 and later.
        "CheckTokenMembership",
    },
    # Version 5.8 of the common controls, on every system since Windows 95
    # with Internet Explorer 4.
    "comctl32.dll": {"InitCommonControls"},
    "gdi32.dll": {
        "CreateFontA", "CreateSolidBrush", "GetObjectA", "GetStockObject", "GetTextExtentPoint32A",
        "SelectObject", "SetBkMode", "SetDIBitsToDevice", "SetTextColor",
    },
    "kernel32.dll": {
        "CopyFileA", "CreateDirectoryA", "CreateEventA", "CreateFileA", "CreateMutexA", "CreateProcessA",
        "CreateThread", "DeleteFileA", "ExitProcess", "FindClose", "FindFirstFileA", "FindNextFileA",
        "FindResourceA", "FreeLibrary", "GetCommandLineA", "GetCurrentDirectoryA", "GetCurrentProcessId",
        "GetDriveTypeA", "GetEnvironmentVariableA", "GetFileAttributesA", "GetFullPathNameA", "GetLastError", "GetLocalTime", "GetModuleFileNameA", "GetModuleHandleA", "GetProcAddress",
        "GetProcessHeap", "GetSystemDirectoryA", "GetVersion", "GetVersionExA", "GetWindowsDirectoryA",
        "HeapAlloc", "HeapFree", "LoadLibraryA", "LoadLibraryExA", "LoadResource", "LockResource", "MultiByteToWideChar",
        "OpenProcess", "RemoveDirectoryA", "ResetEvent", "SetCurrentDirectoryA", "SetEndOfFile", "SetEvent",
        "SizeofResource", "Sleep", "WaitForSingleObject", "WideCharToMultiByte", "WriteFile",
        "WritePrivateProfileStringA",
        # NT systems; the uninstaller falls back to wininit.ini elsewhere.
        "MoveFileA", "MoveFileExA",
        # The 16-bit era's file calls, which kernel32 keeps on every 32-bit
        # Windows for compatibility.
        "_hread", "_hwrite", "_lclose", "_lcreat", "_llseek", "_lopen",
        # The decoder threads of the setup program, their lock and the core
        # count: all of them in every Win32 kernel32 since Windows 95 and NT
        # 3.1 (the critical section calls forward to ntdll on NT, which XP's
        # kernel32 still exports by these names).
        "CloseHandle", "DeleteCriticalSection", "EnterCriticalSection", "GetSystemInfo",
        "InitializeCriticalSection", "LeaveCriticalSection",
    },
    "ole32.dll": {"CoCreateInstance", "CoInitialize", "CoTaskMemFree", "CoUninitialize"},
    "shell32.dll": {
        "SHGetMalloc", "SHGetPathFromIDListA", "SHGetSpecialFolderLocation", "ShellExecuteA",
        # Shell version 4.0 and later (Windows 95, NT 4).
        "SHBrowseForFolderA",
    },
    "user32.dll": {
        "BeginPaint", "ClientToScreen", "CreateWindowExA", "DefWindowProcA", "DestroyWindow",
        "DialogBoxParamA", "DispatchMessageA", "EnableWindow", "EndDialog", "EndPaint", "ExitWindowsEx",
        "FillRect", "GetClientRect", "GetDC", "GetDlgCtrlID", "GetDlgItem", "GetMessageA", "GetSysColor",
        "GetSystemMetrics", "GetWindowRect", "GetWindowTextA", "GetWindowTextLengthA", "InvalidateRect",
        "LoadCursorA", "LoadIconA", "MapDialogRect", "MessageBoxA", "PostQuitMessage", "RegisterClassExA",
        "ReleaseCapture", "ReleaseDC", "ScreenToClient", "SendMessageA", "SetCapture", "SetCursor",
        "SetFocus", "SetTimer", "SetWindowPos", "SetWindowTextA", "ShowWindow", "TranslateMessage",
        "wsprintfA",
    },
}


class XpImports(unittest.TestCase):
    def test_static_imports_exist_on_xp_sp3(self):
        for which, path in PROGRAMS.items():
            pe = pefile.PE(path)
            imports = [(d.dll.decode().lower(), i) for d in pe.DIRECTORY_ENTRY_IMPORT for i in d.imports]
            self.assertTrue(imports, which)
            for dll, function in imports:
                with self.subTest(which, dll=dll, function=function.name):
                    self.assertIsNotNone(function.name, "imported by ordinal: " + dll)
                    self.assertIn(dll, XP_SP3)
                    self.assertIn(function.name.decode(), XP_SP3[dll])

    def test_the_xp_version_fields(self):
        # Subsystem and system version 5.1: what XP's loader accepts.
        for which, path in PROGRAMS.items():
            with self.subTest(which):
                header = pefile.PE(path, fast_load=True).OPTIONAL_HEADER
                self.assertEqual((header.MajorSubsystemVersion, header.MinorSubsystemVersion), (5, 1))
                self.assertEqual((header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion), (5, 1))


if __name__ == "__main__":
    unittest.main()
