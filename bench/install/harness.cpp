// Times whole installs under Wine and reads the installers' working sets.
//   harness ROUNDS TRIVIAL.exe BARE.exe SETUP.exe NSIS-PAGES.exe NSIS-SILENT.exe
// Every round runs the trivial program, then the bare program (setup.exe's
// calls in plain Win32, the limit) and setup.exe, in turn first, then the
// NSIS installer with a directory page, all three driven like a user who
// accepts the proposed directory, then the NSIS installer silently, each on
// a clean machine state: no install directory, no links, no records. One
// warm-up round comes first and is not counted. Prints one line per round,
// then "result NAME VALUE" lines for bench/run: medians; memory: the
// largest of a round; a ratio to the limit: the median of the rounds'
// ratios, each taken within its round. Exit status 1 when a round did not
// install everything.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "identity/records.h"
#include "scenario.h"

namespace {

const DWORD kStepTimeoutMs = 60000;
// Timed steps are polled every millisecond: the tests' 20 ms would add up
// to 20 ms to each.
const DWORD kPollMs = 1;
// The directory edit control of the NSIS directory page.
const int kIdcNsisDir = 1019;

double g_msPerTick;

double NowMs()
{
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return double(t.QuadPart) * g_msPerTick;
}

// Returns once the window's thread has handled everything sent before.
bool WaitIdle(HWND hWnd)
{
    DWORD_PTR result;
    return ::SendMessageTimeoutA(hWnd, WM_NULL, 0, 0, SMTO_NORMAL, kStepTimeoutMs, &result) != 0;
}

// The working set of a process started here. Counters cannot be read once
// it has ended, so an install that ends by itself is sampled while it runs;
// the peak only grows, and the last sample holds it.
class CWorkingSet {
public:
    explicit CWorkingSet(const support::Process& process)
        : m_process(process)
    {
    }
    bool Sample()
    {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof(counters);
        if (!m_process.handle() || !::GetProcessMemoryInfo(m_process.handle(), &counters, sizeof(counters)))
            return false;
        m_nCurrent = counters.WorkingSetSize;
        m_nPeak = std::max(m_nPeak, SIZE_T(counters.PeakWorkingSetSize));
        return true;
    }

    SIZE_T m_nCurrent = 0, m_nPeak = 0;

private:
    const support::Process& m_process;
};

// Takes away whatever an install left, so that the next one starts alike.
// Returns false when something stayed.
bool Clean(const e2e::PrefixState& prefix)
{
    support::RemoveTree(e2e::kDefaultDir);
    ::DeleteFileA(prefix.DesktopLink().c_str());
    ::DeleteFileA(prefix.ProgramsLink().c_str());
    support::DeleteKeyTree(HKEY_LOCAL_MACHINE, kAppPathsKey);
    support::DeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    return !support::DirExists(e2e::kDefaultDir) && !support::FileExists(prefix.DesktopLink())
        && !support::FileExists(prefix.ProgramsLink()) && !support::KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey)
        && !support::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey);
}

std::string RegString(const char* key, const char* name)
{
    const auto value = support::ReadValue(HKEY_LOCAL_MACHINE, key, name);
    return value && value->type == REG_SZ ? value->Text() : std::string();
}

// What a complete install leaves; empty when all of it is there. With
// bStamped the files carry the fixed time; NSIS keeps their own.
std::string Missing(const e2e::PrefixState& prefix, bool bStamped)
{
    const std::string dir = e2e::kDefaultDir;
    const FILETIME fixed = e2e::FixedInstallTime();
    std::string missing;
    for (const char* name : kInstalledFiles) {
        const auto written = support::WriteTime(support::JoinPath(dir, name));
        if (!written)
            missing += std::string(" ") + name;
        else if (bStamped && ::CompareFileTime(&*written, &fixed) != 0)
            missing += std::string(" ") + name + "'s-time";
    }
    if (support::FileExists(support::JoinPath(dir, kStagingFileName)))
        missing += " (staging file left)";
    if (!support::FileExists(prefix.DesktopLink()))
        missing += " desktop-link";
    if (!support::FileExists(prefix.ProgramsLink()))
        missing += " programs-link";
    if (RegString(kAppPathsKey, kProgramPathValue) != support::JoinPath(dir, kMainProgram)
        || RegString(kAppPathsKey, kInstallDirValue) != dir)
        missing += " app-paths-record";
    if (RegString(kUninstallKey, kDisplayNameValue) != kDisplayName
        || RegString(kUninstallKey, kUninstallCommandValue) != UninstallCommand(support::JoinPath(dir, kUninstaller)))
        missing += " uninstall-record";
    return missing;
}

