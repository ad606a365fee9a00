#include "product/uninstall/findings.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <string.h>

#include "codec/staging_file.h"
#include "identity/records.h"
#include "product/common/paths.h"
#include "product_digests.h"
#include "win/ansi_path.h"
#include "win/com.h"
#include "win/crypt.h"
#include "win/file_id.h"
#include "win/registry.h"

namespace {

// Folders that are not in the Shell Folders values. Those values are read
// from the registry instead: asking the shell for a user folder writes its
// value back.
const int kSystemFolders[]
    = { CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROFILE };

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Reads go through a buffer of this size on the stack.
const DWORD kChunkSize = 16 * 1024;

// Whether dwError says that what was looked for is not there.
bool IsGone(DWORD dwError)
{
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND || dwError == ERROR_NO_MORE_FILES;
}

// Whether dir lists pszName, letter case aside; bUnknown when the listing
// cannot be had.
bool Lists(const CHeldFolder& dir, const char* pszName, bool bUnknown)
{
    WCHAR szName[MAX_PATH];
    if (!::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pszName, -1, szName, MAX_PATH))
        return bUnknown;
    CFolderListing listing(dir);
    while (const WCHAR* pszListed = listing.Next()) {
        if (IsSameFinalPath(pszListed, szName))
            return true;
    }
    return IsGone(::GetLastError()) ? false : bUnknown;
}

// How an entry of dir that OpenEntry did not take as dir's own (kind, with
// the last error dwError) is found, in a kind's own terms: not listed, a
// folder or a link to one, one that leads out of the folder or to nothing,
// or one that is there but cannot be opened now (in use, denied, or in a
// folder that is not held).
template <class Found> struct CUnopened {
    Found absent, subfolder, elsewhere, busy;
};
template <class Found>
Found FoundUnopened(
    const CHeldFolder& dir, const char* pszName, EFolderEntry kind, DWORD dwError, const CUnopened<Found>& as)
{
    if (kind == kEntryElsewhere)
        return dir.LeadsToFolder(pszName) ? as.subfolder : as.elsewhere;
    if (dir.IsHeld() && !IsGone(dwError))
        return dir.LeadsToFolder(pszName) ? as.subfolder : as.busy;
    // A link to nothing is listed, but cannot be opened.
    if (!Lists(dir, pszName, false))
        return as.absent;
    return dir.IsHeld() ? as.elsewhere : as.busy;
}

