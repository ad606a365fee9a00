#include "system/link_folder.h"

#include "identity/records.h"
#include "win/ansi_path.h"
#include "win/registry.h"

namespace {

const char* const kProgramFilesValues[] = { "ProgramFilesDir", "ProgramFilesDir (x86)", "ProgramW6432Dir" };
// The name a 32-bit program on a 64-bit system reaches the native system
// folder by; the system folder it is given is the 32-bit one.
const char kNativeSystemAlias[] = "Sysnative";

bool IsSeparator(WCHAR ch)
{
    return ch == L'\\' || ch == L'/';
}

// Whether the text of a full path (GetFullPathNameW's form) is a root: "C:\"
// or "\\server\share", with or without a last backslash.
bool IsRootText(const WCHAR* psz)
{
    if (psz[0] && psz[1] == L':')
        return IsSeparator(psz[2]) && !psz[3];
    if (!IsSeparator(psz[0]) || !IsSeparator(psz[1]))
        return false;
    int nSeparators = 0;
    for (const WCHAR* p = psz + 2; *p; ++p) {
        if (IsSeparator(*p) && ++nSeparators == 2)
            return !p[1];
    }
    return true;
}

// Whether a final path ("\\?\C:\", "\\?\UNC\server\share\") names a root.
bool IsRootFinalPath(const WCHAR* psz)
{
    if (psz[0] != L'\\' || psz[1] != L'\\' || psz[2] != L'?' || psz[3] != L'\\')
        return false;
    psz += 4;
    if ((psz[0] | 0x20) == L'u' && (psz[1] | 0x20) == L'n' && (psz[2] | 0x20) == L'c' && psz[3] == L'\\') {
        WCHAR szShare[kFinalPathMax] = L"\\\\";
        lstrcpynW(szShare + 2, psz + 4, kFinalPathMax - 2);
        return IsRootText(szShare);
    }
    return IsRootText(psz);
}

// The text pszPath made full as the system would resolve it now, in UTF-16
// as the file system compares names, without a trailing backslash but a
// root's; false when it cannot be had whole.
bool GetFullText(const char* pszPath, WCHAR (&szFull)[kFinalPathMax])
{
    WCHAR szWide[kFinalPathMax];
    if (!::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pszPath, -1, szWide, kFinalPathMax))
        return false;
    const DWORD nLength = ::GetFullPathNameW(szWide, kFinalPathMax, szFull, nullptr);
    if (nLength == 0 || nLength >= kFinalPathMax)
        return false;
    if (nLength > 1 && IsSeparator(szFull[nLength - 1]) && !IsRootText(szFull))
        szFull[nLength - 1] = L'\0';
    return true;
}

