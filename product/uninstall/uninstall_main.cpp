// Uninstall.exe: asks once, then removes the product through a copy of itself
// in the temporary folder, since a running program cannot delete its own file.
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
// The copy is started with "/finish PROCESS READY "DIR"": PROCESS is an
// inherited handle of the first process and READY an inherited event. The
// copy does nothing unless PROCESS is its own parent running DIR's
// Uninstall.exe; it then sets READY, which the first process waits for
// before it ends, and waits for that end before it removes anything. The
// copy also inherits a handle to its own file opened with
// FILE_FLAG_DELETE_ON_CLOSE as soon as the file was made, so the system
// deletes the file when the copy ends and its image is unmapped; nothing is
// left for a restart to clean. Only a cut in the moment between making the
// file and opening that handle leaves a copy no process holds, and the
// next run removes such copies.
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

// Writes a copy of this program to a new file in the temporary folder
// (pszCopy, pszTempDir: MAX_PATH bytes each), held from the moment it
// exists by *pImage, an inheritable handle opened delete-on-close: the
// system deletes the copy with the last handle to it, however this process
// and the copy end. A cut before that handle opens leaves a copy that no
// process holds; the next run removes it before it makes its own.
DWORD CopySelfToTemp(char* pszCopy, char* pszTempDir, CHandle* pImage)
{
    char szSelf[MAX_PATH];
    DWORD nLength = ::GetModuleFileNameA(nullptr, szSelf, sizeof szSelf);
    if (nLength == 0 || nLength >= sizeof szSelf)
        return ERROR_BAD_PATHNAME;
    nLength = ::GetTempPathA(MAX_PATH, pszTempDir);
    if (nLength == 0 || nLength > MAX_PATH - 32)
        return ERROR_BAD_PATHNAME;
    CHandle self(::CreateFileA(szSelf, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!self.IsValid())
        return ::GetLastError();
    RemoveStaleCopies(pszTempDir);

    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    DWORD dwSeed = ::GetTickCount() ^ (::GetCurrentProcessId() << 16);
    for (int i = 0; i < kMaxCopyAttempts; ++i) {
        wsprintfA(pszCopy, "%s%s%08lX.exe", pszTempDir, kUninstallCopyPrefix, dwSeed + i);
        CHandle writer(::CreateFileA(pszCopy, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!writer.IsValid()) {
            DWORD dwError = ::GetLastError();
            if (dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS)
                continue;
            return dwError;
        }
        // Not the writer itself: a program cannot be started from a file
        // open for writing, and on Windows closing a handle opened
        // delete-on-close would doom the file at once.
        pImage->Attach(
            ::CreateFileA(pszCopy, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                &inherit, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!pImage->IsValid()) {
            DWORD dwError = ::GetLastError();
            writer.Close();
            ::DeleteFileA(pszCopy);
            return dwError;
        }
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

// Starts the copy that does the work; this process then only has to end.
DWORD StartRemoval(const char* pszInstallDir)
{
    char szCopy[MAX_PATH];
    char szTempDir[MAX_PATH];
    CHandle image;
    DWORD dwError = CopySelfToTemp(szCopy, szTempDir, &image);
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

    char szCommand[3 * MAX_PATH];
    wsprintfA(szCommand, "\"%s\" %s%lu %lu \"%s\"", szCopy, kFinishSwitch,
        static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hSelf)),
        static_cast<DWORD>(reinterpret_cast<UINT_PTR>(ready.m_h)), pszInstallDir);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // The copy runs in the temporary folder so that it does not hold the
    // install directory as its current directory.
    if (!::CreateProcessA(szCopy, szCommand, nullptr, nullptr, TRUE, 0, nullptr, szTempDir, &startup, &process))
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

// Runs in the copy: proves its start, waits for the first process, removes,
// reports.
int FinishRemoval(const char* pszArguments)
{
    HANDLE hParent = ParseHandle(&pszArguments);
    HANDLE hReady = ParseHandle(&pszArguments);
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
    CRemovalReport report;
    RemoveInstallation(szDir, szImage, &report);
    ShowReport(szDir, report);
    return report.IsComplete() ? 0 : 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPSTR lpCmdLine, int /*nShowCmd*/)
{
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
