// Uninstall.exe: asks once, then removes the product through a copy of itself
// in a folder of its own in the temporary folder, since a running program
// cannot delete its own file.
//
// It asks only when something in or about its folder is the product's
// (HasProductIn). Its own Uninstall.exe counts, so a copy alone in a folder
// asks and then removes itself and nothing else; that is also how a removal
// cut between the Uninstall record and Uninstall.exe is finished. It says
// "There is nothing of Quorlax for Text to remove in DIR." instead when
// nothing there is: when it runs under another name from a folder without a
// file, record or link of the product, and, from the copy, when another run
// removed everything in the meantime.
//
// The copy is started with "/finish PROCESS READY IMAGE "DIR"": PROCESS is
// an inherited handle of the first process, READY an inherited event and
// IMAGE an inherited handle of the copy's own file. The copy does nothing
// unless PROCESS is its own parent running DIR's Uninstall.exe; it then sets
// READY, which the first process waits for before it ends, and waits for
// that end before it removes anything.
//
// The copy runs from a new folder that the first process makes for it in
// the temporary folder, which every program of the user can write: a DLL
// left there beforehand would be looked for beside the copy. The folder
// holds nothing but the copy, and the copy loads DLLs from the system
// folder alone. The copy's file is made by IMAGE, opened with
// FILE_FLAG_DELETE_ON_CLOSE, so the system deletes the file when the copy
// ends and its image is unmapped. Once it has shown its report, the copy
// moves its file out of its folder, beside it, and removes the folder. Only
// a cut between making the folder and making the file, or before the copy
// leaves its folder, leaves a folder no process holds, empty once the copy
// has gone; the next run removes such folders, and copies of its own bytes
// that something left beside them.
#include <windows.h>

#include <stdlib.h>
#include <string.h>
#include <tlhelp32.h>

#include "identity/records.h"
#include "product/common/paths.h"
#include "product/uninstall/removal.h"
#include "win/ansi_path.h"
#include "win/file_id.h"
#include "win/handle.h"
#include "win/system_library.h"

namespace {

const char kFinishSwitch[] = "/finish ";
const DWORD kParentWaitMs = 30000;
const DWORD kReadyWaitMs = 30000;
const int kMaxCopyAttempts = 32;

void ShowError(const char* pszText, DWORD dwError)
{
    char szReason[256] = "";
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0, szReason,
        sizeof szReason, nullptr);
    char szMessage[512];
    wsprintfA(szMessage, "%s\r\n\r\n%s\r\nNothing was removed.", pszText, szReason);
    ::MessageBoxA(nullptr, szMessage, kDisplayName, MB_OK | MB_ICONERROR);
}