// The checks of the text alone, in UTF-16, where every separator and dot is
// a character of its own.
ELinkFolder ClassifyText(const WCHAR* psz)
{
    if (IsSeparator(psz[0]) && IsSeparator(psz[1]) && (psz[2] == L'.' || psz[2] == L'?')
        && (!psz[3] || IsSeparator(psz[3])))
        return kLinkFolderDevicePath;
    const WCHAR ch = psz[0];
    const bool bDrive = ((ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z')) && psz[1] == L':';
    if (bDrive ? !IsSeparator(psz[2]) : !(IsSeparator(psz[0]) && IsSeparator(psz[1])))
        return kLinkFolderRelative;
    // Each name after the root: one of dots only is the folder itself or its
    // parent, and the system drops a name's trailing dots and spaces, so
    // that the text would not name the folder it spells.
    const WCHAR* pName = psz + (bDrive ? 3 : 2);
    for (;;) {
        const WCHAR* pEnd = pName;
        bool bDotsOnly = true;
        while (*pEnd && !IsSeparator(*pEnd)) {
            bDotsOnly = bDotsOnly && *pEnd == L'.';
            ++pEnd;
        }
        if (pEnd != pName && (bDotsOnly || pEnd[-1] == L'.' || pEnd[-1] == L' '))
            return kLinkFolderDotted;
        if (!*pEnd)
            break;
        pName = pEnd + 1;
    }
    return kLinkFolderUsable;
}

}  // namespace

CLinkFolderRules::CLinkFolderRules(const char* pszInstallDir)
    : m_nKept(0)
{
    char szFolder[MAX_PATH + 1];
    const UINT nWindows = ::GetWindowsDirectoryA(szFolder, MAX_PATH);
    if (nWindows > 0 && nWindows < MAX_PATH) {
        Keep(szFolder, kLinkFolderSystem);
        char szAlias[MAX_PATH + 1];
        if (AnsiJoinPath(szAlias, sizeof szAlias, szFolder, kNativeSystemAlias))
            Keep(szAlias, kLinkFolderSystem);
    }
    UINT nLength = ::GetSystemWindowsDirectoryA(szFolder, MAX_PATH);
    if (nLength > 0 && nLength < MAX_PATH)
        Keep(szFolder, kLinkFolderSystem);
    nLength = ::GetSystemDirectoryA(szFolder, MAX_PATH);
    if (nLength > 0 && nLength < MAX_PATH)
        Keep(szFolder, kLinkFolderSystem);
    // Fails on a 32-bit system, which has no such folder.
    nLength = ::GetSystemWow64DirectoryA(szFolder, MAX_PATH);
    if (nLength > 0 && nLength < MAX_PATH)
        Keep(szFolder, kLinkFolderSystem);
    KeepProgramFiles(KEY_WOW64_32KEY);
    KeepProgramFiles(KEY_WOW64_64KEY);
    if (*pszInstallDir)
        Keep(pszInstallDir, kLinkFolderInstallDir);
}

void CLinkFolderRules::KeepProgramFiles(REGSAM view)
{
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, QLX_CURRENT_VERSION_KEY, KEY_QUERY_VALUE | view) != ERROR_SUCCESS)
        return;
    for (const char* pszValue : kProgramFilesValues) {
        char szFolder[MAX_PATH + 1];
        char szExpanded[MAX_PATH + 1];
        DWORD dwType = REG_NONE;
        if (RegQueryStringOrEmpty(key.m_hKey, pszValue, szFolder, sizeof szFolder, &dwType) != ERROR_SUCCESS
            || !szFolder[0])
            continue;
        if (dwType == REG_SZ)
            Keep(szFolder, kLinkFolderSystem);
        else if (dwType == REG_EXPAND_SZ) {
            const DWORD nSize = ::ExpandEnvironmentStringsA(szFolder, szExpanded, sizeof szExpanded);
            if (nSize > 0 && nSize <= sizeof szExpanded)
                Keep(szExpanded, kLinkFolderSystem);
        }
    }
}

void CLinkFolderRules::Keep(const char* pszPath, ELinkFolder kind)
{
    if (m_nKept == kMaxKept)
        return;
    CKept& kept = m_kept[m_nKept];
    if (!GetFullText(pszPath, kept.m_szFull))
        return;
    kept.m_bHasId = GetFileId(pszPath, &kept.m_id);
    kept.m_kind = kind;
    ++m_nKept;
}

ELinkFolder CLinkFolderRules::Classify(const char* pszFolder) const
{
    WCHAR szWide[kFinalPathMax];
    if (!::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pszFolder, -1, szWide, kFinalPathMax))
        return kLinkFolderNotFolder;
    const ELinkFolder textKind = ClassifyText(szWide);
    if (textKind != kLinkFolderUsable)
        return textKind;
    WCHAR szFull[kFinalPathMax];
    if (!GetFullText(pszFolder, szFull))
        return kLinkFolderNotFolder;
    CFileId id;
    const bool bHasId = GetFileId(pszFolder, &id);
    if (bHasId && !(id.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return kLinkFolderNotFolder;
    if (IsRootText(szFull) || (bHasId && IsRootFinalPath(id.m_szFinalPath)))
        return kLinkFolderRoot;
    for (int i = 0; i < m_nKept; ++i) {
        const CKept& kept = m_kept[i];
        if (IsSameFinalPath(szFull, kept.m_szFull)
            || (bHasId && kept.m_bHasId && IsSameFinalPath(id.m_szFinalPath, kept.m_id.m_szFinalPath)))
            return kept.m_kind;
    }
    return kLinkFolderUsable;
}
