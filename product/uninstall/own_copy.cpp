#include "product/uninstall/own_copy.h"

#include <shlwapi.h>
#include <stdlib.h>
#include <string.h>
#include <tlhelp32.h>

#include "identity/records.h"
#include "product/uninstall/findings.h"
#include "win/ansi_path.h"
#include "win/file_id.h"
#include "win/held_folder.h"

namespace {

const DWORD kParentWaitMs = 30000;
const DWORD kReadyWaitMs = 30000;
const int kMaxCopyAttempts = 32;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Wine 8 names a program started from a UNC path by its NT path without
// "\??\": "UNC\server\share\...". No program's path starts so otherwise.
void MendUncPath(char* pszPath)
{
    if (StrCmpNIA(pszPath, "UNC\\", 4) != 0)
        return;
    const int nLength = lstrlenA(pszPath);
    if (nLength + 2 > MAX_PATH) {
        pszPath[0] = '\0';
        return;
    }
    // "UNC\server" becomes "\\server": one character more.
    memmove(pszPath + 2, pszPath + 4, nLength - 3);
    pszPath[0] = '\\';
    pszPath[1] = '\\';
}

// The folder of the file pszPath, into pszFolder (MAX_PATH bytes), and
// where its name starts in pszPath; false when it has no folder.
bool SplitPath(const char* pszPath, char* pszFolder, const char** ppszName)
{
    *ppszName = AnsiSplitPath(pszPath).pszName;
    return AnsiGetFolderPart(pszFolder, MAX_PATH, pszPath);
}

// Whether pszName is of the form of a copy's own folder: the prefix and
// eight hexadecimal digits.
bool IsCopyFolderName(const char* pszName)
{
    const int nPrefix = lstrlenA(kUninstallCopyPrefix);
    if (lstrlenA(pszName) != nPrefix + 8 || StrCmpNIA(pszName, kUninstallCopyPrefix, nPrefix) != 0)
        return false;
    for (const char* p = pszName + nPrefix; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F') || (*p >= 'a' && *p <= 'f')))
            return false;
    }
    return true;
}

// Whether pszImage is the Uninstall.exe of a copy's own folder in the
// temporary folder.
bool IsInOwnFolder(const char* pszImage)
{
    char szFolder[MAX_PATH];
    char szTemp[MAX_PATH];
    char szParent[MAX_PATH];
    const char* pszName;
    const char* pszFolderName;
    const DWORD nTemp = ::GetTempPathA(sizeof szTemp, szTemp);
    return nTemp && nTemp < sizeof szTemp && SplitPath(pszImage, szFolder, &pszName) && IsName(pszName, kUninstaller)
        && SplitPath(szFolder, szParent, &pszFolderName) && IsCopyFolderName(pszFolderName)
        && SameFileObject(szParent, szTemp);
}

// Whether the started process hProcess runs the file held open by image.
bool RunsHeldFile(HANDLE hProcess, const CHandle& image)
{
    char szImage[MAX_PATH];
    CObjectId started, held;
    return GetProcessImagePath(hProcess, szImage) && GetObjectId(szImage, &started) && GetOpenedObjectId(image, &held)
        && IsSameObjectId(started, held);
}

DWORD CopyBytes(HANDLE hFrom, HANDLE hTo)
{
    BYTE buffer[16 * 1024];
    for (;;) {
        DWORD nRead, nWritten;
        if (!::ReadFile(hFrom, buffer, sizeof buffer, &nRead, nullptr))
            return ::GetLastError();
        if (!nRead)
            return ERROR_SUCCESS;
        if (!::WriteFile(hTo, buffer, nRead, &nWritten, nullptr))
            return ::GetLastError();
        if (nWritten != nRead)
            return ERROR_DISK_FULL;
    }
}

DWORD ParentProcessId()
{
    CHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid())
        return 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    const DWORD dwSelf = ::GetCurrentProcessId();
    for (BOOL bMore = ::Process32First(snapshot.m_h, &entry); bMore; bMore = ::Process32Next(snapshot.m_h, &entry)) {
        if (entry.th32ProcessID == dwSelf)
            return entry.th32ParentProcessID;
    }
    return 0;
}