bool FileExists(const char* pszPath)
{
    DWORD dwAttributes = ::GetFileAttributesA(pszPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads up to nSize bytes from the current position; the count in *pnRead.
bool ReadChunk(HANDLE h, BYTE* pBuffer, DWORD nSize, DWORD* pnRead)
{
    return ::ReadFile(h, pBuffer, nSize, pnRead, nullptr) != FALSE;
}

bool Rewind(HANDLE h)
{
    LARGE_INTEGER zero = {};
    return ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != FALSE;
}

// The SHA-256 of the file h has open, by the system's own provider.
bool Sha256(HANDLE h, BYTE* pDigest)
{
    CCryptProvider provider;
    CCryptHash hash;
    if (!provider.AcquireForHashing(PROV_RSA_AES) || !hash.Create(provider, CALG_SHA_256) || !Rewind(h))
        return false;
    BYTE buffer[kChunkSize];
    for (;;) {
        DWORD nRead;
        if (!ReadChunk(h, buffer, sizeof buffer, &nRead))
            return false;
        if (!nRead)
            break;
        if (!hash.Add(buffer, nRead))
            return false;
    }
    DWORD nDigest = kSha256Size;
    return hash.GetValue(pDigest, &nDigest) && nDigest == kSha256Size;
}

bool HasSize(HANDLE h, ULONGLONG nSize)
{
    LARGE_INTEGER size;
    return ::GetFileSizeEx(h, &size) && static_cast<ULONGLONG>(size.QuadPart) == nSize;
}

bool IsBuiltFile(HANDLE h, const CBuiltFile& file)
{
    BYTE digest[kSha256Size];
    return HasSize(h, file.nSize) && Sha256(h, digest) && memcmp(digest, file.digest, kSha256Size) == 0;
}

// Whether the file h has open is in a state a pass of the setup program
// leaves its staging file in.
bool IsStaging(HANDLE h)
{
    BYTE head[kStagingHeadSize];
    DWORD nRead;
    return Rewind(h) && ReadChunk(h, head, sizeof head, &nRead) && IsStagingFile(head, nRead);
}

// Whether the plain file h has open is the product's file pszName.
bool IsProductFile(HANDLE h, const char* pszName, const char* pszOwnImage)
{
    if (IsName(pszName, kUninstaller))
        return SameBytes(h, pszOwnImage);
    if (IsName(pszName, kStagingFileName))
        return IsStaging(h);
    for (const CBuiltFile& file : kBuiltFiles) {
        if (IsName(pszName, file.pszName))
            return IsBuiltFile(h, file);
    }
    return false;
}

// The file the link whose bytes h has open starts, in pszTarget (MAX_PATH
// bytes); false when it starts no file that can be told. The bytes are read
// through the handle, so the link is the file that was checked. A link the
// setup program saves is a few hundred bytes; one that fills the buffer is
// none of its.
bool ReadLinkTarget(HANDLE h, char* pszTarget)
{
    BYTE bytes[kChunkSize];
    DWORD nRead;
    if (!Rewind(h) || !ReadChunk(h, bytes, sizeof bytes, &nRead) || !nRead || nRead == sizeof bytes)
        return false;
    CComRef<IStream> stream;
    stream.p = ::SHCreateMemStream(bytes, nRead);
    CComRef<IShellLinkA> link;
    CComRef<IPersistStream> persist;
    return stream
        && SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out()))
        && SUCCEEDED(link->QueryInterface(IID_IPersistStream, persist.Out())) && persist->Load(stream.p) == S_OK
        && link->GetPath(pszTarget, MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK && pszTarget[0];
}

// Whether the folder at pszPath is the folder dir.
bool IsFolder(const char* pszPath, const char* pszDir)
{
    return pszPath[0] && SameFileObject(pszPath, pszDir);
}

bool IsShellFolderValue(HKEY hRoot, const char* pszKey, const char* pszDir)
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
        if (nExpanded && nExpanded <= sizeof szExpanded && IsFolder(szExpanded, pszDir))
            return true;
    }
}

