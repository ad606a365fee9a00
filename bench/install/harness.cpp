// Times whole installs under Wine and reads setup.exe's working set.
//   harness ROUNDS INSTALL_DIR TRIVIAL.exe SETUP.exe NSIS.exe
// Every round runs, in this order, the trivial program, setup.exe (driven
// through its dialog like a user who accepts the proposal) and the NSIS
// installer silently, each on a clean machine state: no install directory,
// no links, no records. One warm-up round comes first and is not counted.
// Prints one line per round, then "result NAME VALUE" lines (medians) for
// bench/run. Exit status 1 when a round did not install everything.
#include <windows.h>

#include <psapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "product/common/owners.h"
#include "product/common/product_names.h"

namespace {

// The setup program's temporary file in the install directory.
const char kStagingFileName[] = "qlx.tmp";
const int kIdcInstallDir = 1001;
const DWORD kStepTimeoutMs = 60000;

double g_msPerTick;

double NowMs()
{
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return double(t.QuadPart) * g_msPerTick;
}

std::string FolderPath(int csidl)
{
    char path[MAX_PATH];
    if (FAILED(::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::string();
    return path;
}

std::string RegString(const char* subkey, const char* name)
{
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, subkey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return std::string();
    char value[1024];
    DWORD size = sizeof(value) - 1, type = 0;
    if (::RegQueryValueExA(key.m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS
        || type != REG_SZ)
        return std::string();
    value[size] = 0;
    return value;
}

bool Exists(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct SMachine {
    std::string strDir, strDesktop, strPrograms;
};

// Takes away whatever an install left, so that the next one starts alike.
// Returns false when something stayed.
bool Clean(const SMachine& m)
{
    for (const char* name : kInstalledFiles)
        ::DeleteFileA((m.strDir + "\\" + name).c_str());
    ::DeleteFileA((m.strDir + "\\" + kStagingFileName).c_str());
    ::RemoveDirectoryA(m.strDir.c_str());
    ::DeleteFileA((m.strDesktop + "\\" + kLinkFileName).c_str());
    ::DeleteFileA((m.strPrograms + "\\" + kLinkFileName).c_str());
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAppPathsKey);
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    CRegKey key;
    const bool bKeysLeft = key.Open(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_READ) == ERROR_SUCCESS
        || key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_READ) == ERROR_SUCCESS;
    return !Exists(m.strDir) && !Exists(m.strDesktop + "\\" + kLinkFileName)
        && !Exists(m.strPrograms + "\\" + kLinkFileName) && !bKeysLeft;
}

// What a complete install leaves; empty when all of it is there.
std::string Missing(const SMachine& m)
{
    std::string missing;
    for (const char* name : kInstalledFiles)
        if (!Exists(m.strDir + "\\" + name))
            missing += std::string(" ") + name;
    if (Exists(m.strDir + "\\" + kStagingFileName))
        missing += " (staging file left)";
    if (!Exists(m.strDesktop + "\\" + kLinkFileName))
        missing += " desktop-link";
    if (!Exists(m.strPrograms + "\\" + kLinkFileName))
        missing += " programs-link";
    if (RegString(kAppPathsKey, nullptr) != m.strDir + "\\" + kMainProgram
        || RegString(kAppPathsKey, "Path") != m.strDir)
        missing += " app-paths-record";
    if (RegString(kUninstallKey, "DisplayName") != kProductName
        || RegString(kUninstallKey, "UninstallString") != "\"" + m.strDir + "\\" + kUninstaller + "\"")
        missing += " uninstall-record";
    return missing;
}

bool Start(std::string commandLine, PROCESS_INFORMATION& pi)
{
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    ::CloseHandle(pi.hThread);
    return true;
}

// Start to exit of a program that needs no input; -1 on failure.
double TimeRun(const std::string& commandLine, std::string& error)
{
    const double t0 = NowMs();
    PROCESS_INFORMATION pi;
    if (!Start(commandLine, pi)) {
        error = "cannot start " + commandLine;
        return -1;
    }
    CHandle process(pi.hProcess);
    if (::WaitForSingleObject(process.m_h, kStepTimeoutMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.m_h, 1);
        error = "timed out: " + commandLine;
        return -1;
    }
    const double t1 = NowMs();
    DWORD code = 1;
    ::GetExitCodeProcess(process.m_h, &code);
    if (code != 0) {
        error = "exit code " + std::to_string(code) + ": " + commandLine;
        return -1;
    }
    return t1 - t0;
}

struct SFind {
    DWORD dwPid;
    HWND hDialog;   // the setup dialog: it has the directory edit control
    HWND hMessage;  // any other dialog of the process: a message box
};

BOOL CALLBACK FindWindows(HWND hWnd, LPARAM lParam)
{
    SFind& find = *reinterpret_cast<SFind*>(lParam);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hWnd, &pid);
    char className[16];
    if (pid != find.dwPid || !::IsWindowVisible(hWnd) || !::GetClassNameA(hWnd, className, sizeof(className))
        || std::string(className) != "#32770")
        return TRUE;
    if (::GetDlgItem(hWnd, kIdcInstallDir))
        find.hDialog = hWnd;
    else
        find.hMessage = hWnd;
    return TRUE;
}

SFind FindDialogs(DWORD pid)
{
    SFind find = { pid, nullptr, nullptr };
    ::EnumWindows(FindWindows, reinterpret_cast<LPARAM>(&find));
    return find;
}

std::string WindowText(HWND hWnd)
{
    char text[256] = "";
    ::GetWindowTextA(hWnd, text, sizeof(text));
    return text;
}

// Returns once the dialog's thread has handled everything sent before.
bool WaitIdle(HWND hWnd)
{
    DWORD_PTR result;
    return ::SendMessageTimeoutA(hWnd, WM_NULL, 0, 0, SMTO_NORMAL, kStepTimeoutMs, &result) != 0;
}

struct SSetupRun {
    double msDialog;     // start to the dialog answering messages
    double msInstalled;  // start to the end of the OK click's work
    double msClosed;     // start to the dialog's window being gone
    double msExit;       // start to the end of the process
    SIZE_T nIdleWorkingSet, nPeakWorkingSet;
};

bool RunSetup(const std::string& setup, const std::string& dir, SSetupRun& run, std::string& error)
{
    const double t0 = NowMs();
    PROCESS_INFORMATION pi;
    if (!Start("\"" + setup + "\"", pi)) {
        error = "cannot start " + setup;
        return false;
    }
    CHandle process(pi.hProcess);
    struct CKillOnError {
        HANDLE h;
        bool bArmed;
        ~CKillOnError()
        {
            if (bArmed)
                ::TerminateProcess(h, 1);
        }
    } kill = { process.m_h, true };

    SFind find = {};
    while (!(find = FindDialogs(pi.dwProcessId)).hDialog) {
        if (find.hMessage) {
            error = "message box at start: " + WindowText(::GetDlgItem(find.hMessage, 0xFFFF));
            return false;
        }
        if (::WaitForSingleObject(process.m_h, 1) == WAIT_OBJECT_0) {
            error = "setup.exe ended without showing its dialog (is DISPLAY set?)";
            return false;
        }
        if (NowMs() - t0 > kStepTimeoutMs) {
            error = "no dialog";
            return false;
        }
    }
    const HWND hDialog = find.hDialog;
    if (!WaitIdle(hDialog)) {
        error = "dialog does not answer";
        return false;
    }
    run.msDialog = NowMs() - t0;
    char proposed[MAX_PATH] = "";
    DWORD_PTR nCopied = 0;
    ::SendMessageTimeoutA(::GetDlgItem(hDialog, kIdcInstallDir), WM_GETTEXT, sizeof(proposed),
        reinterpret_cast<LPARAM>(proposed), SMTO_NORMAL, kStepTimeoutMs, &nCopied);
    if (dir != proposed) {
        error = std::string("setup.exe proposes \"") + proposed + "\", not \"" + dir + "\"";
        return false;
    }
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!::GetProcessMemoryInfo(process.m_h, &counters, sizeof(counters))) {
        error = "GetProcessMemoryInfo failed";
        return false;
    }
    run.nIdleWorkingSet = counters.WorkingSetSize;

    const double tOk = NowMs();
    ::PostMessageA(
        hDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(hDialog, IDOK)));
    const HWND hClose = ::GetDlgItem(hDialog, IDCANCEL);
    while (WindowText(hClose) != "Close") {
        find = FindDialogs(pi.dwProcessId);
        if (find.hMessage) {
            error = "message box: " + WindowText(::GetDlgItem(find.hMessage, 0xFFFF));
            return false;
        }
        if (NowMs() - tOk > kStepTimeoutMs) {
            error = "never finished";
            return false;
        }
        ::Sleep(1);
    }
    // The links and records are written after the caption changes, within
    // the same click.
    if (!WaitIdle(hDialog)) {
        error = "dialog does not answer after the install";
        return false;
    }
    run.msInstalled = NowMs() - t0;
    if (!::GetProcessMemoryInfo(process.m_h, &counters, sizeof(counters))) {
        error = "GetProcessMemoryInfo failed";
        return false;
    }
    run.nPeakWorkingSet = counters.PeakWorkingSetSize;