// Whether hParent is a real handle of the process that started this one,
// and that process runs the Uninstall.exe of pszInstallDir. Only a first
// process that the user answered Yes in can pass that.
bool IsStartedByUninstaller(HANDLE hParent, const char* pszInstallDir)
{
    if (!hParent || hParent == ::GetCurrentProcess())
        return false;
    const DWORD dwParent = ::GetProcessId(hParent);
    if (!dwParent || dwParent == ::GetCurrentProcessId() || dwParent != ParentProcessId())
        return false;
    char szImage[MAX_PATH];
    char szUninstaller[MAX_PATH];
    return GetProcessImagePath(hParent, szImage)
        && AnsiJoinPath(szUninstaller, sizeof szUninstaller, pszInstallDir, kUninstaller)
        && SameFileObject(szImage, szUninstaller);
}

HANDLE ParseHandle(const char** ppsz)
{
    char* pszEnd;
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(strtoul(*ppsz, &pszEnd, 10)));
    while (*pszEnd == ' ')
        ++pszEnd;
    *ppsz = pszEnd;
    return h;
}

// Renames the file h has open to pszTarget, a full path, through the handle
// itself; nothing is replaced.
bool RenameOpenedFile(HANDLE h, const char* pszTarget)
{
    union {
        FILE_RENAME_INFO info;
        BYTE bytes[sizeof(FILE_RENAME_INFO) + MAX_PATH * sizeof(WCHAR)];
    } rename = {};
    const int nChars
        = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pszTarget, -1, rename.info.FileName, MAX_PATH);
    if (nChars <= 1)
        return false;
    rename.info.FileNameLength = static_cast<DWORD>((nChars - 1) * sizeof(WCHAR));
    return ::SetFileInformationByHandle(h, FileRenameInfo, &rename, sizeof rename) != FALSE;
}

// Deletes the entry pszName of folder when it is a file that holds the bytes
// of pszOwnImage, the running uninstaller's own file, and no process holds
// it: a copy that runs, or is being written, is held open and stays. It is
// deleted by the held folder's one delete, while it is the file proven.
void RemoveStaleCopy(const CHeldFolder& folder, const char* pszName, const char* pszOwnImage)
{
    CObjectId proven;
    {
        CHandle copy;
        const EFolderEntry entry
            = folder.OpenEntry(pszName, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING, &copy);
        if ((entry != kEntryPlainFile && entry != kEntryHardLink) || !SameBytes(copy.m_h, pszOwnImage)
            || !GetOpenedObjectId(copy, &proven))
            return;
    }
    folder.DeleteEntry<kClearReadOnly>(pszName, proven);
}

// A copy's folder pszName in temp: its copy goes as above, and the folder,
// through the handle that holds it, when nothing is left in it. Only the
// folder itself, never one a link leads to: its final path must be temp's
// and its name.
void RemoveStaleCopyFolder(const CHeldFolder& temp, const char* pszName, const char* pszOwnImage)
{
    char szPath[MAX_PATH];
    WCHAR szExpected[kHeldPathMax];
    CHeldFolder folder;
    if (!IsCopyFolderName(pszName) || !AnsiJoinPath(szPath, sizeof szPath, temp.path(), pszName)
        || !temp.EntryFinalPath(pszName, szExpected) || folder.Open(szPath, 0, true) != kHeldExisting
        || !IsSameFinalPath(folder.finalPath(), szExpected))
        return;
    RemoveStaleCopy(folder, kUninstaller, pszOwnImage);
    if (!folder.RemoveHeld())
        folder.Release(false);
}

}  // namespace

