// The limit setup.exe is measured against: its own calls in plain Win32,
// with nothing of the class library around them. The same resources (the
// dialog template, the icon, the manifest and the payload), the same
// proposal when the dialog opens, and on OK the same steps: the shell
// folders, the directory, each member through the staging file and LZ32
// into its file, whose times are read from the open file and applied by
// path after the close, the finished state, the two links saved through
// IPersistFile and the two records. It asks nothing and shows no message:
// a step that fails ends the dialog with exit code 1, and the harness checks
// what an install left.
#include <windows.h>

#include <lzexpand.h>
#include <shlobj.h>

#include <string>

#include "identity/records.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "resources/resource.h"
#include "scenario.h"
#include "win/ansi_path.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/memory.h"
#include "win/registry.h"

namespace {

const DWORD kPathValueSize = 261;
const DWORD kFolderValueSize = 260;
// wsprintfA writes at most this many characters; every text buffer is as long.
const int kTextSize = 1024;

bool g_bInstalled = false;

// A key path opened one name at a time with RegOpenKeyA, as setup.exe opens
// its chains; the keys close in the reverse order.
class CKeyChain {
public:
    bool Open(HKEY hRoot, const char* pszPath)
    {
        char szName[MAX_PATH];
        HKEY hParent = hRoot;
        for (const char* p = pszPath; *p;) {
            const char* pEnd = p;
            while (*pEnd && *pEnd != '\\')
                pEnd = ::CharNextA(pEnd);
            ::lstrcpynA(szName, p, static_cast<int>(pEnd - p) + 1);
            p = *pEnd ? pEnd + 1 : pEnd;
            if (m_nOpen == kMaxDepth || m_keys[m_nOpen].Open(hParent, szName) != ERROR_SUCCESS)
                return false;
            hParent = m_keys[m_nOpen++].m_hKey;
        }
        return m_nOpen > 0;
    }
    HKEY Last() const { return m_keys[m_nOpen - 1].m_hKey; }

private:
    enum { kMaxDepth = 8 };
    CRegKey m_keys[kMaxDepth];
    int m_nOpen = 0;
};

void ReadValue(HKEY hKey, const char* pszName, DWORD cbValue, char* pszText)
{
    char szBuffer[kPathValueSize + 1];
    if (RegQueryStringValue(hKey, pszName, szBuffer, cbValue) == ERROR_SUCCESS)
        lstrcpyA(pszText, szBuffer);
}

void ProposeInstallDir(HWND hDlg)
{
    char szDir[kTextSize] = "";
    {
        CKeyChain chain;
        CRegKey key;
        if (chain.Open(HKEY_LOCAL_MACHINE, kAppPathsParentKey) && key.Open(chain.Last(), kMainProgram) == ERROR_SUCCESS)
            ReadValue(key.m_hKey, kInstallDirValue, kPathValueSize, szDir);
    }
    if (!*szDir) {
        char szWindows[kPathValueSize];
        const UINT n = ::GetWindowsDirectoryA(szWindows, kPathValueSize);
        if (n < 2 || n >= kPathValueSize || szWindows[1] != ':')
            lstrcpyA(szWindows, "C:");
        ::CharUpperBuffA(szWindows, 1);
        ::wsprintfA(szDir, "%c:" QLX_PROGRAM_FILES_FOLDER "\\%s", szWindows[0], kProductFolder);
    }
    ::SetDlgItemTextA(hDlg, e2e::SetupDialog::kEditId, szDir);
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

bool WriteAll(HANDLE hFile, const void* pData, DWORD nCount)
{
    DWORD nWritten;
    return ::WriteFile(hFile, pData, nCount, &nWritten, nullptr) && nWritten == nCount;
}

HANDLE CreateOutput(const char* pszPath)
{
    return ::CreateFileA(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ExtractMember(const char* pszDir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const FILETIME& fixed)
{
    char szStaging[kTextSize], szTarget[kTextSize];
    AnsiJoinPath(szStaging, kTextSize, pszDir, kStagingFileName);
    AnsiJoinPath(szTarget, kTextSize, pszDir, kInstalledFiles[i]);
    {
        CHandle staging(CreateOutput(szStaging));
        if (!staging.IsValid() || !WriteAll(staging.m_h, kPayloadDroppedSignature, sizeof(kPayloadDroppedSignature))
            || !WriteAll(staging.m_h, pBody, nLength) || !staging.Close())
            return false;
    }

    CHandle input(::CreateFileA(
        szStaging, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const INT hLz = input.IsValid() ? ::LZInit(static_cast<INT>(reinterpret_cast<INT_PTR>(input.m_h))) : -1;
    if (hLz < 0)
        return false;
    input.Detach();
    const INT n = ::LZRead(hLz, reinterpret_cast<LPSTR>(pBuffer), kPayloadMaxExpandedSize);
    ::LZClose(hLz);
    if (n <= 0)
        return false;

    FILETIME ftCreation, ftAccess, ftWrite;
    BOOL bTimes;
    {
        CHandle target(CreateOutput(szTarget));
        if (!target.IsValid() || !WriteAll(target.m_h, pBuffer, static_cast<DWORD>(n)))
            return false;
        bTimes = ::GetFileTime(target.m_h, &ftCreation, &ftAccess, &ftWrite);
        if (!target.Close())
            return false;
    }
    if (bTimes) {
        CHandle target(::CreateFileA(
            szTarget, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!target.IsValid() || !::SetFileTime(target.m_h, &fixed, &ftAccess, &fixed))
            return false;
    }
    return true;
}

bool ExtractPayload(const char* pszDir)
{
    CGlobalMemory buffer;
    if (!buffer.Allocate(kPayloadMaxExpandedSize, GMEM_FIXED | GMEM_ZEROINIT))
        return false;
    const HMODULE hModule = ::GetModuleHandleA(nullptr);
    const HRSRC hInfo = ::FindResourceA(hModule, MAKEINTRESOURCEA(IDR_PAYLOAD), MAKEINTRESOURCEA(10));
    const HGLOBAL hData = hInfo ? ::LoadResource(hModule, hInfo) : nullptr;
    const void* pData = hData ? ::LockResource(hData) : nullptr;
    if (!pData)
        return false;
    // 25 June 1998, 12:00:00 by the local zone's rules for that date.
    SYSTEMTIME stLocal = {}, stUtc;
    stLocal.wYear = 1998;
    stLocal.wMonth = 6;
    stLocal.wDay = 25;
    stLocal.wHour = 12;
    FILETIME fixed;
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &stLocal, &stUtc) || !::SystemTimeToFileTime(&stUtc, &fixed))
        return false;

    CPayloadWalker walker(pData, ::SizeofResource(hModule, hInfo));
    for (int i = 0; i < kInstalledFileCount; ++i) {
        const std::uint8_t* pBody;
        std::uint32_t nLength;
        const EPayloadStep step = walker.Next(pBody, nLength);
        if (step == kPayloadEnd)
            break;
        if (step != kPayloadMember || !ExtractMember(pszDir, i, pBody, nLength, buffer.m_p, fixed))
            return false;
    }
    char szStaging[kTextSize];
    AnsiJoinPath(szStaging, kTextSize, pszDir, kStagingFileName);
    ::DeleteFileA(szStaging);
    return true;
}

void EnterFinishedState(HWND hDlg)
{
    ::SetDlgItemTextA(hDlg, e2e::SetupDialog::kMessageId, e2e::kSuccessNote);
    ::ShowWindow(::GetDlgItem(hDlg, IDOK), SW_HIDE);
    ::SetDlgItemTextA(hDlg, IDCANCEL, "Close");
    ::ShowWindow(::GetDlgItem(hDlg, e2e::SetupDialog::kEditId), SW_HIDE);
    ::ShowWindow(::GetDlgItem(hDlg, e2e::SetupDialog::kLabelId), SW_HIDE);
}

void CreateShortcut(const char* pszTarget, const char* pszLinkPath)
{
    CComRef<IShellLinkA> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out())))
        return;
    link->SetPath(pszTarget);
    link->SetDescription(QLX_LINK_DESCRIPTION);
    CComRef<IPersistFile> file;
    WCHAR wszPath[MAX_PATH];
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.Out()))
        && ::MultiByteToWideChar(CP_ACP, 0, pszLinkPath, -1, wszPath, MAX_PATH))
        file->Save(wszPath, TRUE);
}

