#include "product/uninstall/removal.h"

#include <objbase.h>
#include <shlobj.h>
#include <string.h>

#include "product/common/paths.h"
#include "product/common/product_names.h"
#include "win/ansi_path.h"
#include "win/com.h"
#include "win/file_id.h"
#include "win/registry.h"

void CRemovalReport::Add(const char* pszPrefix, const char* pszWhat)
{
    if (m_nItems == kMaxItems)
        return;
    char* pszItem = m_szItems[m_nItems++];
    lstrcpynA(pszItem, pszPrefix, kItemSize);
    size_t nLength = strlen(pszItem);
    lstrcpynA(pszItem + nLength, pszWhat, static_cast<int>(kItemSize - nLength));
}

namespace {

const char kMachineRoot[] = "HKEY_LOCAL_MACHINE\\";
const char kUserShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Folders that are not in the Shell folders values. Those values are read
// from the registry instead: asking the shell for a user folder writes its
// value back.
const int kSystemFolders[]
    = { CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROFILE };

bool IsGone(DWORD dwError)
{
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
}

bool FileExists(const char* pszPath)
{
    DWORD dwAttributes = ::GetFileAttributesA(pszPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

void RemoveFile(const char* pszPath, CRemovalReport* pReport)
{
    DWORD dwAttributes = ::GetFileAttributesA(pszPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES && IsGone(::GetLastError()))
        return;
    // A folder of that name is the user's; it keeps the directory in place.
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesA(pszPath, dwAttributes & ~FILE_ATTRIBUTE_READONLY);
    if (!::DeleteFileA(pszPath) && !IsGone(::GetLastError())) {
        if (dwAttributes != INVALID_FILE_ATTRIBUTES)
            ::SetFileAttributesA(pszPath, dwAttributes);
        pReport->Add("", pszPath);
    }
}

// Whether the link file at pszLink starts the main program in pszDir.
bool LinkStarts(const char* pszLink, const char* pszDir)
{
    CComRef<IShellLinkA> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out())))
        return false;
    CComRef<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.Out())))
        return false;
    WCHAR wszLink[MAX_PATH];
    if (!::MultiByteToWideChar(CP_ACP, 0, pszLink, -1, wszLink, MAX_PATH))
        return false;
    if (FAILED(file->Load(wszLink, STGM_READ)))
        return false;
    char szTarget[MAX_PATH];
    if (link->GetPath(szTarget, MAX_PATH, nullptr, SLGP_RAWPATH) != S_OK)
        return false;
    return IsEntryOf(szTarget, pszDir, kMainProgram);
}