bool GetOwnImagePath(char* pszPath)
{
    const DWORD nLength = ::GetModuleFileNameA(nullptr, pszPath, MAX_PATH);
    if (nLength == 0 || nLength >= MAX_PATH) {
        pszPath[0] = '\0';
        return false;
    }
    MendUncPath(pszPath);
    return pszPath[0] != '\0';
}

bool GetProcessImagePath(HANDLE hProcess, char* pszPath)
{
    DWORD nLength = MAX_PATH;
    if (!::QueryFullProcessImageNameA(hProcess, 0, pszPath, &nLength) || nLength >= MAX_PATH) {
        pszPath[0] = '\0';
        return false;
    }
    MendUncPath(pszPath);
    return pszPath[0] != '\0';
}

CCopyRights::CCopyRights()
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    ACL* pAcl = reinterpret_cast<ACL*>(m_acl);
    m_bOk = ::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &m_pSystem)
        && ::AllocateAndInitializeSid(
            &nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &m_pAdministrators)
        && ::InitializeAcl(pAcl, sizeof m_acl, ACL_REVISION)
        && ::AddAccessAllowedAceEx(
            pAcl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, m_pSystem)
        && ::AddAccessAllowedAceEx(
            pAcl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, m_pAdministrators)
        && ::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION)
        && ::SetSecurityDescriptorOwner(&m_descriptor, m_pAdministrators, FALSE)
        && ::SetSecurityDescriptorDacl(&m_descriptor, TRUE, pAcl, FALSE)
        && ::SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    m_attributes = { sizeof m_attributes, &m_descriptor, FALSE };
}

CCopyRights::~CCopyRights()
{
    if (m_pSystem)
        ::FreeSid(m_pSystem);
    if (m_pAdministrators)
        ::FreeSid(m_pAdministrators);
}

COwnCopy::COwnCopy()
{
    m_szFolder[0] = '\0';
    m_szCopy[0] = '\0';
}

COwnCopy::~COwnCopy()
{
    Abandon();
}

