// Uninstall.exe: asks once, then removes the product through a copy of itself
// in the temporary folder, since a running program cannot delete its own file.
//
// The copy is started with "/finish HANDLE "DIR"": HANDLE is an inherited
// handle of the first process, which the copy waits for before it removes
// anything. The copy also inherits a handle to its own file opened with
// FILE_FLAG_DELETE_ON_CLOSE, so the system deletes the file when the copy
// ends and its image is unmapped; nothing is left for a restart to clean.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "product/common/owners.h"
#include "product/common/paths.h"
#include "product/common/product_names.h"
#include "product/uninstall/removal.h"

namespace {

const char kFinishSwitch[] = "/finish ";
const DWORD kParentWaitMs = 30000;
const int kMaxCopyAttempts = 32;

void ShowError(const char* pszText, DWORD dwError)
{
    char szReason[256] = "";
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0, szReason,
        sizeof szReason, nullptr);
    char szMessage[512];
    wsprintfA(szMessage, "%s\r\n\r\n%s\r\nNothing was removed.", pszText, szReason);
    ::MessageBoxA(nullptr, szMessage, kProductName, MB_OK | MB_ICONERROR);
}

// Copies this program to a new file in the temporary folder and returns its
// path in pszCopy (MAX_PATH bytes).
DWORD CopySelfToTemp(char* pszCopy, char* pszTempDir)
{
    char szSelf[MAX_PATH];
    DWORD nLength = ::GetModuleFileNameA(nullptr, szSelf, sizeof szSelf);
    if (nLength == 0 || nLength >= sizeof szSelf)
        return ERROR_BAD_PATHNAME;
    nLength = ::GetTempPathA(MAX_PATH, pszTempDir);
    if (nLength == 0 || nLength > MAX_PATH - 32)
        return ERROR_BAD_PATHNAME;
    DWORD dwSeed = ::GetTickCount() ^ (::GetCurrentProcessId() << 16);
    for (int i = 0; i < kMaxCopyAttempts; ++i) {
        wsprintfA(pszCopy, "%sqlx-uninstall-%08lX.exe", pszTempDir, dwSeed + i);
        if (::CopyFileA(szSelf, pszCopy, TRUE)) {
            ::SetFileAttributesA(pszCopy, FILE_ATTRIBUTE_TEMPORARY);
            return ERROR_SUCCESS;
        }
        DWORD dwError = ::GetLastError();
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS)
            return dwError;
    }
    return ERROR_FILE_EXISTS;
}

// Starts the copy that does the work; this process then only has to end.
DWORD StartRemoval(const char* pszInstallDir)
{
    char szCopy[MAX_PATH];
    char szTempDir[MAX_PATH];
    DWORD dwError = CopySelfToTemp(szCopy, szTempDir);
    if (dwError != ERROR_SUCCESS)
        return dwError;

    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    CHandle image(::CreateFileA(szCopy, DELETE | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
        OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!image.IsValid()) {
        dwError = ::GetLastError();
        ::DeleteFileA(szCopy);
        return dwError;
    }
    HANDLE hSelf;
    if (!::DuplicateHandle(
            ::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &hSelf, SYNCHRONIZE, TRUE, 0))
        return ::GetLastError();
    CHandle self(hSelf);

    char szCommand[3 * MAX_PATH];
    wsprintfA(szCommand, "\"%s\" %s%lu \"%s\"", szCopy, kFinishSwitch,
        static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hSelf)), pszInstallDir);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // The copy runs in the temporary folder so that it does not hold the
    // install directory as its current directory.
    if (!::CreateProcessA(szCopy, szCommand, nullptr, nullptr, TRUE, 0, nullptr, szTempDir, &startup, &process))
        return ::GetLastError();
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return ERROR_SUCCESS;
}

void ShowReport(const char* pszInstallDir, const CRemovalReport& report)
{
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
        lstrcpyA(szMessage, "Quorlax for Text was not removed completely. These items could not be removed:\r\n");
        for (int i = 0; i < report.m_nItems; ++i) {
            lstrcatA(szMessage, "\r\n");
            lstrcatA(szMessage, report.m_szItems[i]);
        }
        lstrcatA(szMessage,
            "\r\n\r\nClose any program that may be using them and run Uninstall again, "
            "or remove them yourself.");
    }
    ::MessageBoxA(nullptr, szMessage, kProductName, MB_OK | MB_SETFOREGROUND | nIcon);
}

// Runs in the copy: waits for the first process, removes, reports.
int FinishRemoval(const char* pszArguments)
{
    char* pszEnd;
    HANDLE hParent = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(strtoul(pszArguments, &pszEnd, 10)));
    while (*pszEnd == ' ')
        ++pszEnd;
    char szDir[MAX_PATH];
    GetCommandProgram(pszEnd, szDir, sizeof szDir);
    // Without the handle of a first process this is not a run that the
    // user confirmed.
    if (!szDir[0] || ::WaitForSingleObject(hParent, kParentWaitMs) == WAIT_FAILED)
        return 1;
    ::CloseHandle(hParent);

    CRemovalReport report;
    RemoveInstallation(szDir, &report);
    ShowReport(szDir, report);
    return report.IsComplete() ? 0 : 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPSTR lpCmdLine, int /*nShowCmd*/)
{
    if (strncmp(lpCmdLine, kFinishSwitch, sizeof kFinishSwitch - 1) == 0)
        return FinishRemoval(lpCmdLine + sizeof kFinishSwitch - 1);

    char szDir[MAX_PATH];
    if (!GetModuleDirectory(szDir, sizeof szDir)) {
        ShowError("Uninstall could not find its own folder.", ::GetLastError());
        return 1;
    }
    char szQuestion[2 * MAX_PATH];
    wsprintfA(szQuestion, "Do you want to remove Quorlax for Text and all of its components from %s?", szDir);
    if (::MessageBoxA(nullptr, szQuestion, kProductName, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    DWORD dwError = StartRemoval(szDir);
    if (dwError != ERROR_SUCCESS) {
        ShowError("Uninstall could not prepare the removal.", dwError);
        return 1;
    }
    return 0;
}
