// The limit setup.exe is measured against: its own calls in plain Win32,
// with nothing of the class library around them, built as lean (no C++
// library, stripped). The same resources (the dialog template, the icon, the
// manifest and the payload), the same start (DLLs from the system folder
// only), the same proposal when the dialog opens, and on OK the same steps
// through the same calls (click.h): the directory's text, the shell folders
// by setup.exe's own link folder rules, the directory, the extraction pass
// through setup.exe's own expansion unit, the finished state, the two links
// and the two records. It asks nothing and shows no
// message: a step that fails ends the dialog with exit code 1, and the
// harness checks what an install left.
#include <windows.h>

#include "bench/install/click.h"
#include "identity/records.h"
#include "resources/resource.h"
#include "win/system_library.h"

namespace {

const DWORD kPathValueSize = 261;
// setup.exe's texts.
const char kDiskNote[] = "The program needs 2 MBytes of free disk space";
const char kSuccessNote[] = "The program has been successfully installed";

bool g_bInstalled = false;

// An earlier installation's directory, or the default one under the
// Windows directory's drive.
void ProposeInstallDir(HWND hDlg)
{
    char szDir[kClickTextSize];
    ReadPreviousInstallDir(szDir);
    if (!*szDir) {
        char szWindows[kPathValueSize];
        const UINT n = ::GetWindowsDirectoryA(szWindows, kPathValueSize);
        if (n < 2 || n >= kPathValueSize || szWindows[1] != ':')
            lstrcpyA(szWindows, "C:");
        ::CharUpperBuffA(szWindows, 1);
        ::wsprintfA(szDir, "%c:" QLX_PROGRAM_FILES_FOLDER "\\%s", szWindows[0], kProductFolder);
    }
    ::SetDlgItemTextA(hDlg, IDC_INSTALL_DIR, szDir);
}

// The template's position is 0, 0; the dialog goes to the middle of the
// work area, as setup.exe's does.
void CenterOnScreen(HWND hDlg)
{
    RECT rc;
    ::GetWindowRect(hDlg, &rc);
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoA(::MonitorFromWindow(hDlg, MONITOR_DEFAULTTOPRIMARY), &mi);
    const RECT& area = mi.rcWork;
    ::SetWindowPos(hDlg, nullptr, area.left + (area.right - area.left - (rc.right - rc.left)) / 2,
        area.top + (area.bottom - area.top - (rc.bottom - rc.top)) / 2, 0, 0,
        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The payload in this program's resources, as setup.exe finds its own.
bool ExtractPayloadResource(const CHeldFolder& folder)
{
    const HMODULE hModule = ::GetModuleHandleA(nullptr);
    const HRSRC hInfo = ::FindResourceA(hModule, MAKEINTRESOURCEA(IDR_PAYLOAD), MAKEINTRESOURCEA(10));
    const HGLOBAL hData = hInfo ? ::LoadResource(hModule, hInfo) : nullptr;
    const void* pData = hData ? ::LockResource(hData) : nullptr;
    return pData && ExtractPayload(folder, pData, ::SizeofResource(hModule, hInfo));
}

void EnterFinishedState(HWND hDlg)
{
    ::SetDlgItemTextA(hDlg, IDC_MESSAGE, kSuccessNote);
    ::ShowWindow(::GetDlgItem(hDlg, IDOK), SW_HIDE);
    ::SetDlgItemTextA(hDlg, IDCANCEL, "Close");
    ::ShowWindow(::GetDlgItem(hDlg, IDC_INSTALL_DIR), SW_HIDE);
    ::ShowWindow(::GetDlgItem(hDlg, IDC_DIR_LABEL), SW_HIDE);
}

bool Install(HWND hDlg)
{
    char szDesktop[kClickTextSize], szPrograms[kClickTextSize], szDir[kClickTextSize];
    ::GetDlgItemTextA(hDlg, IDC_INSTALL_DIR, szDir, kClickTextSize);
    InstallDirFromTyped(szDir);
    ReadShellFolders(szDir, szDesktop, szPrograms);
    CHeldFolder folder;
    if (!CreateInstallDir(szDir, &folder) || !ExtractPayloadResource(folder))
        return false;
    EnterFinishedState(hDlg);
    WriteLinksAndRecords(folder.path(), szDesktop, szPrograms);
    return true;
}

INT_PTR CALLBACK DialogProc(HWND hDlg, UINT nMessage, WPARAM wParam, LPARAM /*lParam*/)
{
    switch (nMessage) {
    case WM_INITDIALOG: {
        const HICON hIcon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_SETUP));
        ::SendMessageA(hDlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
        ::SendMessageA(hDlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hIcon));
        ProposeInstallDir(hDlg);
        ::SetDlgItemTextA(hDlg, IDC_MESSAGE, kDiskNote);
        CenterOnScreen(hDlg);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && !g_bInstalled) {
            g_bInstalled = Install(hDlg);
            if (!g_bInstalled)
                ::EndDialog(hDlg, 1);
        } else if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(hDlg, 0);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/, int /*nShowCmd*/)
{
    LoadDllsFromSystemFolderOnly();
    return static_cast<int>(::DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_SETUP), nullptr, DialogProc, 0));
}