DWORD COwnCopy::Make(const char* pszSelf, const char* pszTempDir)
{
    Abandon();
    CHandle self(::CreateFileA(pszSelf, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!self.IsValid())
        return ::GetLastError();
    CCopyRights rights;
    if (!rights.Attributes())
        return ::GetLastError();
    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    DWORD dwSeed = ::GetTickCount() ^ (::GetCurrentProcessId() << 16);
    for (int i = 0; i < kMaxCopyAttempts; ++i) {
        char szName[32];
        wsprintfA(szName, "%s%08lX", kUninstallCopyPrefix, dwSeed + i);
        if (!AnsiJoinPath(m_szFolder, sizeof m_szFolder, pszTempDir, szName)
            || !AnsiJoinPath(m_szCopy, sizeof m_szCopy, m_szFolder, kUninstaller)) {
            Abandon();
            return ERROR_BAD_PATHNAME;
        }
        // A folder that is already there, whoever made it, is never used:
        // what it holds is not known.
        if (!::CreateDirectoryA(m_szFolder, rights.Attributes())) {
            const DWORD dwError = ::GetLastError();
            m_szFolder[0] = '\0';
            if (dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_FILE_EXISTS)
                continue;
            Abandon();
            return dwError;
        }
        m_folder.Attach(::CreateFileA(m_szFolder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!m_folder.IsValid()) {
            const DWORD dwError = ::GetLastError();
            Abandon();
            return dwError;
        }
        // Made by the handle that holds it delete-on-close: there is no
        // moment in which the file is there and no process holds it, or in
        // which another may delete or rename it.
        m_image.Attach(::CreateFileA(m_szCopy, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
            CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!m_image.IsValid()) {
            const DWORD dwError = ::GetLastError();
            Abandon();
            return dwError;
        }
        // Not written through that handle: a program cannot be started from
        // a file open for writing, and on Windows closing a handle opened
        // delete-on-close would doom the file at once. The writer shares no
        // writing; once it is closed, a handle that shares none either can
        // be had only while no other program holds the file for writing,
        // and then the bytes are checked.
        CHandle writer(::CreateFileA(
            m_szCopy, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD dwError = writer.IsValid() ? CopyBytes(self.m_h, writer.m_h) : ::GetLastError();
        if (dwError == ERROR_SUCCESS && !writer.Close())
            dwError = ::GetLastError();
        if (dwError == ERROR_SUCCESS) {
            m_unwritable.Attach(::CreateFileA(
                m_szCopy, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
            if (!m_unwritable.IsValid())
                dwError = ::GetLastError();
            else if (!SameBytes(m_unwritable.m_h, pszSelf))
                dwError = ERROR_FILE_INVALID;
        }
        if (dwError != ERROR_SUCCESS)
            Abandon();
        return dwError;
    }
    return ERROR_FILE_EXISTS;
}

DWORD COwnCopy::Start(const char* pszArguments, const char* pszCurrentDir, CHandle* pProcess)
{
    char szCommand[3 * MAX_PATH];
    if (!m_unwritable.IsValid() || lstrlenA(m_szCopy) + lstrlenA(pszArguments) + 4 > static_cast<int>(sizeof szCommand))
        return ERROR_INVALID_PARAMETER;
    wsprintfA(szCommand, "\"%s\" %s", m_szCopy, pszArguments);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!::CreateProcessA(
            m_szCopy, szCommand, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, pszCurrentDir, &startup, &process))
        return ::GetLastError();
    CHandle thread(process.hThread);
    pProcess->Attach(process.hProcess);
    if (!RunsHeldFile(process.hProcess, m_image)) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, kReadyWaitMs);
        pProcess->Close();
        return ERROR_FILE_INVALID;
    }
    if (::ResumeThread(thread.m_h) == static_cast<DWORD>(-1)) {
        const DWORD dwError = ::GetLastError();
        ::TerminateProcess(process.hProcess, 1);
        pProcess->Close();
        return dwError;
    }
    // Its image is mapped now: the file cannot change while it runs.
    m_unwritable.Close();
    return ERROR_SUCCESS;
}

void COwnCopy::Abandon()
{
    m_unwritable.Close();
    m_image.Close();
    m_folder.Close();
    // A folder that still holds the copy, as one whose copy was ended a
    // moment ago does, is the next run's.
    if (m_szFolder[0])
        ::RemoveDirectoryA(m_szFolder);
    m_szFolder[0] = '\0';
    m_szCopy[0] = '\0';
}

DWORD StartCopyFor(const char* pszSelf, const char* pszInstallDir)
{
    char szTempDir[MAX_PATH];
    const DWORD nTemp = ::GetTempPathA(sizeof szTempDir, szTempDir);
    if (nTemp == 0 || nTemp > MAX_PATH - 48)
        return ERROR_BAD_PATHNAME;
    RemoveStaleCopies(szTempDir, pszSelf);
    COwnCopy copy;
    DWORD dwError = copy.Make(pszSelf, szTempDir);
    if (dwError != ERROR_SUCCESS)
        return dwError;

    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    HANDLE hSelf;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &hSelf,
            SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
        return ::GetLastError();
    CHandle self(hSelf);
    CHandle ready(::CreateEventA(&inherit, TRUE, FALSE, nullptr));
    if (!ready.IsValid())
        return ::GetLastError();
    char szArguments[2 * MAX_PATH];
    wsprintfA(szArguments, "%s%lu %lu %lu \"%s\"", kFinishSwitch, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hSelf)),
        static_cast<DWORD>(reinterpret_cast<UINT_PTR>(ready.m_h)),
        static_cast<DWORD>(reinterpret_cast<UINT_PTR>(copy.image())), pszInstallDir);
    // The copy runs in the temporary folder so that it holds neither the
    // install directory nor its own folder as its current directory.
    CHandle started;
    dwError = copy.Start(szArguments, szTempDir, &started);
    if (dwError != ERROR_SUCCESS)
        return dwError;
    const HANDLE waits[] = { ready.m_h, started.m_h };
    const DWORD dwWait = ::WaitForMultipleObjects(2, waits, FALSE, kReadyWaitMs);
    if (dwWait == WAIT_OBJECT_0)
        return ERROR_SUCCESS;
    if (dwWait == WAIT_TIMEOUT)
        ::TerminateProcess(started.m_h, 1);
    return ERROR_PROCESS_ABORTED;
}

bool TakeOver(const char* pszArguments, char* pszDir, char* pszImage, CHandle* pImage)
{
    HANDLE hParent = ParseHandle(&pszArguments);
    HANDLE hReady = ParseHandle(&pszArguments);
    HANDLE hImage = ParseHandle(&pszArguments);
    GetCommandProgram(pszArguments, pszDir, MAX_PATH);
    // Only a copy in its own folder takes a /finish line: the installed
    // Uninstall.exe started so by a stranger does nothing.
    if (!pszDir[0] || !GetOwnImagePath(pszImage) || !IsInOwnFolder(pszImage) || !IsStartedByUninstaller(hParent, pszDir)
        || hReady == hParent || hImage == hParent || hImage == hReady || !::SetEvent(hReady))
        return false;
    ::CloseHandle(hReady);
    if (::WaitForSingleObject(hParent, kParentWaitMs) != WAIT_OBJECT_0)
        return false;
    ::CloseHandle(hParent);
    // IMAGE is taken only when it is a handle of this copy's own file.
    CObjectId own, held;
    if (hImage && GetObjectId(pszImage, &own)) {
        pImage->Attach(hImage);
        if (!GetOpenedObjectId(*pImage, &held) || !IsSameObjectId(own, held))
            pImage->Detach();
    }
    return true;
}

void LeaveOwnFolder(const CHandle& image, const char* pszImage)
{
    char szFolder[MAX_PATH];
    char szMoved[MAX_PATH];
    const char* pszName;
    if (!image.IsValid() || !IsInOwnFolder(pszImage) || !SplitPath(pszImage, szFolder, &pszName)
        || lstrlenA(szFolder) + 5 > MAX_PATH)
        return;
    wsprintfA(szMoved, "%s.exe", szFolder);
    // Through image: Wine deletes a file closed delete-on-close by the name
    // the closing handle knows it by.
    if (RenameOpenedFile(image.m_h, szMoved) || ::MoveFileExA(pszImage, szMoved, 0))
        ::RemoveDirectoryA(szFolder);
}

void RemoveStaleCopies(const char* pszTempDir, const char* pszOwnImage)
{
    char szTemp[MAX_PATH];
    CHeldFolder temp;
    if (lstrlenA(pszTempDir) >= MAX_PATH)
        return;
    lstrcpyA(szTemp, pszTempDir);
    AnsiStripTrailingBackslash(szTemp);
    if (temp.Open(szTemp, 0) != kHeldExisting)
        return;
    const int nPrefix = lstrlenA(kUninstallCopyPrefix);
    CFolderListing entries(temp);
    while (const WCHAR* pszListed = entries.Next()) {
        // A copy that a run left beside its folder as it ended, or a
        // copy's folder; whatever is not the uninstaller's bytes stays, and
        // so does a name the ANSI code page cannot give, which is none of
        // the uninstaller's.
        char szName[MAX_PATH];
        BOOL bLost = FALSE;
        if (!::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pszListed, -1, szName, sizeof szName, nullptr, &bLost)
            || bLost || StrCmpNIA(szName, kUninstallCopyPrefix, nPrefix) != 0)
            continue;
        if (temp.LeadsToFolder(szName))
            RemoveStaleCopyFolder(temp, szName, pszOwnImage);
        else
            RemoveStaleCopy(temp, szName, pszOwnImage);
    }
}
