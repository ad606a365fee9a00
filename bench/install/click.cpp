/*
 * Carries out an install as separate steps that a caller runs in turn, without asking or telling
 * the user anything. Paths travel as ANSI text in the caller's buffers, where an empty text means
 * there is none. CreateInstallDir fills the held folder through which ExtractPayload then writes,
 * expands and deletes its files. WriteLinksAndRecords comes last, because the links and registry
 * records name the files by path. Directory and extraction failures come back as false, while a
 * link or record that cannot be written is left out silently.
 */
#include "bench/install/click.h"

#include <shlobj.h>

#include "bench/install/fixed_time.h"
#include "identity/records.h"
#include "install/lz_expansion.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "staging_file.h"
#include "system/link_folder.h"
#include "win/ansi_path.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/link_bytes.h"
#include "win/memory.h"
#include "win/registry.h"

namespace {

const DWORD kPathValueSize = 261;
const DWORD kFolderValueSize = 260;
// Counted in wide characters with the terminator, so the longest link path accepted has 259
// characters.
const int kLinkPathSize = 260;

// A key path opened one name at a time with RegOpenKeyA, as setup.exe opens
// its chains; the keys close in the reverse order.
class CKeyChain {
public:
    // Meant for one call per object: m_nOpen carries on from an earlier call, while the assertion
    // bounds a single chain. When a name fails to open, the keys before it stay open until the
    // object goes.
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
    // Valid only after Open has returned true; with no key open the index would be -1.
    HKEY Last() const { return m_keys[m_nOpen - 1].m_hKey; }

private:
    enum { kMaxDepth = 8 };
    CRegKey m_keys[kMaxDepth];
    int m_nOpen = 0;
};

// The Shell Folders value pszName as a folder a link may go into, in
// pszFolder, as setup.exe reads it: a REG_SZ text as it stands, a
// REG_EXPAND_SZ one expanded, and empty for any other, or one the rules
// keep out.
void ReadLinkFolder(HKEY hKey, const char* pszName, const CLinkFolderRules& rules, char* pszFolder)
{
    *pszFolder = '\0';
    char szValue[kFolderValueSize + 1];
    DWORD dwType = REG_NONE;
    if (RegQueryStringOrEmpty(hKey, pszName, szValue, sizeof szValue, &dwType) != ERROR_SUCCESS)
        return;
    if (dwType == REG_SZ) {
        lstrcpyA(pszFolder, szValue);
    } else if (dwType == REG_EXPAND_SZ) {
        // The return value counts the characters needed, so one above the buffer size means the
        // text did not fit. It is then dropped whole, since a cut path would name another folder.
        const DWORD nSize = ::ExpandEnvironmentStringsA(szValue, pszFolder, kFolderValueSize + 1);
        if (nSize == 0 || nSize > kFolderValueSize + 1)
            *pszFolder = '\0';
    }
    if (rules.Classify(pszFolder) != kLinkFolderUsable)
        *pszFolder = '\0';
}

bool WriteAll(HANDLE hFile, const void* pData, DWORD nCount)
{
    DWORD nWritten;
    // WriteFile can succeed with fewer bytes than asked, so the count is compared too.
    return ::WriteFile(hFile, pData, nCount, &nWritten, nullptr) && nWritten == nCount;
}

// The folder's entry pszName opened to be written whole, emptied, as the
// pass opens its files; an entry that leads out of the folder fails.
bool OpenOutput(const CHeldFolder& folder, const char* pszName, CHandle* pFile)
{
    return folder.OpenEntryToWrite(pszName, GENERIC_WRITE, true, pFile) == kOutputOpened;
}

bool FitsMaxPath(const char* pszDir, const char* pszName)
{
    char szPath[kClickTextSize];
    // The length is taken in wide characters because a double-byte ANSI path has more bytes than
    // characters. The -1 makes the count include the terminator: 259 characters give 260 and still
    // fit.
    return AnsiJoinPath(szPath, kClickTextSize, pszDir, pszName)
        && ::MultiByteToWideChar(CP_ACP, 0, szPath, -1, nullptr, 0) <= MAX_PATH;
}

// Takes one member through the staging file into pBuffer and from there into the i-th installed
// file. The staging file is rewritten for each member, so the members must go one after another.
bool ExtractMember(
    const CHeldFolder& folder, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const FILETIME& fixed)
{
    INT n = 0;
    if (!StageMember(folder, pBody, nLength) || ExpandStaging(folder, pBody, nLength, pBuffer, &n) != kInstallOk)
        return false;

    CHandle output;
    if (!OpenOutput(folder, kInstalledFiles[i], &output) || !WriteAll(output.m_h, pBuffer, static_cast<DWORD>(n)))
        return false;
    FILE_BASIC_INFO times;
    LARGE_INTEGER size;
    const bool bTimes = ::GetFileInformationByHandleEx(output.m_h, FileBasicInfo, &times, sizeof times)
        && ::GetFileSizeEx(output.m_h, &size);
    // Closed before the times are set, so that finishing the write cannot put a newer time over
    // them.
    if (!output.Close())
        return false;
    // If the times could not be read, the member still counts as extracted and keeps the times it
    // got when written.
    if (bTimes) {
        CHandle target;
        if (folder.OpenEntry(kInstalledFiles[i], FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING, &target)
            != kEntryPlainFile)
            return false;
        times.CreationTime.LowPart = fixed.dwLowDateTime;
        times.CreationTime.HighPart = static_cast<LONG>(fixed.dwHighDateTime);
        times.LastWriteTime = times.CreationTime;
        // Zero tells the system to leave the change time alone. The access time and the attributes
        // go back as they were read.
        times.ChangeTime.QuadPart = 0;
        if (!::SetFileInformationByHandle(target.m_h, FileBasicInfo, &times, sizeof times))
            return false;
    }
    return true;
}

// Writes the link's bytes as the entry pszName of pszFolder, the folder's
// own plain file, as setup.exe writes it.
void WriteLinkEntry(const char* pszFolder, const char* pszName, const BYTE* pBytes, DWORD nSize)
{
    CHeldFolder folder;
    CHandle file;
    // DELETE access is asked for so that a failed write can remove the file through the same
    // handle.
    if (folder.Open(pszFolder, lstrlenA(pszName) + 16) != kHeldExisting
        || folder.OpenEntryToWrite(pszName, GENERIC_WRITE | DELETE, false, &file) != kOutputOpened)
        return;
    DWORD nWritten = 0;
    // The file is not emptied on opening, so the end is set after the write: 700 new bytes over an
    // old link of 900 would otherwise keep 200 stale ones. A link written only in part is deleted,
    // even where an older one stood.
    if (!::WriteFile(file.m_h, pBytes, nSize, &nWritten, nullptr) || nWritten != nSize || !::SetEndOfFile(file.m_h))
        DeleteOpenedFile(file);
}

void CreateShortcut(const char* pszTarget, const char* pszFolder)
{
    CComRef<IShellLinkA> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out())))
        return;
    link->SetPath(pszTarget);
    link->SetDescription(kLinkDescription);
    char szLink[kClickTextSize];
    const int nWide = AnsiJoinPath(szLink, kClickTextSize, pszFolder, kLinkName)
        ? ::MultiByteToWideChar(CP_ACP, 0, szLink, -1, nullptr, 0)
        : 0;
    CGlobalMemory bytes;
    DWORD nSize = 0;
    // The bytes are complete before the entry is opened, so a failure up to here leaves an
    // existing link untouched.
    if (nWide == 0 || nWide > kLinkPathSize || FAILED(GetLinkBytes(link.p, bytes, &nSize)))
        return;
    WriteLinkEntry(pszFolder, kLinkName, static_cast<const BYTE*>(bytes.m_p), nSize);
}

