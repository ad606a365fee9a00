// The limit setup.exe is measured against: its own calls in plain Win32,
// with nothing of the class library around them, built as lean (no C++
// library, stripped). The same resources (the dialog template, the icon, the
// manifest and the payload), the same proposal when the dialog opens, and on
// OK the same steps through the same calls: the shell folders, the
// directory, each member through the staging file and LZ32 into its file,
// every entry opened through the folder's checked entries as setup.exe
// opens them, the times read from the open file and applied through the
// checked entry, the staging file deleted as the entry it is, the finished
// state, the two links written as their folders' own entries and the two records. It
// asks nothing and shows no message: a step that fails ends the dialog with
// exit code 1, and the harness checks what an install left.
#include <windows.h>

#include <lzexpand.h>
#include <shlobj.h>

#include "bench/install/fixed_time.h"
#include "identity/records.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "resources/resource.h"
#include "win/ansi_path.h"
#include "win/com.h"
#include "win/file_id.h"
#include "win/handle.h"
#include "win/link_bytes.h"
#include "win/memory.h"
#include "win/registry.h"

namespace {

// How setup.exe takes LZ32 and saves its links. Each switch follows one way
// setup.exe has done it, so that the limit can keep making its calls.
//
// LZ32's functions taken at run time from the system folder, after the
// search for libraries was narrowed to that folder at start; false: LZ32
// imported by the program.
constexpr bool kLz32FromSystemFolder = true;
// Each link's bytes taken from the link object's stream save and written by
// the program as the folder's own entry, through the checked entry (an
// existing plain file rewritten in place, a missing one made new); false:
// saved under its name by IPersistFile.
constexpr bool kLinkWrittenAsEntry = true;

const DWORD kPathValueSize = 261;
const DWORD kFolderValueSize = 260;
// wsprintfA writes at most this many characters; every text buffer is as long.
const int kTextSize = 1024;
// setup.exe's texts.
const char kDiskNote[] = "The program needs 2 MBytes of free disk space";
const char kSuccessNote[] = "The program has been successfully installed";

bool g_bInstalled = false;

// LZ32's three functions, however they were had.
struct SLz32 {
    INT(WINAPI* pInit)(INT);
    INT(WINAPI* pRead)(INT, LPSTR, INT);
    void(WINAPI* pClose)(INT);
};

bool LoadLz32(SLz32* pLz)
{
    if constexpr (kLz32FromSystemFolder) {
        const HMODULE hLz32 = ::LoadLibraryExA("lz32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!hLz32)
            return false;
        pLz->pInit = reinterpret_cast<decltype(pLz->pInit)>(::GetProcAddress(hLz32, "LZInit"));
        pLz->pRead = reinterpret_cast<decltype(pLz->pRead)>(::GetProcAddress(hLz32, "LZRead"));
        pLz->pClose = reinterpret_cast<decltype(pLz->pClose)>(::GetProcAddress(hLz32, "LZClose"));
        return pLz->pInit && pLz->pRead && pLz->pClose;
    } else {
        *pLz = { ::LZInit, ::LZRead, ::LZClose };
        return true;
    }
}

// A key path opened one name at a time with RegOpenKeyA, as setup.exe opens
// its chains; the keys close in the reverse order.
class CKeyChain {
public:
    template <size_t N> bool Open(HKEY hRoot, const char* const (&chain)[N])
    {
        static_assert(N <= kMaxDepth, "a chain of more keys than the chain holds");
        HKEY hParent = hRoot;
        for (const char* pszName : chain) {
            if (m_keys[m_nOpen].Open(hParent, pszName) != ERROR_SUCCESS)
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
    if (RegQueryStringOrEmpty(hKey, pszName, szBuffer, cbValue + 1) == ERROR_SUCCESS)
        lstrcpyA(pszText, szBuffer);
}

void ProposeInstallDir(HWND hDlg)
{
    char szDir[kTextSize] = "";
    {
        CKeyChain chain;
        CRegKey key;
        if (chain.Open(HKEY_LOCAL_MACHINE, kAppPathsChain) && key.Open(chain.Last(), kMainProgram) == ERROR_SUCCESS)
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

bool WriteAll(HANDLE hFile, const void* pData, DWORD nCount)
{
    DWORD nWritten;
    return ::WriteFile(hFile, pData, nCount, &nWritten, nullptr) && nWritten == nCount;
}

// The folder's entry pszName opened to be written, empty, as setup.exe opens
// it: an existing plain file is emptied through the checked handle, and
// none makes a new one. Whatever else is there fails the install.
bool OpenOutput(const CFileId& folder, const char* pszName, CHandle* pFile)
{
    switch (OpenFolderEntry(folder, pszName, GENERIC_WRITE | DELETE, 0, OPEN_EXISTING, pFile)) {
    case kEntryPlainFile:
        return ::SetEndOfFile(pFile->m_h) != FALSE;
    case kEntryNone:
        if (::GetLastError() != ERROR_FILE_NOT_FOUND)
            return false;
        break;
    default:
        return false;
    }
    return OpenFolderEntry(folder, pszName, GENERIC_WRITE, 0, CREATE_NEW, pFile) == kEntryPlainFile;
}

bool FitsMaxPath(const char* pszDir, const char* pszName)
{
    char szPath[kTextSize];
    return AnsiJoinPath(szPath, kTextSize, pszDir, pszName)
        && ::MultiByteToWideChar(CP_ACP, 0, szPath, -1, nullptr, 0) <= MAX_PATH;
}

bool ExtractMember(
    const SLz32& lz, const char* pszDir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const FILETIME& fixed)
{
    CFileId folder;
    CHandle output;
    if (!GetFileId(pszDir, &folder) || !OpenOutput(folder, kStagingFileName, &output)
        || !WriteAll(output.m_h, kPayloadDroppedSignature, sizeof(kPayloadDroppedSignature))
        || !WriteAll(output.m_h, pBody, nLength) || !output.Close())
        return false;

    CPayloadMemberHeader header;
    if (PayloadReadMemberHeader(pBody, nLength, header) != kPayloadHeaderOk
        || header.nExpandedLength > kPayloadMaxExpandedSize)
        return false;
    CHandle input;
    if (OpenFolderEntry(folder, kStagingFileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &input)
        != kEntryPlainFile)
        return false;
    const INT hLz = lz.pInit(static_cast<INT>(reinterpret_cast<INT_PTR>(input.m_h)));
    if (hLz < 0)
        return false;
    input.Detach();
    const INT n = lz.pRead(hLz, reinterpret_cast<LPSTR>(pBuffer), kPayloadMaxExpandedSize);
    char chMore;
    const INT nMore = n < 0 ? 0 : lz.pRead(hLz, &chMore, 1);
    lz.pClose(hLz);
    if (n <= 0 || static_cast<DWORD>(n) != header.nExpandedLength || nMore != 0)
        return false;

    if (!OpenOutput(folder, kInstalledFiles[i], &output) || !WriteAll(output.m_h, pBuffer, static_cast<DWORD>(n)))
        return false;
    FILE_BASIC_INFO times;
    LARGE_INTEGER size;
    const bool bTimes = ::GetFileInformationByHandleEx(output.m_h, FileBasicInfo, &times, sizeof times)
        && ::GetFileSizeEx(output.m_h, &size);
    if (!output.Close())
        return false;
    if (bTimes) {
        CHandle target;
        if (OpenFolderEntry(folder, kInstalledFiles[i], FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING, &target)
            != kEntryPlainFile)
            return false;
        times.CreationTime.LowPart = fixed.dwLowDateTime;
        times.CreationTime.HighPart = static_cast<LONG>(fixed.dwHighDateTime);
        times.LastWriteTime = times.CreationTime;
        times.ChangeTime.QuadPart = 0;
        if (!::SetFileInformationByHandle(target.m_h, FileBasicInfo, &times, sizeof times))
            return false;
    }
    return true;
}

bool ExtractPayload(const SLz32& lz, const char* pszDir)
{
    const HMODULE hModule = ::GetModuleHandleA(nullptr);
    const HRSRC hInfo = ::FindResourceA(hModule, MAKEINTRESOURCEA(IDR_PAYLOAD), MAKEINTRESOURCEA(10));
    const HGLOBAL hData = hInfo ? ::LoadResource(hModule, hInfo) : nullptr;
    const void* pData = hData ? ::LockResource(hData) : nullptr;
    if (!pData)
        return false;
    CPayloadWalker walker(pData, ::SizeofResource(hModule, hInfo));
    CGlobalMemory buffer;
    if (!buffer.Allocate(kPayloadMaxExpandedSize, GMEM_FIXED | GMEM_ZEROINIT))
        return false;
    bool bFits = FitsMaxPath(pszDir, kStagingFileName);
    for (const char* pszName : kInstalledFiles)
        bFits = bFits && FitsMaxPath(pszDir, pszName);
    if (!bFits)
        return false;
    FILETIME fixed;
    if (!GetFixedFileTime(&fixed))
        return false;

    for (int i = 0; i < kInstalledFileCount; ++i) {
        const std::uint8_t* pBody;
        std::uint32_t nLength;
        const EPayloadStep step = walker.Next(pBody, nLength);
        if (step == kPayloadEnd)
            break;
        if (step != kPayloadMember || !ExtractMember(lz, pszDir, i, pBody, nLength, buffer.m_p, fixed))
            return false;
    }
    CFileId folder;
    if (GetFileId(pszDir, &folder)) {
        CHandle staging;
        if (OpenFolderEntry(folder, kStagingFileName, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                OPEN_EXISTING, &staging)
            == kEntryPlainFile)
            DeleteOpenedFile(staging);
    }
    return true;
}

void EnterFinishedState(HWND hDlg)
{
    ::SetDlgItemTextA(hDlg, IDC_MESSAGE, kSuccessNote);
    ::ShowWindow(::GetDlgItem(hDlg, IDOK), SW_HIDE);
    ::SetDlgItemTextA(hDlg, IDCANCEL, "Close");
    ::ShowWindow(::GetDlgItem(hDlg, IDC_INSTALL_DIR), SW_HIDE);
    ::ShowWindow(::GetDlgItem(hDlg, IDC_DIR_LABEL), SW_HIDE);
}

// Writes the bytes as the entry of the link's folder: rewritten in place
// when a plain file is there, made new when nothing is.
HRESULT WriteLinkEntry(const char* pszLinkPath, const BYTE* pBytes, DWORD nSize)
{
    char szFolder[MAX_PATH];
    lstrcpynA(szFolder, pszLinkPath, MAX_PATH);
    char* pszSeparator = AnsiFindLastBackslash(szFolder);
    if (!pszSeparator)
        return E_FAIL;
    *pszSeparator = '\0';
    CFileId folder;
    if (!GetFileId(szFolder, &folder))
        return E_FAIL;
    const char* pszName = pszSeparator + 1 - szFolder + pszLinkPath;
    CHandle file;
    EFolderEntry entry = OpenFolderEntry(folder, pszName, GENERIC_WRITE | DELETE, 0, OPEN_EXISTING, &file);
    if (entry == kEntryNone)
        entry = OpenFolderEntry(folder, pszName, GENERIC_WRITE | DELETE, 0, CREATE_NEW, &file);
    if (entry != kEntryPlainFile)
        return E_FAIL;
    DWORD nWritten = 0;
    return ::WriteFile(file.m_h, pBytes, nSize, &nWritten, nullptr) && nWritten == nSize && ::SetEndOfFile(file.m_h)
        ? S_OK
        : E_FAIL;
}

void CreateShortcut(const char* pszTarget, const char* pszLinkPath)
{
    CComRef<IShellLinkA> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out())))
        return;
    link->SetPath(pszTarget);
    link->SetDescription(QLX_LINK_DESCRIPTION);
    if constexpr (kLinkWrittenAsEntry) {
        CGlobalMemory bytes;
        DWORD nSize = 0;
        if (SUCCEEDED(GetLinkBytes(link.p, bytes, &nSize)))
            WriteLinkEntry(pszLinkPath, static_cast<const BYTE*>(bytes.m_p), nSize);
    } else {
        CComRef<IPersistFile> file;
        WCHAR wszPath[MAX_PATH];
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.Out()))
            && ::MultiByteToWideChar(CP_ACP, 0, pszLinkPath, -1, wszPath, MAX_PATH))
            file->Save(wszPath, TRUE);
    }
}