    ::PostMessageA(hDialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(hClose));
    while (::IsWindow(hDialog)) {
        if (NowMs() - t0 > 3 * kStepTimeoutMs) {
            error = "dialog does not close";
            return false;
        }
        ::Sleep(1);
    }
    run.msClosed = NowMs() - t0;
    if (::WaitForSingleObject(process.m_h, kStepTimeoutMs) != WAIT_OBJECT_0) {
        error = "setup.exe does not end after Close";
        return false;
    }
    run.msExit = NowMs() - t0;
    kill.bArmed = false;
    return true;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: harness ROUNDS INSTALL_DIR TRIVIAL.exe SETUP.exe NSIS.exe\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    SMachine machine;
    machine.strDir = argv[2];
    const std::string trivial = std::string("\"") + argv[3] + "\"";
    const std::string setup = argv[4];
    const std::string nsis = std::string("\"") + argv[5] + "\" /S /D=" + machine.strDir;

    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    g_msPerTick = 1000.0 / double(frequency.QuadPart);
    // Asking for the folders also writes them into the Shell Folders key,
    // where setup.exe reads them.
    machine.strDesktop = FolderPath(CSIDL_DESKTOPDIRECTORY);
    machine.strPrograms = FolderPath(CSIDL_PROGRAMS);
    if (machine.strDesktop.empty() || machine.strPrograms.empty()) {
        std::fprintf(stderr, "harness: no Desktop or Programs folder\n");
        return 1;
    }