// The keys of the chain must already exist; only the last key, pszKey, is created.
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

}  // namespace

// Gives the recorded directory only if it is a plain REG_SZ text and an absolute path, otherwise
// an empty text. pszDir must hold kPathValueSize + 1 characters.
void ReadPreviousInstallDir(char* pszDir)
{
    *pszDir = '\0';
    CKeyChain chain;
    CRegKey key;
    char szValue[kPathValueSize + 1];
    DWORD dwType = REG_NONE;
    if (chain.Open(HKEY_LOCAL_MACHINE, kAppPathsChain) && key.Open(chain.Last(), kMainProgram) == ERROR_SUCCESS
        && RegQueryStringOrEmpty(key.m_hKey, kInstallDirValue, szValue, kPathValueSize + 1, &dwType) == ERROR_SUCCESS
        && dwType == REG_SZ && AnsiIsAbsolutePath(szValue))
        lstrcpyA(pszDir, szValue);
}

// pszDir must be the final install directory, since the rules that keep folders out are built from
// it. Each result buffer must hold kFolderValueSize + 1 characters.
void ReadShellFolders(const char* pszDir, char* pszDesktop, char* pszPrograms)
{
    *pszDesktop = *pszPrograms = '\0';
    CKeyChain chain;
    if (!chain.Open(HKEY_CURRENT_USER, kShellFoldersChain))
        return;
    const CLinkFolderRules rules(pszDir);
    ReadLinkFolder(chain.Last(), kDesktopValue, rules, pszDesktop);
    ReadLinkFolder(chain.Last(), kProgramsValue, rules, pszPrograms);
}

