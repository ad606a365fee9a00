// Times whole installs under Wine and reads the installers' working sets.
//   harness ROUNDS TRIVIAL.exe SET...
// where each SET is eight words, a program "-" when it is not run:
//   NAME FILES-DIR BARE.exe SETUP.exe NSIS-PAGES.exe NSIS-SILENT.exe PHYSICAL.exe PAYLOAD
// FILES-DIR holds the files the payload and the NSIS installers carry. Every
// round runs each program once, in an order that moves on by one program
// from round to round, so that none always runs after another: the trivial
// program, and for each set the bare program (setup.exe's calls in plain
// Win32, the limit), setup.exe and the NSIS installer with a directory page,
// all three driven like a user who accepts the proposed directory, the NSIS
// installer run silently and the physical program (the install's work in
// one process). Each install starts on a clean machine state (no install
// directory, no links, no records) and is proven afterwards, outside the
// timed span: the installed bytes, the files' times, the links' target and
// description, no file left beside them, the records. One warm-up round
// comes first and is not counted. Prints one line per round, then
// "result SET.NAME VALUE" lines for bench/run: medians of the rounds'
// values, a ratio to the limit being the median of the rounds' ratios, each
// taken within its round. Exit status 1 when a round did not install
// everything.
#include <windows.h>

#include <objbase.h>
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
#include "support/links.h"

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
    explicit CWorkingSet(const support::CProcess& process)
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
    const support::CProcess& m_process;
};

// A visible message box of the process other than the window given, whose
// own statics may make it look like one.
std::optional<support::CMessageBoxInfo> MessageBoxBeside(DWORD pid, HWND hMain)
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
    support::CProcess process;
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
    double msClick;      // OK or Install pressed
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
    support::CProcess process;
    const double t0 = NowMs();
    if (!process.Start(setup, "")) {
        error = "cannot start " + setup;
        return false;
    }
    CWorkingSet workingSet(process);
    e2e::CSetupDialog dialog;
    std::optional<support::CMessageBoxInfo> box;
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

    run.msClick = NowMs() - t0;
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
    support::CProcess process;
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

    run.msClick = NowMs() - t0;
    support::Click(hInstall);
    std::optional<support::CMessageBoxInfo> box;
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

// One payload's programs, and the files it installs.
struct SSet {
    std::string name, bare, setup, nsisPages, nsisSilent, physical, payload;
    std::vector<std::vector<BYTE>> files;  // by kInstalledFiles
};

// Takes away whatever an install left, so that the next one starts alike.
// Returns false when something stayed.
bool Clean(const e2e::CPrefixState& prefix)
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

// What a link folder holds besides the link.
std::vector<std::string> Beside(const std::string& folder)
{
    std::vector<std::string> names = support::ListDir(folder);
    names.erase(std::remove_if(names.begin(), names.end(),
                    [](const std::string& name) { return ::lstrcmpiA(name.c_str(), kLinkName) == 0; }),
        names.end());
    std::sort(names.begin(), names.end());
    return names;
}