void WriteRecord(const char* pszParent, const char* pszKey, const char* pszName1, const char* pszValue1,
    const char* pszName2, const char* pszValue2)
{
    CKeyChain chain;
    CRegKey key;
    if (!chain.Open(HKEY_LOCAL_MACHINE, pszParent) || key.Create(chain.Last(), pszKey) != ERROR_SUCCESS)
        return;
    key.SetString(pszName1, pszValue1);
    key.SetString(pszName2, pszValue2);
}

bool Install(HWND hDlg)
{
    char szDesktop[kTextSize] = "", szPrograms[kTextSize] = "";
    {
        CKeyChain chain;
        if (chain.Open(HKEY_CURRENT_USER, kShellFoldersKey)) {
            ReadValue(chain.Last(), kDesktopValue, kFolderValueSize, szDesktop);
            ReadValue(chain.Last(), kProgramsValue, kFolderValueSize, szPrograms);
        }
    }
    char szDir[kTextSize];
    ::GetDlgItemTextA(hDlg, e2e::SetupDialog::kEditId, szDir, kTextSize);
    AnsiStripTrailingBackslash(szDir);
    if (!::CreateDirectoryA(szDir, nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    if (!ExtractPayload(szDir))
        return false;

    EnterFinishedState(hDlg);
    const CComInit com;
    char szTarget[kTextSize], szLink[kTextSize], szText[kTextSize];
    AnsiJoinPath(szTarget, kTextSize, szDir, kMainProgram);
    for (const char* pszFolder : { szDesktop, szPrograms }) {
        if (*pszFolder) {
            AnsiJoinPath(szLink, kTextSize, pszFolder, kLinkName);
            CreateShortcut(szTarget, szLink);
        }
    }
    WriteRecord(kAppPathsParentKey, kMainProgram, kProgramPathValue, szTarget, kInstallDirValue, szDir);
    AnsiJoinPath(szText, kTextSize, szDir, kUninstaller);
    const std::string command = UninstallCommand(std::string(szText));
    WriteRecord(kUninstallParentKey, QLX_UNINSTALL_KEY_NAME, kDisplayNameValue, kDisplayName, kUninstallCommandValue,
        command.c_str());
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
        ::SetDlgItemTextA(hDlg, e2e::SetupDialog::kMessageId, e2e::kDiskNote);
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
    return static_cast<int>(::DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_SETUP), nullptr, DialogProc, 0));
}