// Whether the system or the user has the folder anyway, whatever the
// product put into it.
bool IsStandingFolder(const char* pszDir)
{
    UINT nOldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    bool bStanding = false;
    char szPath[MAX_PATH];
    char szDrives[4 * 26 + 2];
    DWORD nDrives = ::GetLogicalDriveStringsA(sizeof szDrives, szDrives);
    if (nDrives && nDrives < sizeof szDrives) {
        for (const char* pszRoot = szDrives; *pszRoot && !bStanding; pszRoot += strlen(pszRoot) + 1)
            bStanding = IsFolder(pszRoot, pszDir);
    }
    if (!bStanding && ::GetVolumePathNameA(pszDir, szPath, sizeof szPath))
        bStanding = IsFolder(szPath, pszDir);
    DWORD nTemp = ::GetTempPathA(sizeof szPath, szPath);
    if (!bStanding && nTemp && nTemp < sizeof szPath)
        bStanding = IsFolder(szPath, pszDir);
    for (int nFolder : kSystemFolders) {
        if (bStanding)
            break;
        bStanding = ::SHGetFolderPathA(nullptr, nFolder, nullptr, SHGFP_TYPE_CURRENT, szPath) == S_OK
            && IsFolder(szPath, pszDir);
    }
    const HKEY kRoots[] = { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
    const char* const kKeys[] = { kShellFoldersKey, kUserShellFoldersKey };
    for (HKEY hRoot : kRoots) {
        for (const char* pszKey : kKeys)
            bStanding = bStanding || IsShellFolderValue(hRoot, pszKey, pszDir);
    }
    ::SetErrorMode(nOldMode);
    return bStanding;
}

// Whether the Uninstall record, as it is now, names the file uninstaller
// has open (see ExamineUninstaller); true also when that cannot be told.
bool IsNamedByUninstallRecord(const CHeldFolder& dir, const CHandle& uninstaller)
{
    CRegKey key;
    const LONG lOpen = key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_QUERY_VALUE);
    if (lOpen == ERROR_FILE_NOT_FOUND)
        return false;
    char szCommand[MAX_PATH + 8];
    char szNamed[MAX_PATH] = "";
    if (lOpen != ERROR_SUCCESS)
        return true;
    if (RegQueryStringOrEmpty(key.m_hKey, kUninstallCommandValue, szCommand, sizeof szCommand) == ERROR_SUCCESS)
        GetCommandProgram(szCommand, szNamed, sizeof szNamed);
    if (!szNamed[0])
        return false;
    if (IsEntryOf(szNamed, dir.path(), kUninstaller))
        return true;
    CFileId own, named;
    if (GetHandleFileId(uninstaller, &own) && GetFileId(szNamed, &named)
        && IsSameFinalPath(own.m_szFinalPath, named.m_szFinalPath))
        return true;
    const CHandle probe(::CreateFileA(szNamed, DELETE, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (probe.IsValid())
        return false;
    const DWORD dwError = ::GetLastError();
    return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_ACCESS_DENIED;
}

// The folder of the link that the join rule names in the folder value
// pszValue, into pszFolder (MAX_PATH bytes): "C:" names "C:\\". False when
// that is no absolute path.
bool LinkFolderOf(const char* pszValue, char* pszFolder)
{
    return pszValue[0] && AnsiJoinPath(pszFolder, MAX_PATH, pszValue, kLinkName) && AnsiIsAbsolutePath(pszFolder)
        && AnsiGetFolderPart(pszFolder, MAX_PATH, pszFolder);
}

// The value pszName of key, a folder path, expanded when it is
// REG_EXPAND_SZ, into pszValue (MAX_PATH bytes); false for any other type.
bool QueryFolderValue(const CRegKey& key, const char* pszName, char* pszValue)
{
    char szRaw[MAX_PATH];
    DWORD dwType;
    if (RegQueryStringOrEmpty(key.m_hKey, pszName, szRaw, sizeof szRaw, &dwType) != ERROR_SUCCESS
        || (dwType != REG_SZ && dwType != REG_EXPAND_SZ))
        return false;
    if (dwType == REG_SZ) {
        lstrcpyA(pszValue, szRaw);
        return true;
    }
    const DWORD nExpanded = ::ExpandEnvironmentStringsA(szRaw, pszValue, MAX_PATH);
    return nExpanded && nExpanded <= MAX_PATH;
}

}  // namespace

bool IsName(const char* pszName, const char* pszOther)
{
    return lstrcmpiA(pszName, pszOther) == 0;
}

// Whether the file h has open holds the bytes of the file at pszOther.
bool SameBytes(HANDLE h, const char* pszOther)
{
    CHandle other(::CreateFileA(pszOther, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size;
    if (!other.IsValid() || !::GetFileSizeEx(other.m_h, &size) || !HasSize(h, size.QuadPart) || !Rewind(h))
        return false;
    BYTE buffer[kChunkSize];
    BYTE otherBuffer[kChunkSize];
    for (;;) {
        DWORD nRead, nOther;
        if (!ReadChunk(h, buffer, sizeof buffer, &nRead)
            || !ReadChunk(other.m_h, otherBuffer, sizeof otherBuffer, &nOther) || nRead != nOther
            || memcmp(buffer, otherBuffer, nRead) != 0)
            return false;
        if (!nRead)
            return true;
    }
}

EFileFound ExamineFile(
    const CHeldFolder& dir, const char* pszName, const char* pszOwnImage, DWORD dwAccess, DWORD dwShare, CHandle* pFile)
{
    const EFolderEntry kind = dir.OpenEntry(pszName, dwAccess, dwShare, OPEN_EXISTING, pFile);
    switch (kind) {
    case kEntryPlainFile:
    case kEntryHardLink:
        if (IsProductFile(pFile->m_h, pszName, pszOwnImage))
            return EFileFound::kOurs;
        return IsName(pszName, kStagingFileName) ? EFileFound::kUsers : EFileFound::kChanged;
    case kEntryLinkItself:
        return EFileFound::kLinkItself;
    case kEntryNone:
    case kEntryElsewhere:
        break;
    }
    const CUnopened<EFileFound> as
        = { EFileFound::kAbsent, EFileFound::kSubfolder, EFileFound::kElsewhere, EFileFound::kBusy };
    return FoundUnopened(dir, pszName, kind, ::GetLastError(), as);
}

EFileFound ExamineUninstaller(const CHeldFolder& dir, const char* pszOwnImage, DWORD dwAccess, CHandle* pFile)
{
    const EFileFound found
        = ExamineFile(dir, kUninstaller, pszOwnImage, dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, pFile);
    return found == EFileFound::kOurs && IsNamedByUninstallRecord(dir, *pFile) ? EFileFound::kNamed : found;
}

int ReadLinkFolders(char (*pszFolders)[MAX_PATH])
{
    const char* const kKeys[] = { kShellFoldersKey, kUserShellFoldersKey };
    const char* const kValues[] = { kDesktopValue, kProgramsValue };
    int nFolders = 0;
    for (const char* pszKey : kKeys) {
        CRegKey key;
        if (key.Open(HKEY_CURRENT_USER, pszKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
            continue;
        for (const char* pszValue : kValues) {
            char szValue[MAX_PATH];
            char* pszFolder = pszFolders[nFolders];
            if (nFolders == kMaxLinkFolders || !QueryFolderValue(key, pszValue, szValue)
                || !LinkFolderOf(szValue, pszFolder))
                continue;
            bool bKnown = false;
            for (int i = 0; i < nFolders && !bKnown; ++i)
                bKnown = IsName(pszFolders[i], pszFolder) || SameFileObject(pszFolders[i], pszFolder);
            if (!bKnown)
                ++nFolders;
        }
    }
    return nFolders;
}

ELinkFound ExamineLink(const CHeldFolder& folder, const char* pszDir, DWORD dwAccess, CHandle* pLink, char* pszTarget)
{
    pszTarget[0] = '\0';
    const EFolderEntry kind = folder.OpenEntry(kLinkName, dwAccess, kShareAll, OPEN_EXISTING, pLink);
    switch (kind) {
    case kEntryPlainFile:
    case kEntryHardLink:
        if (!ReadLinkTarget(pLink->m_h, pszTarget)) {
            pszTarget[0] = '\0';
            return ELinkFound::kUnproven;
        }
        return IsEntryOf(pszTarget, pszDir, kMainProgram) ? ELinkFound::kOurs : ELinkFound::kOther;
    case kEntryLinkItself:
        return ELinkFound::kItself;
    case kEntryNone:
    case kEntryElsewhere:
        break;
    }
    const CUnopened<ELinkFound> as
        = { ELinkFound::kAbsent, ELinkFound::kAbsent, ELinkFound::kElsewhere, ELinkFound::kBusy };
    return FoundUnopened(folder, kLinkName, kind, ::GetLastError(), as);
}

ERecordFound AppPathRecord(const char* pszDir, char* pszNames)
{
    pszNames[0] = '\0';
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return ERecordFound::kAbsent;
    char szProgram[MAX_PATH] = "";
    if (RegQueryStringOrEmpty(key.m_hKey, kInstallDirValue, pszNames, MAX_PATH) == ERROR_SUCCESS && pszNames[0]) {
        if (SameFileObject(pszNames, pszDir))
            return ERecordFound::kHere;
        char szFolder[MAX_PATH];
        lstrcpyA(szFolder, pszNames);
        AnsiStripTrailingBackslash(szFolder);
        AnsiJoinPath(szProgram, sizeof szProgram, szFolder, kMainProgram);
    } else if (RegQueryStringOrEmpty(key.m_hKey, kProgramPathValue, pszNames, MAX_PATH) == ERROR_SUCCESS
        && pszNames[0]) {
        if (IsEntryOf(pszNames, pszDir, kMainProgram))
            return ERecordFound::kHere;
        lstrcpyA(szProgram, pszNames);
    }
    return szProgram[0] && FileExists(szProgram) ? ERecordFound::kOther : ERecordFound::kStale;
}

ERecordFound UninstallRecord(const char* pszDir, char* pszNames)
{
    pszNames[0] = '\0';
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return ERecordFound::kAbsent;
    char szCommand[MAX_PATH + 8];
    if (RegQueryStringOrEmpty(key.m_hKey, kUninstallCommandValue, szCommand, sizeof szCommand) == ERROR_SUCCESS)
        GetCommandProgram(szCommand, pszNames, MAX_PATH);
    if (!pszNames[0])
        return ERecordFound::kStale;
    if (IsEntryOf(pszNames, pszDir, kUninstaller))
        return ERecordFound::kHere;
    return FileExists(pszNames) ? ERecordFound::kOther : ERecordFound::kStale;
}

bool MachineKeyExists(const char* pszKey)
{
    CRegKey key;
    return key.Open(HKEY_LOCAL_MACHINE, pszKey, KEY_QUERY_VALUE) != ERROR_FILE_NOT_FOUND;
}

EListing ListFolder(const CHeldFolder& dir, const char* const* ppszNames, int nNames)
{
    // A folder that is gone lists nothing; one whose delete is pending while
    // another program still holds it cannot be listed, which tells nothing
    // of what it holds.
    CFolderListing entries(dir);
    EListing listing = EListing::kNothing;
    while (const WCHAR* pszListed = entries.Next()) {
        if (lstrcmpW(pszListed, L".") == 0 || lstrcmpW(pszListed, L"..") == 0)
            continue;
        // A name the ANSI code page cannot give is none of the product's.
        char szName[MAX_PATH];
        BOOL bLost = FALSE;
        const bool bAnsi
            = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pszListed, -1, szName, sizeof szName, nullptr, &bLost)
            && !bLost;
        bool bOwn = false;
        for (int i = 0; bAnsi && i < nNames && !bOwn; ++i)
            bOwn = IsName(szName, ppszNames[i]);
        if (!bOwn)
            return EListing::kOthers;
        listing = EListing::kOnlyThose;
    }
    if (IsGone(::GetLastError()))
        return listing;
    return listing == EListing::kNothing ? EListing::kUnknown : listing;
}

bool HasEntry(const CHeldFolder& dir, const char* pszName)
{
    return Lists(dir, pszName, true);
}

bool FolderExists(const char* pszPath)
{
    return ::GetFileAttributesA(pszPath) != INVALID_FILE_ATTRIBUTES || !IsGone(::GetLastError());
}

EFolderFound ExamineInstallFolder(const CHeldFolder& dir, const char* pszDir, bool bNamed, bool bOnlyTheProducts,
    const char* const* ppszOwnNames, int nOwnNames)
{
    if (!FolderExists(pszDir))
        return EFolderFound::kGone;
    if (!bNamed && !bOnlyTheProducts)
        return EFolderFound::kUsers;
    if (IsStandingFolder(pszDir))
        return EFolderFound::kStanding;
    switch (ListFolder(dir, ppszOwnNames, nOwnNames)) {
    case EListing::kOthers:
        return EFolderFound::kHoldsOthers;
    case EListing::kOnlyThose:
        return EFolderFound::kHoldsTheProducts;
    case EListing::kNothing:
    case EListing::kUnknown:
        break;
    }
    return EFolderFound::kEmpty;
}