// A visible message box of the process other than the window given, whose
// own statics may make it look like one.
std::optional<support::MessageBoxInfo> MessageBoxBeside(DWORD pid, HWND hMain)
{
    for (HWND h : support::TopLevelWindows(pid))
        if (h != hMain && ::IsWindowVisible(h))
            if (auto box = support::ReadMessageBox(h))
                return box;
    return std::nullopt;
}

// Start to exit of a command line that needs no input; -1 on failure.
double TimeRun(const std::string& commandLine, std::string& error)
{
    support::Process process;
    const double t0 = NowMs();
    if (!process.Run(commandLine, "")) {
        error = "cannot start " + commandLine;
        return -1;
    }
    if (!process.WaitExit(kStepTimeoutMs)) {
        error = "timed out: " + commandLine;
        return -1;
    }
    const double t1 = NowMs();
    if (process.ExitCode() != 0) {
        error = "exit code " + std::to_string(process.ExitCode()) + ": " + commandLine;
        return -1;
    }
    return t1 - t0;
}

// One interactive install, in milliseconds from the start, and the working
// set over the idle first page.
struct SRun {
    double msDialog;     // the first page answering messages
    double msInstalled;  // the install's work done (setup.exe: the OK click's)
    double msClosed;     // the window gone
    double msExit;       // the process ended
    SIZE_T nIdleWorkingSet, nPeakWorkingSet;
    double Growth() const { return double(nPeakWorkingSet) - double(nIdleWorkingSet); }
};

// setup.exe, or the bare program with its dialog, as a user drives it:
// waits for its dialog, checks the proposed directory, presses OK, waits for
// the finished state and presses Close.
bool RunSetup(const std::string& setup, SRun& run, std::string& error)
{
    const std::string who = setup.substr(setup.find_last_of('\\') + 1);
    support::Process process;
    const double t0 = NowMs();
    if (!process.Start(setup, "")) {
        error = "cannot start " + setup;
        return false;
    }
    CWorkingSet workingSet(process);
    e2e::SetupDialog dialog;
    std::optional<support::MessageBoxInfo> box;
    support::WaitUntil(
        [&] {
            if ((box = process.CurrentMessageBox()) || !process.Running())
                return true;
            dialog.hwnd = process.FindDialog(true);
            return dialog.hwnd != nullptr;
        },
        kStepTimeoutMs, kPollMs);
    if (box) {
        error = "message box at start: " + box->text;
        return false;
    }
    if (!dialog.hwnd) {
        error = process.Running() ? who + ": no dialog" : who + " ended without showing its dialog (is DISPLAY set?)";
        return false;
    }
    if (!WaitIdle(dialog.hwnd)) {
        error = who + ": dialog does not answer";
        return false;
    }
    run.msDialog = NowMs() - t0;
    const std::string proposed = support::TextOf(dialog.Edit());
    if (proposed != e2e::kDefaultDir) {
        error = who + " proposes \"" + proposed + "\", not \"" + e2e::kDefaultDir + "\"";
        return false;
    }
    if (!workingSet.Sample()) {
        error = "cannot read " + who + "'s working set";
        return false;
    }
    run.nIdleWorkingSet = workingSet.m_nCurrent;

    support::Click(dialog.Ok());
    const bool bFinished = support::WaitUntil(
        [&] {
            workingSet.Sample();
            return (box = process.CurrentMessageBox()) || dialog.Finished() || !process.Running();
        },
        kStepTimeoutMs, kPollMs);
    if (box) {
        error = who + ": message box: " + box->text;
        return false;
    }
    // The links and records are written after the finished state is shown,
    // within the same click.
    if (!bFinished || !process.Running() || !WaitIdle(dialog.hwnd)) {
        error = who + (process.Running() ? ": never finished" : ": ended before finishing");
        return false;
    }
    run.msInstalled = NowMs() - t0;
    workingSet.Sample();
    run.nPeakWorkingSet = workingSet.m_nPeak;

    support::Click(dialog.Cancel());
    if (!support::WaitUntil([&] { return !::IsWindow(dialog.hwnd); }, kStepTimeoutMs, kPollMs)) {
        error = who + ": dialog does not close";
        return false;
    }
    run.msClosed = NowMs() - t0;
    if (!process.WaitExit(kStepTimeoutMs)) {
        error = who + " does not end after Close";
        return false;
    }
    run.msExit = NowMs() - t0;
    return true;
}