// Makes a new folder in the temporary folder (pszFolder) and writes a copy
// of this program into it as Uninstall.exe (pszCopy); pszTempDir receives
// the temporary folder (MAX_PATH bytes each). The copy is made by *pImage,
// an inheritable handle opened delete-on-close: the system deletes the copy
// with the last handle to it, however this process and the copy end. A cut
// before the copy is made leaves an empty folder that no process holds; the
// next run removes it before it makes its own. pszFolder stays empty until
// the folder is made.
DWORD CopySelfToOwnFolder(char* pszCopy, char* pszFolder, char* pszTempDir, CHandle* pImage)
{
    pszFolder[0] = '\0';
    char szSelf[MAX_PATH];
    DWORD nLength = ::GetModuleFileNameA(nullptr, szSelf, sizeof szSelf);
    if (nLength == 0 || nLength >= sizeof szSelf)
        return ERROR_BAD_PATHNAME;
    nLength = ::GetTempPathA(MAX_PATH, pszTempDir);
    if (nLength == 0 || nLength > MAX_PATH - 48)
        return ERROR_BAD_PATHNAME;
    CHandle self(::CreateFileA(szSelf, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!self.IsValid())
        return ::GetLastError();
    RemoveStaleCopies(pszTempDir, szSelf);

    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    DWORD dwSeed = ::GetTickCount() ^ (::GetCurrentProcessId() << 16);
    for (int i = 0; i < kMaxCopyAttempts; ++i) {
        // A folder that is already there, whoever made it, is never used:
        // what it holds is not known.
        wsprintfA(pszFolder, "%s%s%08lX", pszTempDir, kUninstallCopyPrefix, dwSeed + i);
        if (!::CreateDirectoryA(pszFolder, nullptr)) {
            const DWORD dwError = ::GetLastError();
            pszFolder[0] = '\0';
            if (dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_FILE_EXISTS)
                continue;
            return dwError;
        }
        if (!AnsiJoinPath(pszCopy, MAX_PATH, pszFolder, kUninstaller))
            return ERROR_BAD_PATHNAME;
        // Made by the handle that holds it delete-on-close: there is no
        // moment in which the file is there and no process holds it.
        pImage->Attach(
            ::CreateFileA(pszCopy, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                &inherit, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!pImage->IsValid())
            return ::GetLastError();
        // Not written through that handle: a program cannot be started from
        // a file open for writing, and on Windows closing a handle opened
        // delete-on-close would doom the file at once.
        CHandle writer(::CreateFileA(
            pszCopy, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!writer.IsValid())
            return ::GetLastError();
        BYTE buffer[16 * 1024];
        for (;;) {
            DWORD nRead, nWritten;
            if (!::ReadFile(self.m_h, buffer, sizeof buffer, &nRead, nullptr))
                return ::GetLastError();
            if (!nRead)
                break;
            if (!::WriteFile(writer.m_h, buffer, nRead, &nWritten, nullptr))
                return ::GetLastError();
            if (nWritten != nRead)
                return ERROR_DISK_FULL;
        }
        return writer.Close() ? ERROR_SUCCESS : ::GetLastError();
    }
    return ERROR_FILE_EXISTS;
}

// Starts the copy pszCopy that does the work; this process then only has to
// end.
DWORD StartCopy(const char* pszCopy, const char* pszTempDir, const CHandle& image, const char* pszInstallDir)
{
    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    HANDLE hSelf;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &hSelf,
            SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
        return ::GetLastError();
    CHandle self(hSelf);
    CHandle ready(::CreateEventA(&inherit, TRUE, FALSE, nullptr));
    if (!ready.IsValid())
        return ::GetLastError();

    char szCommand[3 * MAX_PATH];
    wsprintfA(szCommand, "\"%s\" %s%lu %lu %lu \"%s\"", pszCopy, kFinishSwitch,
        static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hSelf)),
        static_cast<DWORD>(reinterpret_cast<UINT_PTR>(ready.m_h)),
        static_cast<DWORD>(reinterpret_cast<UINT_PTR>(image.m_h)), pszInstallDir);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // The copy runs in the temporary folder so that it holds neither the
    // install directory nor its own folder as its current directory.
    if (!::CreateProcessA(pszCopy, szCommand, nullptr, nullptr, TRUE, 0, nullptr, pszTempDir, &startup, &process))
        return ::GetLastError();
    ::CloseHandle(process.hThread);
    CHandle copy(process.hProcess);
    const HANDLE waits[] = { ready.m_h, copy.m_h };
    DWORD dwWait = ::WaitForMultipleObjects(2, waits, FALSE, kReadyWaitMs);
    if (dwWait == WAIT_OBJECT_0)
        return ERROR_SUCCESS;
    if (dwWait == WAIT_TIMEOUT)
        ::TerminateProcess(copy.m_h, 1);
    return ERROR_PROCESS_ABORTED;
}

DWORD StartRemoval(const char* pszInstallDir)
{
    char szCopy[MAX_PATH];
    char szFolder[MAX_PATH];
    char szTempDir[MAX_PATH];
    CHandle image;
    DWORD dwError = CopySelfToOwnFolder(szCopy, szFolder, szTempDir, &image);
    if (dwError == ERROR_SUCCESS)
        dwError = StartCopy(szCopy, szTempDir, image, pszInstallDir);
    if (dwError != ERROR_SUCCESS && szFolder[0]) {
        // The copy goes with the handle; a folder that still holds it, as
        // a copy that was ended a moment ago does, is the next run's.
        image.Close();
        ::RemoveDirectoryA(szFolder);
    }
    return dwError;
}

void ShowNothingHere(const char* pszInstallDir)
{
    char szMessage[2 * MAX_PATH];
    wsprintfA(szMessage, "There is nothing of Quorlax for Text to remove in %s.", pszInstallDir);
    ::MessageBoxA(nullptr, szMessage, kDisplayName, MB_OK | MB_SETFOREGROUND | MB_ICONINFORMATION);
}

void ShowReport(const char* pszInstallDir, const CRemovalReport& report)
{
    if (!report.m_bInstalled) {
        ShowNothingHere(pszInstallDir);
        return;
    }
    char szMessage[1024 + CRemovalReport::kMaxItems * (CRemovalReport::kItemSize + 2)];
    UINT nIcon = MB_ICONINFORMATION;
    if (report.IsComplete()) {
        lstrcpyA(szMessage, "Quorlax for Text was removed from your computer.");
        if (report.m_bFolderKept) {
            lstrcatA(szMessage, "\r\n\r\nThe folder ");
            lstrcatA(szMessage, pszInstallDir);
            lstrcatA(szMessage, " was left in place because it holds files that Setup did not install.");
        }
    } else {
        nIcon = MB_ICONWARNING;
        lstrcpyA(szMessage, "Quorlax for Text was not removed completely. These items are still there:\r\n");
        for (int i = 0; i < report.m_nItems; ++i) {
            lstrcatA(szMessage, "\r\n");
            lstrcatA(szMessage, report.m_szItems[i]);
        }
        lstrcatA(szMessage,
            "\r\n\r\nClose any program that may be using them and run Uninstall again, "
            "or remove them yourself.");
    }
    ::MessageBoxA(nullptr, szMessage, kDisplayName, MB_OK | MB_SETFOREGROUND | nIcon);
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
    DWORD nImage = sizeof szImage;
    char szUninstaller[MAX_PATH];
    return ::QueryFullProcessImageNameA(hParent, 0, szImage, &nImage)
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

// Moves the copy's file pszImage, which image holds delete-on-close, out of
// its folder into the temporary folder beside it, as the folder's name and
// ".exe", and removes the folder, which then holds nothing. The file goes
// with the last handle to it, when this process has ended. It is renamed
// through image: Wine deletes a file closed delete-on-close by the name the
// closing handle knows it by.
void LeaveOwnFolder(const CHandle& image, const char* pszImage)
{
    char szFolder[MAX_PATH];
    char szMoved[MAX_PATH];
    lstrcpynA(szFolder, pszImage, sizeof szFolder);
    char* pSeparator = AnsiFindLastBackslash(szFolder);
    if (!pSeparator)
        return;
    *pSeparator = '\0';
    if (lstrlenA(szFolder) + 5 > MAX_PATH)
        return;
    wsprintfA(szMoved, "%s.exe", szFolder);
    if (RenameOpenedFile(image.m_h, szMoved) || ::MoveFileExA(pszImage, szMoved, 0))
        ::RemoveDirectoryA(szFolder);
}

// Runs in the copy: proves its start, waits for the first process, removes,
// reports, leaves its folder.
int FinishRemoval(const char* pszArguments)
{
    HANDLE hParent = ParseHandle(&pszArguments);
    HANDLE hReady = ParseHandle(&pszArguments);
    HANDLE hImage = ParseHandle(&pszArguments);
    char szDir[MAX_PATH];
    GetCommandProgram(pszArguments, szDir, sizeof szDir);
    if (!szDir[0] || !IsStartedByUninstaller(hParent, szDir) || hReady == hParent || !::SetEvent(hReady))
        return 1;
    ::CloseHandle(hReady);
    if (::WaitForSingleObject(hParent, kParentWaitMs) != WAIT_OBJECT_0)
        return 1;
    ::CloseHandle(hParent);

    // This copy's own file holds the bytes of the Uninstall.exe it was made from.
    char szImage[MAX_PATH];
    const DWORD nImage = ::GetModuleFileNameA(nullptr, szImage, sizeof szImage);
    if (nImage == 0 || nImage >= sizeof szImage)
        szImage[0] = '\0';
    // IMAGE is taken only when it is a handle of this copy's own file.
    CHandle image;
    CObjectId own, held;
    if (hImage && hImage != hParent && hImage != hReady && GetObjectId(szImage, &own)) {
        image.Attach(hImage);
        if (!::GetFileInformationByHandle(image.m_h, &held.m_info) || !GetHandleFinalPath(image, &held.m_id)
            || !IsSameObjectId(own, held))
            image.Detach();
    }
    CRemovalReport report;
    RemoveInstallation(szDir, szImage, &report);
    ShowReport(szDir, report);
    if (image.IsValid())
        LeaveOwnFolder(image, szImage);
    return report.IsComplete() ? 0 : 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPSTR lpCmdLine, int /*nShowCmd*/)
{
    LoadDllsFromSystemFolderOnly();
    if (strncmp(lpCmdLine, kFinishSwitch, sizeof kFinishSwitch - 1) == 0)
        return FinishRemoval(lpCmdLine + sizeof kFinishSwitch - 1);

    char szDir[MAX_PATH];
    char szSelf[MAX_PATH];
    const DWORD nSelf = ::GetModuleFileNameA(nullptr, szSelf, sizeof szSelf);
    if (nSelf == 0 || nSelf >= sizeof szSelf || !GetModuleDirectory(szDir, sizeof szDir)) {
        ShowError("Uninstall could not find its own folder.", ::GetLastError());
        return 1;
    }
    if (!HasProductIn(szDir, szSelf)) {
        ShowNothingHere(szDir);
        return 0;
    }
    char szQuestion[2 * MAX_PATH];
    wsprintfA(szQuestion, "Do you want to remove Quorlax for Text and all of its components from %s?", szDir);
    if (::MessageBoxA(nullptr, szQuestion, kDisplayName, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    DWORD dwError = StartRemoval(szDir);
    if (dwError != ERROR_SUCCESS) {
        ShowError("Uninstall could not prepare the removal.", dwError);
        return 1;
    }
    return 0;
}