// What a complete install of set would leave and this one did not; empty
// when all of it is there. With bStamped the files carry the fixed time;
// NSIS keeps their own. besideDesktop and besidePrograms: what the link
// folders held before.
std::string Missing(const e2e::CPrefixState& prefix, const SSet& set, bool bStamped,
    const std::vector<std::string>& besideDesktop, const std::vector<std::string>& besidePrograms)
{
    const std::string dir = e2e::kDefaultDir;
    const FILETIME fixed = e2e::FixedInstallTime();
    std::string missing;
    for (int i = 0; i < kInstalledFileCount; ++i) {
        const std::string path = support::JoinPath(dir, kInstalledFiles[i]);
        const auto bytes = support::ReadBytes(path);
        const auto written = support::WriteTime(path);
        if (!bytes || !written)
            missing += std::string(" ") + kInstalledFiles[i];
        else if (*bytes != set.files[i])
            missing += std::string(" ") + kInstalledFiles[i] + "'s-bytes";
        else if (bStamped && ::CompareFileTime(&*written, &fixed) != 0)
            missing += std::string(" ") + kInstalledFiles[i] + "'s-time";
    }
    if (support::ListDir(dir).size() != kInstalledFileCount)
        missing += " (other files left in the directory)";
    const std::string target = support::JoinPath(dir, kMainProgram);
    const struct {
        const char* pszWho;
        const std::string& folder;
        const std::vector<std::string>& beside;
    } links[]
        = { { "desktop-link", prefix.desktop, besideDesktop }, { "programs-link", prefix.programs, besidePrograms } };
    for (const auto& link : links) {
        const auto info = support::ReadLink(support::JoinPath(link.folder, kLinkName));
        if (!info)
            missing += std::string(" ") + link.pszWho;
        else if (::lstrcmpiA(info->target.c_str(), target.c_str()) != 0 || info->description != QLX_LINK_DESCRIPTION)
            missing += std::string(" ") + link.pszWho + "'s-target-or-description";
        if (Beside(link.folder) != link.beside)
            missing += std::string(" ") + link.pszWho + "'s-folder-litter";
    }
    if (RegString(kAppPathsKey, kProgramPathValue) != target || RegString(kAppPathsKey, kInstallDirValue) != dir)
        missing += " app-paths-record";
    if (RegString(kUninstallKey, kDisplayNameValue) != kDisplayName
        || RegString(kUninstallKey, kUninstallCommandValue) != UninstallCommand(support::JoinPath(dir, kUninstaller)))
        missing += " uninstall-record";
    return missing;
}