// The NSIS installer with a directory page, driven the same way: waits for
// the page, checks the proposed directory, presses Install, and waits for
// the install page to close itself and the process to end.
bool RunNsisPages(const std::string& nsis, SRun& run, std::string& error)
{
    support::Process process;
    const double t0 = NowMs();
    if (!process.Start(nsis, "")) {
        error = "cannot start " + nsis;
        return false;
    }
    CWorkingSet workingSet(process);
    HWND hMain = nullptr, hDir = nullptr;
    // The page is a dialog of its own inside the installer's window.
    support::WaitUntil(
        [&] {
            for (HWND h : support::TopLevelWindows(process.pid())) {
                const HWND hPage = ::FindWindowExA(h, nullptr, "#32770", nullptr);
                if (::IsWindowVisible(h) && hPage && (hDir = ::GetDlgItem(hPage, kIdcNsisDir))) {
                    hMain = h;
                    return true;
                }
            }
            return !process.Running();
        },
        kStepTimeoutMs, kPollMs);
    if (!hMain) {
        error = process.Running() ? "no directory page" : "NSIS ended without showing its directory page";
        return false;
    }
    if (!WaitIdle(hMain)) {
        error = "the directory page does not answer";
        return false;
    }
    run.msDialog = NowMs() - t0;
    const std::string proposed = support::TextOf(hDir);
    if (proposed != e2e::kDefaultDir) {
        error = "NSIS proposes \"" + proposed + "\", not \"" + e2e::kDefaultDir + "\"";
        return false;
    }
    const HWND hInstall = ::GetDlgItem(hMain, IDOK);
    if (support::TextOf(hInstall) != "&Install") {
        error = "NSIS's button is \"" + support::TextOf(hInstall) + "\", not Install";
        return false;
    }
    if (!workingSet.Sample()) {
        error = "cannot read NSIS's working set";
        return false;
    }
    run.nIdleWorkingSet = workingSet.m_nCurrent;

    support::Click(hInstall);
    std::optional<support::MessageBoxInfo> box;
    double msClosed = -1;
    const bool bEnded = support::WaitUntil(
        [&] {
            workingSet.Sample();
            if (msClosed < 0 && !::IsWindow(hMain))
                msClosed = NowMs() - t0;
            return (box = MessageBoxBeside(process.pid(), hMain)) || !process.Running();
        },
        kStepTimeoutMs, kPollMs);
    if (box) {
        error = "NSIS message box: " + box->text;
        return false;
    }
    if (!bEnded) {
        error = "NSIS never ended";
        return false;
    }
    run.msExit = NowMs() - t0;
    run.msInstalled = run.msClosed = msClosed < 0 ? run.msExit : msClosed;
    run.nPeakWorkingSet = workingSet.m_nPeak;
    if (process.ExitCode() != 0) {
        error = "NSIS exit code " + std::to_string(process.ExitCode());
        return false;
    }
    return true;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Largest(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: harness ROUNDS TRIVIAL.exe BARE.exe SETUP.exe NSIS-PAGES.exe NSIS-SILENT.exe\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const std::string trivial = std::string("\"") + argv[2] + "\"";
    const std::string bare = argv[3];
    const std::string setup = argv[4];
    const std::string nsisPages = argv[5];
    const std::string nsisSilent = std::string("\"") + argv[6] + "\" /S /D=" + e2e::kDefaultDir;

    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    g_msPerTick = 1000.0 / double(frequency.QuadPart);
    // Also writes the Desktop and Programs folders into the Shell Folders
    // key, where setup.exe reads them.
    e2e::PrefixState prefix;
    prefix.Begin();
    if (prefix.desktop.empty() || prefix.programs.empty()) {
        std::fprintf(stderr, "harness: no Desktop or Programs folder\n");
        return 1;
    }

    // Each series by its result name: medians, and the largest for memory.
    std::map<std::string, std::vector<double>> medians, largest;
    bool bComplete = true;
    for (int round = 0; round <= rounds; ++round) {
        std::string error, missing;
        // Each install that ran is checked, then cleaned away before the next.
        auto check = [&](bool bRan, const char* who, bool bStamped) {
            const std::string left = bRan ? Missing(prefix, bStamped) : std::string();
            if (!left.empty())
                missing += std::string(" ") + who + " did not install:" + left;
            if (Clean(prefix))
                return true;
            std::fprintf(stderr, "harness: cannot clean up after %s\n", who);
            return false;
        };
        if (!Clean(prefix)) {
            std::fprintf(stderr, "harness: cannot clean up the install\n");
            return 1;
        }
        const double msTrivial = TimeRun(trivial, error);
        SRun limit = {}, ours = {}, peer = {};
        bool bLimit = false, bOurs = false;
        // In turn first, so that neither always runs after the other.
        for (int k = 0; k < 2 && msTrivial >= 0 && error.empty(); ++k) {
            if ((k == 0) == (round % 2 == 0)) {
                bLimit = RunSetup(bare, limit, error);
                if (!check(bLimit, "bare.exe", true))
                    return 1;
            } else {
                bOurs = RunSetup(setup, ours, error);
                if (!check(bOurs, "setup.exe", true))
                    return 1;
            }
        }
        const bool bPeer = bLimit && bOurs && RunNsisPages(nsisPages, peer, error);
        if (!check(bPeer, "NSIS", false))
            return 1;
        const double msSilent = bPeer ? TimeRun(nsisSilent, error) : -1;
        if (!check(msSilent >= 0, "NSIS /S", false))
            return 1;

        if (!error.empty() || !missing.empty()) {
            std::printf("round %d failed: %s%s\n", round, error.c_str(), missing.c_str());
            bComplete = false;
            continue;
        }
        std::printf("round %d%s: trivial %.1f ms; bare.exe dialog %.1f / installed %.1f / closed %.1f / ended %.1f "
                    "ms, working set idle %lu, peak %lu; setup.exe dialog %.1f / installed %.1f / closed %.1f / "
                    "ended %.1f ms, working set idle %lu, peak %lu; NSIS page %.1f / closed %.1f / ended %.1f ms, "
                    "working set idle %lu, peak %lu; NSIS /S %.1f ms\n",
            round, round == 0 ? " (warm-up)" : "", msTrivial, limit.msDialog, limit.msInstalled, limit.msClosed,
            limit.msExit, static_cast<unsigned long>(limit.nIdleWorkingSet),
            static_cast<unsigned long>(limit.nPeakWorkingSet), ours.msDialog, ours.msInstalled, ours.msClosed,
            ours.msExit, static_cast<unsigned long>(ours.nIdleWorkingSet),
            static_cast<unsigned long>(ours.nPeakWorkingSet), peer.msDialog, peer.msClosed, peer.msExit,
            static_cast<unsigned long>(peer.nIdleWorkingSet), static_cast<unsigned long>(peer.nPeakWorkingSet),
            msSilent);
        std::fflush(stdout);
        if (round == 0)
            continue;
        // NSIS is done with the install when its window closes by itself.
        const double limitClick = limit.msInstalled - limit.msDialog;
        const double oursClick = ours.msInstalled - ours.msDialog;
        const double peerClick = peer.msClosed - peer.msDialog;
        medians["trivial_ms"].push_back(msTrivial);
        medians["bare_dialog_ms"].push_back(limit.msDialog);
        medians["bare_click_ms"].push_back(limitClick);
        medians["bare_exit_ms"].push_back(limit.msExit);
        medians["setup_dialog_ms"].push_back(ours.msDialog);
        medians["setup_click_ms"].push_back(oursClick);
        medians["setup_installed_ms"].push_back(ours.msInstalled);
        medians["setup_closed_ms"].push_back(ours.msClosed);
        medians["setup_exit_ms"].push_back(ours.msExit);
        medians["nsis_dialog_ms"].push_back(peer.msDialog);
        medians["nsis_install_ms"].push_back(peerClick);
        medians["nsis_exit_ms"].push_back(peer.msExit);
        medians["nsis_silent_ms"].push_back(msSilent);
        medians["setup_idle_ws"].push_back(double(ours.nIdleWorkingSet));
        medians["nsis_idle_ws"].push_back(double(peer.nIdleWorkingSet));
        medians["setup_dialog_ratio"].push_back(ours.msDialog / limit.msDialog);
        medians["setup_click_ratio"].push_back(oursClick / limitClick);
        medians["setup_exit_ratio"].push_back(ours.msExit / limit.msExit);
        medians["nsis_dialog_ratio"].push_back(peer.msDialog / limit.msDialog);
        medians["nsis_click_ratio"].push_back(peerClick / limitClick);
        medians["nsis_exit_ratio"].push_back(peer.msExit / limit.msExit);
        largest["setup_growth_max"].push_back(ours.Growth());
        largest["nsis_growth_max"].push_back(peer.Growth());
        largest["bare_peak_ws"].push_back(double(limit.nPeakWorkingSet));
        largest["setup_peak_ws"].push_back(double(ours.nPeakWorkingSet));
        largest["nsis_peak_ws"].push_back(double(peer.nPeakWorkingSet));
    }
    Clean(prefix);
    prefix.End();
    if (!bComplete || medians.empty())
        return 1;
    std::printf("result rounds %u\n", static_cast<unsigned>(medians["trivial_ms"].size()));
    for (const auto& [name, values] : medians) {
        const bool bRatio = name.find("_ratio") != std::string::npos;
        const bool bBytes = name.find("_ws") != std::string::npos;
        std::printf(bRatio ? "result %s %.3f\n"
                : bBytes   ? "result %s %.0f\n"
                           : "result %s %.1f\n",
            name.c_str(), Median(values));
    }
    for (const auto& [name, values] : largest)
        std::printf("result %s %.0f\n", name.c_str(), Largest(values));
    const double barePeak = Largest(largest["bare_peak_ws"]);
    std::printf("result setup_peak_ratio %.3f\n", Largest(largest["setup_peak_ws"]) / barePeak);
    std::printf("result nsis_peak_ratio %.3f\n", Largest(largest["nsis_peak_ws"]) / barePeak);
    return 0;
}
