#include "product/uninstall/removal.h"

#include <objbase.h>
#include <shlobj.h>
#include <string.h>

#include "product/common/owners.h"
#include "product/common/paths.h"
#include "product/common/product_names.h"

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

// Whether the link file at pszLink starts the program at pszTarget.
bool LinkStarts(const char* pszLink, const char* pszTarget)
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
    return SamePath(szTarget, pszTarget);
}

void RemoveLinks(const char* pszMainProgram, CRemovalReport* pReport)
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
        StripTrailingBackslash(pszFolder);
        if (JoinPath(szLink, sizeof szLink, pszFolder, kLinkName) && FileExists(szLink)
            && LinkStarts(szLink, pszMainProgram))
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

void RemoveAppPath(const char* pszInstallDir, const char* pszMainProgram, CRemovalReport* pReport)
{
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return;
    char szValue[MAX_PATH];
    bool bOurs;
    if (key.QueryString("Path", szValue, sizeof szValue) == ERROR_SUCCESS)
        bOurs = SamePath(szValue, pszInstallDir);
    else
        bOurs = key.QueryString(nullptr, szValue, sizeof szValue) == ERROR_SUCCESS && SamePath(szValue, pszMainProgram);
    key.Close();
    if (!bOurs)
        return;
    if (FileExists(pszMainProgram))
        pReport->Add(kMachineRoot, kAppPathsKey);
    else
        RemoveKey(kAppPathsKey, pReport);
}

void RemoveUninstallEntry(const char* pszUninstaller, CRemovalReport* pReport)
{
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return;
    char szCommand[MAX_PATH + 8];
    char szProgram[MAX_PATH];
    if (key.QueryString("UninstallString", szCommand, sizeof szCommand) != ERROR_SUCCESS)
        return;
    key.Close();
    GetCommandProgram(szCommand, szProgram, sizeof szProgram);
    if (!SamePath(szProgram, pszUninstaller))
        return;
    if (FileExists(pszUninstaller))
        pReport->Add(kMachineRoot, kUninstallKey);
    else
        RemoveKey(kUninstallKey, pReport);
}

}  // namespace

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
    StripTrailingBackslash(szDir);
    if (!szDir[0] || !JoinPath(szMainProgram, sizeof szMainProgram, szDir, kMainProgram)
        || !JoinPath(szUninstaller, sizeof szUninstaller, szDir, kUninstaller)) {
        pReport->Add("", pszInstallDir);
        return;
    }

    RemoveLinks(szMainProgram, pReport);
    for (const char* pszName : kInstalledFiles) {
        char szFile[MAX_PATH];
        if (JoinPath(szFile, sizeof szFile, szDir, pszName))
            RemoveFile(szFile, pReport);
        else
            pReport->Add("", pszName);
    }
    RemoveAppPath(szDir, szMainProgram, pReport);
    RemoveUninstallEntry(szUninstaller, pReport);

    if (!::RemoveDirectoryA(szDir)) {
        DWORD dwError = ::GetLastError();
        if (dwError == ERROR_DIR_NOT_EMPTY)
            pReport->m_bFolderKept = true;
        else if (!IsGone(dwError))
            pReport->Add("", szDir);
    }
}
