// Uninstall.exe: asks once, when anything in or about its folder is the
// product's (its own file counts), and then has its copy (own_copy.h) remove
// the product from the folder and report what stays. Only one copy removes
// at a time; another says so and removes nothing.
#include <windows.h>

#include <string.h>

#include "identity/records.h"
#include "product/uninstall/own_copy.h"
#include "product/uninstall/removal.h"
#include "product/uninstall/texts.h"
#include "win/ansi_path.h"
#include "win/handle.h"
#include "win/system_library.h"

namespace {

// Held by the copy at work, for the whole product: every installation
// shares the two records and the two links.
const char kWorkMutexName[] = "Global\\" QLX_UNINSTALL_KEY_NAME " Uninstall";

void Show(const char* pszText, UINT nType)
{
    ::MessageBoxA(nullptr, pszText, kDisplayName, MB_OK | MB_SETFOREGROUND | nType);
}

void ShowError(EText text, DWORD dwError)
{
    char szReason[256] = "";
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0, szReason,
        sizeof szReason, nullptr);
    char szMessage[512];
    wsprintfA(szMessage, TextOf(EText::kError), TextOf(text), szReason);
    Show(szMessage, MB_ICONERROR);
}

void ShowNothingHere(const char* pszInstallDir)
{
    char szMessage[2 * MAX_PATH];
    wsprintfA(szMessage, TextOf(EText::kNothingHere), pszInstallDir);
    Show(szMessage, MB_ICONINFORMATION);
}

void ShowReport(const CRemovalReport& report)
{
    char szMessage[1024 + CRemovalReport::kMaxItems * (CRemovalReport::kItemSize + 2)];
    if (report.IsComplete()) {
        lstrcpyA(szMessage, TextOf(EText::kRemoved));
        lstrcatA(szMessage, report.m_szNote);
        Show(szMessage, MB_ICONINFORMATION);
        return;
    }
    lstrcpyA(szMessage, TextOf(EText::kNotCompletely));
    for (int i = 0; i < report.m_nItems; ++i)
        wsprintfA(szMessage + lstrlenA(szMessage), TextOf(EText::kStaysLine), report.m_szItems[i]);
    lstrcatA(szMessage, TextOf(EText::kRunAgain));
    Show(szMessage, MB_ICONWARNING);
}

// Runs in the copy: takes the work over from the first process, removes,
// reports, leaves its folder. 0 when everything went.
int FinishRemoval(const char* pszArguments)
{
    char szDir[MAX_PATH];
    char szImage[MAX_PATH];
    CHandle image;
    if (!TakeOver(pszArguments, szDir, szImage, &image))
        return 1;
    int nExit = 1;
    CHandle work(::CreateMutexA(nullptr, FALSE, kWorkMutexName));
    const DWORD dwWait = work.IsValid() ? ::WaitForSingleObject(work.m_h, 0) : WAIT_FAILED;
    if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED) {
        CRemovalReport report;
        RemoveInstallation(szDir, szImage, &report);
        if (report.m_bInstalled)
            ShowReport(report);
        else
            ShowNothingHere(szDir);
        nExit = report.IsComplete() ? 0 : 1;
        ::ReleaseMutex(work.m_h);
    } else {
        Show(TextOf(EText::kBusy), MB_ICONWARNING);
    }
    LeaveOwnFolder(image, szImage);
    return nExit;
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPSTR lpCmdLine, int /*nShowCmd*/)
{
    LoadDllsFromSystemFolderOnly();
    if (strncmp(lpCmdLine, kFinishSwitch, sizeof kFinishSwitch - 1) == 0)
        return FinishRemoval(lpCmdLine + sizeof kFinishSwitch - 1);

    char szSelf[MAX_PATH];
    char szDir[MAX_PATH];
    if (!GetOwnImagePath(szSelf) || !AnsiGetFolderPart(szDir, sizeof szDir, szSelf)) {
        ShowError(EText::kNoOwnFolder, ::GetLastError());
        return 1;
    }
    if (!HasProductIn(szDir, szSelf)) {
        ShowNothingHere(szDir);
        return 0;
    }
    char szQuestion[2 * MAX_PATH];
    wsprintfA(szQuestion, TextOf(EText::kQuestion), szDir);
    if (::MessageBoxA(nullptr, szQuestion, kDisplayName, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    const DWORD dwError = StartCopyFor(szSelf, szDir);
    if (dwError != ERROR_SUCCESS) {
        ShowError(EText::kCannotPrepare, dwError);
        return 1;
    }
    return 0;
}