    std::vector<double> trivialMs, setupDialogMs, setupClickMs, setupInstalledMs, setupClosedMs, setupExitMs, nsisMs,
        idle, peak, growth;
    bool bComplete = true;
    for (int round = 0; round <= rounds; ++round) {
        std::string error;
        if (!Clean(machine)) {
            std::fprintf(stderr, "harness: cannot clean up the install\n");
            return 1;
        }
        const double msTrivial = TimeRun(trivial, error);

        SSetupRun run = {};
        const bool bSetup = msTrivial >= 0 && RunSetup(setup, machine.strDir, run, error);
        const std::string setupMissing = bSetup ? Missing(machine) : std::string();
        if (!Clean(machine)) {
            std::fprintf(stderr, "harness: cannot clean up after setup.exe\n");
            return 1;
        }
        const double msNsis = bSetup ? TimeRun(nsis, error) : -1;
        const std::string nsisMissing = msNsis >= 0 ? Missing(machine) : std::string();

        if (!error.empty() || !setupMissing.empty() || !nsisMissing.empty()) {
            std::printf("round %d failed: %s%s%s%s%s\n", round, error.c_str(),
                setupMissing.empty() ? "" : " setup.exe did not install:", setupMissing.c_str(),
                nsisMissing.empty() ? "" : " NSIS did not install:", nsisMissing.c_str());
            bComplete = false;
            continue;
        }
        std::printf(
            "round %d%s: trivial %.1f ms, setup.exe dialog %.1f / installed %.1f / closed %.1f / ended %.1f ms, "
            "NSIS %.1f ms; setup.exe working set idle %lu, peak %lu\n",
            round, round == 0 ? " (warm-up)" : "", msTrivial, run.msDialog, run.msInstalled, run.msClosed, run.msExit,
            msNsis, static_cast<unsigned long>(run.nIdleWorkingSet), static_cast<unsigned long>(run.nPeakWorkingSet));
        std::fflush(stdout);
        if (round == 0)
            continue;
        trivialMs.push_back(msTrivial);
        setupDialogMs.push_back(run.msDialog);
        setupClickMs.push_back(run.msInstalled - run.msDialog);
        setupInstalledMs.push_back(run.msInstalled);
        setupClosedMs.push_back(run.msClosed);
        setupExitMs.push_back(run.msExit);
        nsisMs.push_back(msNsis);
        idle.push_back(double(run.nIdleWorkingSet));
        peak.push_back(double(run.nPeakWorkingSet));
        growth.push_back(double(run.nPeakWorkingSet) - double(run.nIdleWorkingSet));
    }
    Clean(machine);
    if (!bComplete || trivialMs.empty())
        return 1;
    std::printf("result rounds %u\n", static_cast<unsigned>(trivialMs.size()));
    std::printf("result trivial_ms %.1f\n", Median(trivialMs));
    std::printf("result setup_dialog_ms %.1f\n", Median(setupDialogMs));
    std::printf("result setup_click_ms %.1f\n", Median(setupClickMs));
    std::printf("result setup_installed_ms %.1f\n", Median(setupInstalledMs));
    std::printf("result setup_closed_ms %.1f\n", Median(setupClosedMs));
    std::printf("result setup_exit_ms %.1f\n", Median(setupExitMs));
    std::printf("result nsis_ms %.1f\n", Median(nsisMs));
    std::printf("result idle_ws %.0f\n", Median(idle));
    std::printf("result peak_ws %.0f\n", Median(peak));
    std::printf("result growth_max %.0f\n", *std::max_element(growth.begin(), growth.end()));
    return 0;
}