void RemoveLinks(const char* pszDir, CRemovalReport* pReport)
{
    const char* const kFolderValues[] = { "Desktop", "Programs" };
    char szFolders[2][MAX_PATH] = {};
    {
        CRegKey folders;
        if (folders.Open(HKEY_CURRENT_USER, kShellFoldersKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
            return;
        for (int i = 0; i < 2; ++i)
            folders.QueryString(kFolderValues[i], szFolders[i], MAX_PATH);
    }
    // Starting COM may make the shell write its own idea of the folders
    // into those values; the links are where the values said before.
    CComInit com;
    for (char* pszFolder : szFolders) {
        char szLink[MAX_PATH];
        if (!pszFolder[0])
            continue;
        AnsiStripTrailingBackslash(pszFolder);
        if (JoinPath(szLink, sizeof szLink, pszFolder, kLinkName) && FileExists(szLink) && LinkStarts(szLink, pszDir))
            RemoveFile(szLink, pReport);
    }
}

// Deletes the key; a key that is already gone counts as removed.
void RemoveKey(const char* pszKey, CRemovalReport* pReport)
{
    LONG lResult = ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, pszKey);
    if (lResult != ERROR_SUCCESS && lResult != ERROR_FILE_NOT_FOUND)
        pReport->Add(kMachineRoot, pszKey);
}

bool AppPathNames(const char* pszDir)
{
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return false;
    char szValue[MAX_PATH];
    if (key.QueryString("Path", szValue, sizeof szValue) == ERROR_SUCCESS)
        return SameFileObject(szValue, pszDir);
    return key.QueryString(nullptr, szValue, sizeof szValue) == ERROR_SUCCESS
        && IsEntryOf(szValue, pszDir, kMainProgram);
}

bool UninstallEntryNames(const char* pszDir)
{
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return false;
    char szCommand[MAX_PATH + 8];
    char szProgram[MAX_PATH];
    if (key.QueryString("UninstallString", szCommand, sizeof szCommand) != ERROR_SUCCESS)
        return false;
    GetCommandProgram(szCommand, szProgram, sizeof szProgram);
    return IsEntryOf(szProgram, pszDir, kUninstaller);
}

// Whether the folder at pszPath is the one whose identity is in dir.
bool IsFolder(const char* pszPath, const CFileId& dir)
{
    CFileId other;
    return pszPath[0] && GetFileId(pszPath, &other) && IsSameFileId(other, dir);
}

bool IsShellFolderValue(HKEY hRoot, const char* pszKey, const CFileId& dir)
{
    CRegKey key;
    if (key.Open(hRoot, pszKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return false;
    for (DWORD i = 0;; ++i) {
        char szName[256];
        DWORD nName = sizeof szName;
        char szValue[MAX_PATH];
        DWORD nValue = sizeof szValue - 1;
        DWORD dwType;
        LONG lResult = ::RegEnumValueA(
            key.m_hKey, i, szName, &nName, nullptr, &dwType, reinterpret_cast<BYTE*>(szValue), &nValue);
        if (lResult == ERROR_NO_MORE_ITEMS)
            return false;
        if (lResult != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ))
            continue;
        szValue[nValue] = '\0';
        char szExpanded[MAX_PATH];
        DWORD nExpanded = ::ExpandEnvironmentStringsA(szValue, szExpanded, sizeof szExpanded);
        if (nExpanded && nExpanded <= sizeof szExpanded && IsFolder(szExpanded, dir))
            return true;
    }
}

// Whether the system or the user has the folder anyway, whatever the
// product put into it: a drive root, the Windows, system, temporary and
// Program Files folders, any shell folder of the user or of all users.
bool IsStandingFolder(const char* pszDir)
{
    CFileId dir;
    if (!GetFileId(pszDir, &dir))
        return false;
    UINT nOldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    bool bStanding = false;
    char szPath[MAX_PATH];
    char szDrives[4 * 26 + 2];
    DWORD nDrives = ::GetLogicalDriveStringsA(sizeof szDrives, szDrives);
    if (nDrives && nDrives < sizeof szDrives) {
        for (const char* pszRoot = szDrives; *pszRoot && !bStanding; pszRoot += strlen(pszRoot) + 1)
            bStanding = IsFolder(pszRoot, dir);
    }
    if (!bStanding && ::GetVolumePathNameA(pszDir, szPath, sizeof szPath))
        bStanding = IsFolder(szPath, dir);
    DWORD nTemp = ::GetTempPathA(sizeof szPath, szPath);
    if (!bStanding && nTemp && nTemp < sizeof szPath)
        bStanding = IsFolder(szPath, dir);
    for (int nFolder : kSystemFolders) {
        if (bStanding)
            break;
        bStanding = ::SHGetFolderPathA(nullptr, nFolder, nullptr, SHGFP_TYPE_CURRENT, szPath) == S_OK
            && IsFolder(szPath, dir);
    }
    const HKEY kRoots[] = { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
    const char* const kKeys[] = { kShellFoldersKey, kUserShellFoldersKey };
    for (HKEY hRoot : kRoots) {
        for (const char* pszKey : kKeys)
            bStanding = bStanding || IsShellFolderValue(hRoot, pszKey, dir);
    }
    ::SetErrorMode(nOldMode);
    return bStanding;
}

}  // namespace

bool IsInstalledIn(const char* pszInstallDir)
{
    return AppPathNames(pszInstallDir) || UninstallEntryNames(pszInstallDir);
}

void RemoveInstallation(const char* pszInstallDir, CRemovalReport* pReport)
{
    char szDir[MAX_PATH];
    char szMainProgram[MAX_PATH];
    char szUninstaller[MAX_PATH];
    size_t nLength = strlen(pszInstallDir);
    if (nLength >= sizeof szDir) {
        pReport->Add("", pszInstallDir);
        return;
    }
    memcpy(szDir, pszInstallDir, nLength + 1);
    AnsiStripTrailingBackslash(szDir);
    if (!szDir[0] || !JoinPath(szMainProgram, sizeof szMainProgram, szDir, kMainProgram)
        || !JoinPath(szUninstaller, sizeof szUninstaller, szDir, kUninstaller)) {
        pReport->Add("", pszInstallDir);
        return;
    }
    // Which records are ours is decided while the directory still exists.
    const bool bAppPath = AppPathNames(szDir);
    const bool bUninstallEntry = UninstallEntryNames(szDir);
    if (!bAppPath && !bUninstallEntry) {
        pReport->m_bInstalled = false;
        return;
    }

    RemoveLinks(szDir, pReport);
    for (const char* pszName : kInstalledFiles) {
        char szFile[MAX_PATH];
        if (strcmp(pszName, kUninstaller) == 0)
            continue;
        if (JoinPath(szFile, sizeof szFile, szDir, pszName))
            RemoveFile(szFile, pReport);
        else
            pReport->Add("", pszName);
    }
    if (bAppPath) {
        if (FileExists(szMainProgram))
            pReport->Add(kMachineRoot, kAppPathsKey);
        else
            RemoveKey(kAppPathsKey, pReport);
    }
    // Uninstall.exe goes last, and only when nothing else stays: "run
    // Uninstall again" must remain possible.
    if (pReport->m_nItems) {
        if (FileExists(szUninstaller))
            pReport->Add("", szUninstaller);
    } else {
        RemoveFile(szUninstaller, pReport);
    }
    if (bUninstallEntry) {
        if (FileExists(szUninstaller))
            pReport->Add(kMachineRoot, kUninstallKey);
        else
            RemoveKey(kUninstallKey, pReport);
    }

    if (IsStandingFolder(szDir))
        return;
    if (!::RemoveDirectoryA(szDir)) {
        DWORD dwError = ::GetLastError();
        if (dwError == ERROR_DIR_NOT_EMPTY)
            pReport->m_bFolderKept = true;
        else if (!IsGone(dwError))
            pReport->Add("", szDir);
    }
}