template <size_t N>
void WriteRecord(const char* const (&chain)[N], const char* pszKey, const char* pszName1, const char* pszValue1,
    const char* pszName2, const char* pszValue2)
{
    CKeyChain keys;
    CRegKey key;
    if (!keys.Open(HKEY_LOCAL_MACHINE, chain) || key.Create(keys.Last(), pszKey) != ERROR_SUCCESS)
        return;
    key.SetString(pszName1, pszValue1);
    key.SetString(pszName2, pszValue2);
}

bool Install(HWND hDlg)
{
    SLz32 lz;
    if (!LoadLz32(&lz))
        return false;
    char szDesktop[kTextSize] = "", szPrograms[kTextSize] = "";
    {
        CKeyChain chain;
        if (chain.Open(HKEY_CURRENT_USER, kShellFoldersChain)) {
            ReadValue(chain.Last(), kDesktopValue, kFolderValueSize, szDesktop);
            ReadValue(chain.Last(), kProgramsValue, kFolderValueSize, szPrograms);
        }
    }
    char szDir[kTextSize];
    ::GetDlgItemTextA(hDlg, IDC_INSTALL_DIR, szDir, kTextSize);
    AnsiStripTrailingBackslash(szDir);
    if (!::CreateDirectoryA(szDir, nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    if (!ExtractPayload(lz, szDir))
        return false;

    EnterFinishedState(hDlg);
    const CComInit com;
    char szTarget[kTextSize], szLink[kTextSize], szText[kTextSize];
    AnsiJoinPath(szTarget, kTextSize, szDir, kMainProgram);
    const char* const folders[] = { szDesktop, szPrograms };
    for (const char* pszFolder : folders) {
        if (*pszFolder) {
            AnsiJoinPath(szLink, kTextSize, pszFolder, kLinkName);
            CreateShortcut(szTarget, szLink);
        }
    }
    WriteRecord(kAppPathsChain, kMainProgram, kProgramPathValue, szTarget, kInstallDirValue, szDir);
    // UninstallCommand's form; the harness reads the record back through it.
    AnsiJoinPath(szTarget, kTextSize, szDir, kUninstaller);
    ::wsprintfA(szText, "\"%s\"", szTarget);
    WriteRecord(
        kUninstallChain, QLX_UNINSTALL_KEY_NAME, kDisplayNameValue, kDisplayName, kUninstallCommandValue, szText);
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
    if constexpr (kLz32FromSystemFolder)
        ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    return static_cast<int>(::DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_SETUP), nullptr, DialogProc, 0));
}