// Works in place, in a buffer of kClickTextSize characters. A relative path is resolved against
// the current directory: "Tools\" typed while that is C:\Work becomes C:\Work\Tools. An empty text
// stays empty.
void InstallDirFromTyped(char* pszDir)
{
    AnsiStripTrailingBackslash(pszDir);
    if (!*pszDir || AnsiIsAbsolutePath(pszDir))
        return;
    char szFull[kClickTextSize];
    const DWORD nLength = ::GetFullPathNameA(pszDir, kClickTextSize, szFull, nullptr);
    // When the buffer is too small the call returns the size it needs, which fails this test, and
    // the typed text stays.
    if (nLength != 0 && nLength < static_cast<DWORD>(kClickTextSize))
        lstrcpyA(pszDir, szFull);
}

// An existing directory is accepted like a new one. The longest name to be written, the staging
// file's included, is passed along with the path.
bool CreateInstallDir(const char* pszDir, CHeldFolder* pFolder)
{
    int nLongest = lstrlenA(kStagingFileName);
    for (const char* pszName : kInstalledFiles)
        nLongest = lstrlenA(pszName) > nLongest ? lstrlenA(pszName) : nLongest;
    const EHeldFolder held = pFolder->Make(pszDir, nLongest);
    return held == kHeldMade || held == kHeldExisting;
}

bool StageMember(const CHeldFolder& folder, const BYTE* pBody, DWORD nLength)
{
    CHandle output;
    // The close is part of the result, so a failure there fails the member.
    return OpenOutput(folder, kStagingFileName, &output)
        && WriteAll(output.m_h, kStagingFirstWrite, sizeof(kStagingFirstWrite)) && WriteAll(output.m_h, pBody, nLength)
        && output.Close();
}

bool ExtractPayload(const CHeldFolder& folder, const void* pPayload, DWORD nPayload)
{
    const char* pszDir = folder.path();
    CPayloadWalker walker(pPayload, nPayload);
    CGlobalMemory buffer;
    if (!buffer.Allocate(kPayloadMaxExpandedSize, GMEM_FIXED | GMEM_ZEROINIT))
        return false;
    bool bFits = FitsMaxPath(pszDir, kStagingFileName);
    for (const char* pszName : kInstalledFiles)
        bFits = bFits && FitsMaxPath(pszDir, pszName);
    FILETIME fixed;
    // All these checks come before the first write, so failing one leaves no file behind.
    if (!bFits || !GetFixedFileTime(&fixed) || !LoadLzExpansion())
        return false;

    for (int i = 0; i < kInstalledFileCount; ++i) {
        const std::uint8_t* pBody;
        std::uint32_t nLength;
        const EPayloadStep step = walker.Next(pBody, nLength);
        // A payload with fewer members than there are installed names ends the loop normally;
        // members beyond the last name are not read.
        if (step == kPayloadEnd)
            break;
        if (step != kPayloadMember || !ExtractMember(folder, i, pBody, nLength, buffer.m_p, fixed))
            return false;
    }
    // The path must still lead to the folder that was written, because the links and records will
    // use it as text.
    return folder.DeleteEntry(kStagingFileName) != kDeleteStays && folder.IsNamedBy(pszDir);
}

void WriteLinksAndRecords(const char* pszDir, const char* pszDesktop, const char* pszPrograms)
{
    // Must outlive the CreateShortcut calls, which create COM objects.
    const CComInit com;
    char szTarget[kClickTextSize], szText[kClickTextSize];
    AnsiJoinPath(szTarget, kClickTextSize, pszDir, kMainProgram);
    const char* const folders[] = { pszDesktop, pszPrograms };
    for (const char* pszFolder : folders) {
        if (*pszFolder)
            CreateShortcut(szTarget, pszFolder);
    }
    // Goes before szTarget is reused for the uninstaller's path.
    WriteRecord(kAppPathsChain, kMainProgram, kProgramPathValue, szTarget, kInstallDirValue, pszDir);
    // UninstallCommand's form; the harness reads the record back through it.
    AnsiJoinPath(szTarget, kClickTextSize, pszDir, kUninstaller);
    ::wsprintfA(szText, "\"%s\"", szTarget);
    WriteRecord(kUninstallChain, kUninstallKeyName, kDisplayNameValue, kDisplayName, kUninstallCommandValue, szText);
}