// The physical program: the install's work, timed inside its process.
bool RunPhysical(const SSet& set, const std::string& result, double* pms, double* pmsLz, std::string& error)
{
    ::DeleteFileA(result.c_str());
    const std::string command
        = "\"" + set.physical + "\" \"" + set.payload + "\" \"" + e2e::kDefaultDir + "\" \"" + result + "\"";
    if (TimeRun(command, error) < 0)
        return false;
    const auto text = support::ReadText(result);
    if (!text || std::sscanf(text->c_str(), "%lf %lf", pms, pmsLz) != 2) {
        error = "no result from " + command;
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

enum EProgram { kTrivial, kBare, kSetup, kNsisPages, kNsisSilent, kPhysical };

struct SStep {
    EProgram program;
    size_t nSet;
};

// What one round measured of one set's programs.
struct SRound {
    SRun bare = {}, setup = {}, nsis = {};
    double msSilent = -1, msPhysical = -1, msPhysicalLz = -1;
};

}  // namespace

int main(int argc, char** argv)
{
    const int kSetWords = 8;
    if (argc < 3 + kSetWords || (argc - 3) % kSetWords != 0) {
        std::fprintf(stderr,
            "usage: harness ROUNDS TRIVIAL.exe [NAME FILES-DIR BARE.exe SETUP.exe NSIS-PAGES.exe NSIS-SILENT.exe "
            "PHYSICAL.exe PAYLOAD]...\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const std::string trivial = std::string("\"") + argv[2] + "\"";
    auto given = [](const char* psz) { return std::string(psz) == "-" ? std::string() : std::string(psz); };
    std::vector<SSet> sets;
    std::vector<SStep> steps = { { kTrivial, 0 } };
    for (int i = 3; i < argc; i += kSetWords) {
        SSet set;
        set.name = argv[i];
        set.bare = given(argv[i + 2]);
        set.setup = given(argv[i + 3]);
        set.nsisPages = given(argv[i + 4]);
        set.nsisSilent = given(argv[i + 5]);
        set.physical = given(argv[i + 6]);
        set.payload = argv[i + 7];
        for (const char* pszName : kInstalledFiles) {
            const auto bytes = support::ReadBytes(support::JoinPath(argv[i + 1], pszName));
            if (!bytes) {
                std::fprintf(stderr, "harness: cannot read %s in %s\n", pszName, argv[i + 1]);
                return 1;
            }
            set.files.push_back(*bytes);
        }
        const struct {
            EProgram program;
            const std::string& exe;
        } programs[] = { { kBare, set.bare }, { kSetup, set.setup }, { kNsisPages, set.nsisPages },
            { kNsisSilent, set.nsisSilent }, { kPhysical, set.physical } };
        for (const auto& p : programs)
            if (!p.exe.empty())
                steps.push_back({ p.program, sets.size() });
        sets.push_back(set);
    }

    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    g_msPerTick = 1000.0 / double(frequency.QuadPart);
    // For the link reader.
    ::CoInitialize(nullptr);
    // Also writes the Desktop and Programs folders into the Shell Folders
    // key, where setup.exe reads them.
    e2e::CPrefixState prefix;
    prefix.Begin();
    if (prefix.desktop.empty() || prefix.programs.empty()) {
        std::fprintf(stderr, "harness: no Desktop or Programs folder\n");
        return 1;
    }
    char szTemp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, szTemp);
    const std::string physicalResult = support::JoinPath(szTemp, "qlx-bench-physical.txt");

    // Each series by its result name.
    std::map<std::string, std::vector<double>> series;
    bool bComplete = true;
    for (int round = 0; round <= rounds; ++round) {
        if (!Clean(prefix)) {
            std::fprintf(stderr, "harness: cannot clean up the install\n");
            return 1;
        }
        const std::vector<std::string> besideDesktop = Beside(prefix.desktop);
        const std::vector<std::string> besidePrograms = Beside(prefix.programs);
        std::string error, missing, order;
        double msTrivial = -1;
        std::vector<SRound> measured(sets.size());
        for (size_t k = 0; k < steps.size() && error.empty(); ++k) {
            const SStep& step = steps[(k + size_t(round)) % steps.size()];
            const SSet& set = sets[step.nSet];
            SRound& r = measured[step.nSet];
            bool bRan = false, bStamped = true;
            const char* pszWho = "trivial";
            switch (step.program) {
            case kTrivial:
                msTrivial = TimeRun(trivial, error);
                break;
            case kBare:
                pszWho = "bare";
                bRan = RunSetup(set.bare, r.bare, error);
                break;
            case kSetup:
                pszWho = "setup";
                bRan = RunSetup(set.setup, r.setup, error);
                break;
            case kNsisPages:
                pszWho = "NSIS";
                bStamped = false;
                bRan = RunNsisPages(set.nsisPages, r.nsis, error);
                break;
            case kNsisSilent:
                pszWho = "NSIS/S";
                bStamped = false;
                r.msSilent = TimeRun("\"" + set.nsisSilent + "\" /S /D=" + e2e::kDefaultDir, error);
                bRan = r.msSilent >= 0;
                break;
            case kPhysical:
                pszWho = "physical";
                bRan = RunPhysical(set, physicalResult, &r.msPhysical, &r.msPhysicalLz, error);
                break;
            }
            order += std::string(k ? " " : "") + pszWho
                + (sets.size() > 1 && step.program != kTrivial ? "/" + set.name : "");
            if (step.program == kTrivial)
                continue;
            // Each install that ran is proven, then cleaned away before the next.
            const std::string left
                = bRan ? Missing(prefix, set, bStamped, besideDesktop, besidePrograms) : std::string();
            if (!left.empty())
                missing += " " + set.name + "'s " + pszWho + " did not install:" + left;
            if (!Clean(prefix)) {
                std::fprintf(stderr, "harness: cannot clean up after %s\n", pszWho);
                return 1;
            }
        }
        if (!error.empty() || !missing.empty()) {
            std::printf("round %d failed (%s): %s%s\n", round, order.c_str(), error.c_str(), missing.c_str());
            std::fflush(stdout);
            bComplete = false;
            continue;
        }
        std::printf(
            "round %d%s (%s): trivial %.1f ms", round, round == 0 ? " (warm-up)" : "", order.c_str(), msTrivial);
        for (size_t i = 0; i < sets.size(); ++i) {
            const SRound& r = measured[i];
            std::printf("; %s:", sets[i].name.c_str());
            const struct {
                const char* pszWho;
                const std::string& exe;
                const SRun& run;
            } runs[] = { { "bare", sets[i].bare, r.bare }, { "setup", sets[i].setup, r.setup },
                { "NSIS", sets[i].nsisPages, r.nsis } };
            for (const auto& x : runs)
                if (!x.exe.empty())
                    std::printf(" %s dialog %.1f / click %.1f / done %.1f / closed %.1f / ended %.1f ms, peak %lu,",
                        x.pszWho, x.run.msDialog, x.run.msClick, x.run.msInstalled, x.run.msClosed, x.run.msExit,
                        static_cast<unsigned long>(x.run.nPeakWorkingSet));
            if (!sets[i].nsisSilent.empty())
                std::printf(" NSIS /S %.1f ms,", r.msSilent);
            if (!sets[i].physical.empty())
                std::printf(" physical %.1f ms (LZ32 %.1f)", r.msPhysical, r.msPhysicalLz);
        }
        std::printf("\n");
        std::fflush(stdout);
        if (round == 0)
            continue;
        series["trivial_ms"].push_back(msTrivial);
        for (size_t i = 0; i < sets.size(); ++i) {
            const SSet& set = sets[i];
            const SRound& r = measured[i];
            auto put = [&](const char* pszName, double value) { series[set.name + "." + pszName].push_back(value); };
            // The OK click's work, from the click to the finished state with
            // the links and records written; NSIS is done with the install
            // when its window closes by itself.
            const double bareDone = r.bare.msInstalled - r.bare.msClick;
            const double setupDone = r.setup.msInstalled - r.setup.msClick;
            const double nsisDone = r.nsis.msClosed - r.nsis.msClick;
            if (!set.bare.empty()) {
                put("bare_dialog_ms", r.bare.msDialog);
                put("bare_click_ms", bareDone);
                put("bare_exit_ms", r.bare.msExit);
                put("bare_peak_ws", double(r.bare.nPeakWorkingSet));
            }
            if (!set.setup.empty()) {
                put("setup_dialog_ms", r.setup.msDialog);
                put("setup_click_ms", setupDone);
                put("setup_installed_ms", r.setup.msInstalled);
                put("setup_closed_ms", r.setup.msClosed);
                put("setup_exit_ms", r.setup.msExit);
                put("setup_idle_ws", double(r.setup.nIdleWorkingSet));
                put("setup_peak_ws", double(r.setup.nPeakWorkingSet));
                put("setup_growth_ws", r.setup.Growth());
            }
            if (!set.nsisPages.empty()) {
                put("nsis_dialog_ms", r.nsis.msDialog);
                put("nsis_install_ms", nsisDone);
                put("nsis_exit_ms", r.nsis.msExit);
                put("nsis_idle_ws", double(r.nsis.nIdleWorkingSet));
                put("nsis_peak_ws", double(r.nsis.nPeakWorkingSet));
                put("nsis_growth_ws", r.nsis.Growth());
            }
            if (!set.nsisSilent.empty())
                put("nsis_silent_ms", r.msSilent);
            if (!set.physical.empty()) {
                put("physical_ms", r.msPhysical);
                put("physical_lz_ms", r.msPhysicalLz);
            }
            if (set.bare.empty())
                continue;
            const struct {
                const char* pszWho;
                const std::string& exe;
                const SRun& run;
                double msDone;
            } peers[] = { { "setup", set.setup, r.setup, setupDone }, { "nsis", set.nsisPages, r.nsis, nsisDone } };
            for (const auto& p : peers) {
                if (p.exe.empty())
                    continue;
                const std::string who = p.pszWho;
                series[set.name + "." + who + "_dialog_ratio"].push_back(p.run.msDialog / r.bare.msDialog);
                series[set.name + "." + who + "_click_ratio"].push_back(p.msDone / bareDone);
                series[set.name + "." + who + "_exit_ratio"].push_back(p.run.msExit / r.bare.msExit);
                series[set.name + "." + who + "_peak_ratio"].push_back(
                    double(p.run.nPeakWorkingSet) / double(r.bare.nPeakWorkingSet));
            }
        }
    }
    Clean(prefix);
    prefix.End();
    ::DeleteFileA(physicalResult.c_str());
    if (!bComplete || series.empty())
        return 1;
    std::printf("result rounds %u\n", static_cast<unsigned>(series["trivial_ms"].size()));
    for (const auto& [name, values] : series) {
        const bool bRatio = name.find("_ratio") != std::string::npos;
        const bool bBytes = name.find("_ws") != std::string::npos;
        std::printf(bRatio ? "result %s %.3f\n"
                : bBytes   ? "result %s %.0f\n"
                           : "result %s %.2f\n",
            name.c_str(), Median(values));
    }
    return 0;
}
