#include "product/uninstall/removal.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <string.h>
#include <wincrypt.h>

#include "codec/payload_format.h"
#include "codec/szdd_format.h"
#include "identity/records.h"
#include "product/common/paths.h"
#include "product_digests.h"
#include "win/ansi_path.h"
#include "win/com.h"
#include "win/file_id.h"
#include "win/handle.h"
#include "win/registry.h"

void CRemovalReport::Add(const char* pszPrefix, const char* pszWhat, const char* pszNote)
{
    if (m_nItems == kMaxItems)
        return;
    char* pszItem = m_szItems[m_nItems++];
    pszItem[0] = '\0';
    const char* const parts[] = { pszPrefix, pszWhat, pszNote };
    for (const char* pszPart : parts) {
        const size_t nLength = strlen(pszItem);
        lstrcpynA(pszItem + nLength, pszPart, static_cast<int>(kItemSize - nLength));
    }
}

namespace {

const char kMachineRoot[] = "HKEY_LOCAL_MACHINE\\";
// How the report tells why an item of a product name stays.
const char kNotInstalledNote[] = " (not the file Setup installed)";
const char kLinkNote[] = " (a link, left as it is)";
const char kNamesNote[] = " (names ";
const char kStartsNote[] = " (starts ";

// Folders that are not in the Shell Folders values. Those values are read
// from the registry instead: asking the shell for a user folder writes its
// value back.
const int kSystemFolders[]
    = { CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROFILE };

// Access to an entry that may be deleted through its handle; reading it
// decides whether it is the product's.
const DWORD kDeleteAccess = GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Reads go through a buffer of this size on the stack.
const DWORD kChunkSize = 16 * 1024;

bool IsGone(DWORD dwError)
{
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
}

bool FileExists(const char* pszPath)
{
    DWORD dwAttributes = ::GetFileAttributesA(pszPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsName(const char* pszName, const char* pszProductName)
{
    return lstrcmpiA(pszName, pszProductName) == 0;
}

// What an entry of a folder is, opened without following a link.
enum EEntryKind {
    kKindAbsent,
    kKindFile,        // a plain file of the folder (or one name of a hard-linked one)
    kKindLinkItself,  // a link, opened as itself: deleting it deletes the link
    kKindElsewhere,   // leads out of the folder, or to nothing: a link the system does not show as one
    kKindSubfolder,
    kKindBusy,  // there, but it cannot be opened as asked
};

// A folder known by its identity and final path, so that an entry can be
// told to lie in it and not elsewhere.
class CFolder {
public:
    CFolder() { m_szPath[0] = '\0'; }

    bool Open(const char* pszPath)
    {
        if (strlen(pszPath) >= sizeof m_szPath)
            return false;
        lstrcpyA(m_szPath, pszPath);
        AnsiStripTrailingBackslash(m_szPath);
        return m_szPath[0] && GetFileId(m_szPath, &m_id) && (m_id.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    // pszName in this folder, in pszPath (MAX_PATH bytes).
    bool Path(const char* pszName, char* pszPath) const { return AnsiJoinPath(pszPath, MAX_PATH, m_szPath, pszName); }

    EEntryKind OpenEntry(const char* pszName, DWORD dwAccess, DWORD dwShare, CHandle* pEntry) const
    {
        switch (OpenFolderEntry(m_id, pszName, dwAccess, dwShare, OPEN_EXISTING, pEntry)) {
        case kEntryPlainFile:
        case kEntryHardLink:
            return kKindFile;
        case kEntryReparsePoint:
            return kKindLinkItself;
        case kEntryElsewhere:
            return IsSubfolder(pszName) ? kKindSubfolder : kKindElsewhere;
        case kEntryNone:
            break;
        }
        if (!IsGone(::GetLastError()))
            return IsSubfolder(pszName) ? kKindSubfolder : kKindBusy;
        // A link to nothing is listed, but cannot be opened.
        char szPath[MAX_PATH];
        WIN32_FIND_DATAA found;
        HANDLE hFind = Path(pszName, szPath) ? ::FindFirstFileA(szPath, &found) : INVALID_HANDLE_VALUE;
        if (hFind == INVALID_HANDLE_VALUE)
            return kKindAbsent;
        ::FindClose(hFind);
        return kKindElsewhere;
    }

    const char* path() const { return m_szPath; }

private:
    // A folder of that name, or a link to one: either way nothing of the
    // product, and nothing is done to it.
    bool IsSubfolder(const char* pszName) const
    {
        char szPath[MAX_PATH];
        DWORD dwAttributes = Path(pszName, szPath) ? ::GetFileAttributesA(szPath) : INVALID_FILE_ATTRIBUTES;
        return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    char m_szPath[MAX_PATH];
    CFileId m_id;
};

// Deletes the file or link that file has open, itself and nothing it leads to.
// A read-only file loses that attribute first, and gets it back when it
// stays.
bool DeleteOpened(const CHandle& file)
{
    FILE_BASIC_INFO basic;
    const bool bReadOnly = ::GetFileInformationByHandleEx(file.m_h, FileBasicInfo, &basic, sizeof basic)
        && (basic.FileAttributes & FILE_ATTRIBUTE_READONLY);
    FILE_BASIC_INFO cleared = {};
    if (bReadOnly) {
        cleared.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
        if (!cleared.FileAttributes)
            cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(file.m_h, FileBasicInfo, &cleared, sizeof cleared);
    }
    if (DeleteOpenedFile(file))
        return true;
    if (bReadOnly) {
        cleared.FileAttributes = basic.FileAttributes;
        ::SetFileInformationByHandle(file.m_h, FileBasicInfo, &cleared, sizeof cleared);
    }
    return false;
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

class CCryptProvider {
public:
    CCryptProvider()
        : m_h(0)
    {
    }
    CCryptProvider(const CCryptProvider&) = delete;
    CCryptProvider& operator=(const CCryptProvider&) = delete;
    ~CCryptProvider()
    {
        if (m_h)
            ::CryptReleaseContext(m_h, 0);
    }
    HCRYPTPROV m_h;
};

class CCryptHash {
public:
    CCryptHash()
        : m_h(0)
    {
    }
    CCryptHash(const CCryptHash&) = delete;
    CCryptHash& operator=(const CCryptHash&) = delete;
    ~CCryptHash()
    {
        if (m_h)
            ::CryptDestroyHash(m_h);
    }
    HCRYPTHASH m_h;
};

// The SHA-256 of the file h has open, by the system's own provider.
bool Sha256(HANDLE h, BYTE* pDigest)
{
    CCryptProvider provider;
    CCryptHash hash;
    if (!::CryptAcquireContextA(&provider.m_h, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)
        || !::CryptCreateHash(provider.m_h, CALG_SHA_256, 0, 0, &hash.m_h) || !Rewind(h))
        return false;
    BYTE buffer[kChunkSize];
    for (;;) {
        DWORD nRead;
        if (!ReadChunk(h, buffer, sizeof buffer, &nRead))
            return false;
        if (!nRead)
            break;
        if (!::CryptHashData(hash.m_h, buffer, nRead, 0))
            return false;
    }
    DWORD nDigest = kSha256Size;
    return ::CryptGetHashParam(hash.m_h, HP_HASHVAL, pDigest, &nDigest, 0) && nDigest == kSha256Size;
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

// The setup program empties the staging file, writes the first four bytes
// of the SZDD signature by themselves, then the member's body, which begins
// with the rest of it: a run cut off between those writes leaves the file
// empty, or holding those four bytes alone.
bool IsStagingFile(HANDLE h)
{
    BYTE signature[sizeof kSzddSignature];
    DWORD nRead;
    if (!Rewind(h) || !ReadChunk(h, signature, sizeof signature, &nRead))
        return false;
    if (nRead == 0)
        return true;
    if (nRead == sizeof kPayloadDroppedSignature)
        return memcmp(signature, kPayloadDroppedSignature, nRead) == 0;
    return nRead == sizeof signature && memcmp(signature, kSzddSignature, sizeof signature) == 0;
}

// Whether the plain file h has open is the product's file pszName.
bool IsProductFile(HANDLE h, const char* pszName, const char* pszOwnImage)
{
    if (IsName(pszName, kUninstaller))
        return SameBytes(h, pszOwnImage);
    if (IsName(pszName, kStagingName))
        return IsStagingFile(h);
    for (const CBuiltFile& file : kBuiltFiles) {
        if (IsName(pszName, file.pszName))
            return IsBuiltFile(h, file);
    }
    return false;
}

// A file of a product name in the install directory.
enum EFile {
    kFileAbsent,
    kFileOurs,
    kFileOther,       // a plain file with other bytes: the user's
    kFileLinkItself,  // removed as itself
    kFileElsewhere,   // a link that cannot be removed as itself: left
    kFileSubfolder,   // the user's folder
    kFileBusy,        // in use or denied: what it is cannot be told now
};

EFile ExamineFile(const CFolder& dir, const char* pszName, const char* pszOwnImage, DWORD dwAccess, CHandle* pFile)
{
    switch (dir.OpenEntry(pszName, dwAccess, kShareAll, pFile)) {
    case kKindAbsent:
        return kFileAbsent;
    case kKindFile:
        return IsProductFile(pFile->m_h, pszName, pszOwnImage) ? kFileOurs : kFileOther;
    case kKindLinkItself:
        return kFileLinkItself;
    case kKindElsewhere:
        return kFileElsewhere;
    case kKindSubfolder:
        return kFileSubfolder;
    case kKindBusy:
        break;
    }
    return kFileBusy;
}

// The program the link whose bytes h has open starts, in pszTarget
// (MAX_PATH bytes); false when it is no readable link. The bytes are read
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
        && link->GetPath(pszTarget, MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK;
}

// A shortcut of the product's name in the Desktop or Programs folder.
enum ELink {
    kLinkAbsent,
    kLinkOurs,        // starts the install directory's QLX.exe
    kLinkOther,       // starts another program
    kLinkUnreadable,  // no readable link: a save cut short, or garbage
    kLinkItself,      // a file-system link, removed as itself
    kLinkElsewhere,   // a file-system link that cannot be removed as itself
    kLinkBusy,
};

ELink ExamineLink(const CFolder& folder, const char* pszDir, DWORD dwAccess, CHandle* pLink, char* pszTarget)
{
    pszTarget[0] = '\0';
    switch (folder.OpenEntry(kLinkName, dwAccess, kShareAll, pLink)) {
    case kKindAbsent:
    case kKindSubfolder:
        return kLinkAbsent;
    case kKindFile:
        if (!ReadLinkTarget(pLink->m_h, pszTarget))
            return kLinkUnreadable;
        return IsEntryOf(pszTarget, pszDir, kMainProgram) ? kLinkOurs : kLinkOther;
    case kKindLinkItself:
        return kLinkItself;
    case kKindElsewhere:
        return kLinkElsewhere;
    case kKindBusy:
        break;
    }
    return kLinkBusy;
}

// What a registry record of the product's name says about the directory.
enum ERecord {
    kRecordAbsent,
    kRecordHere,   // names the directory
    kRecordOther,  // names another installation whose program is there
    kRecordStale,  // names nothing, or a program that is not there
};

ERecord AppPathRecord(const char* pszDir, char* pszNames)
{
    pszNames[0] = '\0';
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return kRecordAbsent;
    char szProgram[MAX_PATH] = "";
    if (key.QueryString(kInstallDirValue, pszNames, MAX_PATH) == ERROR_SUCCESS && pszNames[0]) {
        if (SameFileObject(pszNames, pszDir))
            return kRecordHere;
        char szFolder[MAX_PATH];
        lstrcpyA(szFolder, pszNames);
        AnsiStripTrailingBackslash(szFolder);
        AnsiJoinPath(szProgram, sizeof szProgram, szFolder, kMainProgram);
    } else if (key.QueryString(kProgramPathValue, pszNames, MAX_PATH) == ERROR_SUCCESS && pszNames[0]) {
        if (IsEntryOf(pszNames, pszDir, kMainProgram))
            return kRecordHere;
        lstrcpyA(szProgram, pszNames);
    }
    return szProgram[0] && FileExists(szProgram) ? kRecordOther : kRecordStale;
}

ERecord UninstallRecord(const char* pszDir, char* pszNames)
{
    pszNames[0] = '\0';
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return kRecordAbsent;
    char szCommand[MAX_PATH + 8];
    if (key.QueryString(kUninstallCommandValue, szCommand, sizeof szCommand) == ERROR_SUCCESS)
        GetCommandProgram(szCommand, pszNames, MAX_PATH);
    if (!pszNames[0])
        return kRecordStale;
    if (IsEntryOf(pszNames, pszDir, kUninstaller))
        return kRecordHere;
    return FileExists(pszNames) ? kRecordOther : kRecordStale;
}

// Deletes the key; a key that is already gone counts as removed.
bool RemoveKey(const char* pszKey, CRemovalReport* pReport)
{
    LONG lResult = ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, pszKey);
    if (lResult == ERROR_SUCCESS || lResult == ERROR_FILE_NOT_FOUND)
        return true;
    pReport->Add(kMachineRoot, pszKey);
    return false;
}

// Names a record of another installation, which stays.
void ReportOther(const char* pszKey, const char* pszNames, CRemovalReport* pReport)
{
    char szNote[MAX_PATH + 16];
    wsprintfA(szNote, "%s%s)", kNamesNote, pszNames);
    pReport->Add(kMachineRoot, pszKey, szNote);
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
// product put into it: a drive root, the Windows, system, temporary and
// Program Files folders, any shell folder of the user or of all users.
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

enum { kDesktop, kPrograms, kLinkFolderCount };

// Everything of the product's names in and about one install directory, as
// it was before anything was removed.
class CInstallation {
public:
    // False when pszDir is no existing folder.
    bool Inspect(const char* pszDir, const char* pszOwnImage)
    {
        m_pszOwnImage = pszOwnImage;
        if (!m_dir.Open(pszDir))
            return false;
        for (int i = 0; i < kInstalledFileCount; ++i) {
            CHandle file;
            m_files[i] = ExamineFile(m_dir, kInstalledFiles[i], pszOwnImage, GENERIC_READ, &file);
        }
        CHandle staging;
        m_staging = ExamineFile(m_dir, kStagingName, pszOwnImage, GENERIC_READ, &staging);
        m_appPath = AppPathRecord(m_dir.path(), m_szAppPathNames);
        m_uninstall = UninstallRecord(m_dir.path(), m_szUninstallNames);
        ReadLinkFolders();
        CComInit com;
        for (int i = 0; i < kLinkFolderCount; ++i) {
            CHandle link;
            char szTarget[MAX_PATH];
            m_links[i] = m_linkFolders[i].path()[0]
                ? ExamineLink(m_linkFolders[i], m_dir.path(), GENERIC_READ, &link, szTarget)
                : kLinkAbsent;
        }
        m_bWholeProduct = HoldsTheWholeProductAlone();
        return true;
    }

    bool AnyOfTheProduct() const
    {
        bool bAny = m_appPath == kRecordHere || m_uninstall == kRecordHere || m_staging == kFileOurs;
        for (EFile file : m_files)
            bAny = bAny || file == kFileOurs;
        for (ELink link : m_links)
            bAny = bAny || link == kLinkOurs;
        return bAny;
    }

    void Remove(CRemovalReport* pReport)
    {
        bool bRetry = false;
        RemoveLinks(pReport, &bRetry);
        bool bMainProgramStays = false;
        for (const char* pszName : kInstalledFiles) {
            if (IsName(pszName, kUninstaller))
                continue;
            const bool bStays = !RemoveFile(pszName, pReport);
            bRetry = bRetry || bStays;
            if (IsName(pszName, kMainProgram))
                bMainProgramStays = bStays;
        }
        bRetry = !RemoveFile(kStagingName, pReport) || bRetry;

        RemoveRecord(m_appPath, kAppPathsKey, m_szAppPathNames, bMainProgramStays, pReport);
        // The Uninstall record goes just before Uninstall.exe, and both stay
        // while anything of the product does: whatever cut comes, the record
        // never names a missing uninstaller, and a lone Uninstall.exe left
        // behind is known by its bytes when it is run again.
        char szUninstaller[MAX_PATH];
        m_dir.Path(kUninstaller, szUninstaller);
        if (bRetry) {
            if (FileExists(szUninstaller))
                pReport->Add("", szUninstaller);
            RemoveRecord(m_uninstall, kUninstallKey, m_szUninstallNames, true, pReport);
        } else if (RemoveRecord(m_uninstall, kUninstallKey, m_szUninstallNames, false, pReport)) {
            RemoveFile(kUninstaller, pReport);
        } else if (FileExists(szUninstaller)) {
            pReport->Add("", szUninstaller);
        }

        RemoveFolder(pReport);
    }

private:
    // Read before COM starts, which may make the shell write its own idea
    // of the folders into the Shell Folders values: the links are where
    // the values said before.
    void ReadLinkFolders()
    {
        const char* const kFolderValues[kLinkFolderCount] = { kDesktopValue, kProgramsValue };
        CRegKey folders;
        if (folders.Open(HKEY_CURRENT_USER, kShellFoldersKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
            return;
        for (int i = 0; i < kLinkFolderCount; ++i) {
            char szFolder[MAX_PATH];
            if (folders.QueryString(kFolderValues[i], szFolder, sizeof szFolder) == ERROR_SUCCESS && szFolder[0])
                m_linkFolders[i].Open(szFolder);
        }
    }

    // Whether the directory holds the product's four files and nothing
    // else but its staging file: then it came with the product.
    bool HoldsTheWholeProductAlone() const
    {
        for (EFile file : m_files) {
            if (file != kFileOurs)
                return false;
        }
        char szPattern[MAX_PATH];
        WIN32_FIND_DATAA found;
        if (!m_dir.Path("*", szPattern))
            return false;
        HANDLE hFind = ::FindFirstFileA(szPattern, &found);
        if (hFind == INVALID_HANDLE_VALUE)
            return false;
        bool bAlone = true;
        do {
            const char* pszName = found.cFileName;
            if (strcmp(pszName, ".") == 0 || strcmp(pszName, "..") == 0)
                continue;
            bool bProducts = m_staging == kFileOurs && IsName(pszName, kStagingName);
            for (const char* pszFile : kInstalledFiles)
                bProducts = bProducts || IsName(pszName, pszFile);
            bAlone = bProducts;
        } while (bAlone && ::FindNextFileA(hFind, &found));
        ::FindClose(hFind);
        return bAlone;
    }

    // Removes the shortcuts that start this directory's QLX.exe or are no
    // readable link; names the others.
    void RemoveLinks(CRemovalReport* pReport, bool* pbRetry)
    {
        CComInit com;
        for (int i = 0; i < kLinkFolderCount; ++i) {
            if (m_links[i] == kLinkAbsent)
                continue;
            char szLink[MAX_PATH];
            char szTarget[MAX_PATH];
            CHandle link;
            m_linkFolders[i].Path(kLinkName, szLink);
            switch (ExamineLink(m_linkFolders[i], m_dir.path(), kDeleteAccess, &link, szTarget)) {
            case kLinkAbsent:
                break;
            case kLinkOurs:
            case kLinkUnreadable:
            case kLinkItself:
                if (!DeleteOpened(link)) {
                    pReport->Add("", szLink);
                    *pbRetry = true;
                }
                break;
            case kLinkOther: {
                char szNote[MAX_PATH + 16];
                wsprintfA(szNote, "%s%s)", kStartsNote, szTarget);
                pReport->Add("", szLink, szNote);
                break;
            }
            case kLinkElsewhere:
                pReport->Add("", szLink, kLinkNote);
                break;
            case kLinkBusy:
                pReport->Add("", szLink);
                *pbRetry = true;
                break;
            }
        }
    }

    // Removes the file pszName of the directory when it is the product's or
    // a link that goes as itself, and names it when it stays. False when a
    // file of the product stays that a second run may yet remove.
    bool RemoveFile(const char* pszName, CRemovalReport* pReport)
    {
        char szPath[MAX_PATH];
        CHandle file;
        if (!m_dir.Path(pszName, szPath))
            return true;
        switch (ExamineFile(m_dir, pszName, m_pszOwnImage, kDeleteAccess, &file)) {
        case kFileAbsent:
        case kFileSubfolder:
            break;
        case kFileOther:
            // A staging file of the user's is one of the files that keep
            // the folder; a product file of other bytes is named.
            if (!IsName(pszName, kStagingName))
                pReport->Add("", szPath, kNotInstalledNote);
            break;
        case kFileOurs:
        case kFileLinkItself:
            if (DeleteOpened(file))
                break;
            pReport->Add("", szPath);
            return false;
        case kFileElsewhere:
            pReport->Add("", szPath, kLinkNote);
            break;
        case kFileBusy:
            pReport->Add("", szPath);
            return false;
        }
        return true;
    }

    // Removes a record that names this directory or nothing; names one of
    // another installation. bKeep keeps one of this directory, and names
    // it. False when a record of this directory stays.
    static bool RemoveRecord(
        ERecord record, const char* pszKey, const char* pszNames, bool bKeep, CRemovalReport* pReport)
    {
        switch (record) {
        case kRecordAbsent:
            break;
        case kRecordHere:
            if (!bKeep)
                return RemoveKey(pszKey, pReport);
            pReport->Add(kMachineRoot, pszKey);
            return false;
        case kRecordOther:
            ReportOther(pszKey, pszNames, pReport);
            break;
        case kRecordStale:
            RemoveKey(pszKey, pReport);
            break;
        }
        return true;
    }

    void RemoveFolder(CRemovalReport* pReport)
    {
        const bool bNamed = m_appPath == kRecordHere || m_uninstall == kRecordHere;
        if ((!bNamed && !m_bWholeProduct) || IsStandingFolder(m_dir.path()))
            return;
        if (!::RemoveDirectoryA(m_dir.path())) {
            DWORD dwError = ::GetLastError();
            if (dwError == ERROR_DIR_NOT_EMPTY)
                pReport->m_bFolderKept = true;
            else if (!IsGone(dwError))
                pReport->Add("", m_dir.path());
        }
    }

    const char* m_pszOwnImage = nullptr;
    CFolder m_dir;
    EFile m_files[kInstalledFileCount] = {};
    EFile m_staging = kFileAbsent;
    ERecord m_appPath = kRecordAbsent;
    ERecord m_uninstall = kRecordAbsent;
    char m_szAppPathNames[MAX_PATH] = "";
    char m_szUninstallNames[MAX_PATH] = "";
    CFolder m_linkFolders[kLinkFolderCount];
    ELink m_links[kLinkFolderCount] = {};
    bool m_bWholeProduct = false;
};

}  // namespace

bool HasProductIn(const char* pszInstallDir, const char* pszOwnImage)
{
    CInstallation installation;
    return installation.Inspect(pszInstallDir, pszOwnImage) && installation.AnyOfTheProduct();
}

void RemoveInstallation(const char* pszInstallDir, const char* pszOwnImage, CRemovalReport* pReport)
{
    CInstallation installation;
    // Which records and files are the product's is decided while the
    // directory still holds them all.
    if (!installation.Inspect(pszInstallDir, pszOwnImage) || !installation.AnyOfTheProduct()) {
        pReport->m_bInstalled = false;
        return;
    }
    installation.Remove(pReport);
}

void RemoveStaleCopies(const char* pszTempDir)
{
    CFolder temp;
    char szPattern[MAX_PATH];
    if (!temp.Open(pszTempDir) || !temp.Path(kUninstallCopyPrefix, szPattern) || lstrlenA(szPattern) + 6 > MAX_PATH)
        return;
    lstrcatA(szPattern, "*.exe");
    WIN32_FIND_DATAA found;
    HANDLE hFind = ::FindFirstFileA(szPattern, &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        // Shared with nobody: a copy that runs, or is being written, is
        // held open and stays.
        CHandle copy;
        if (temp.OpenEntry(found.cFileName, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, &copy)
            == kKindFile)
            DeleteOpened(copy);
    } while (::FindNextFileA(hFind, &found));
    ::FindClose(hFind);
}
