// setup.exe and both Uninstall.exe processes cut off just before their
// writes, one point after another, and the two ways out a user has from the
// state each cut leaves: setup again and then Uninstall, which must bring
// the prefix back exactly as it was before the first run, or the folder's
// Uninstall.exe at once, which must remove everything of the product or name
// what stays.
#include "setup_test.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "support/debugger.h"

namespace e2e {
namespace {

enum class Program { kFreshInstall, kReinstall, kUninstall };

struct CutCase {
    const char* name;
    Program program;
    int process;  // the counted process cut: 0 the one started, 1 the uninstaller's copy
    int every;    // points tried: the first, every so many after it, and the last
    // The install directory is the user's before the first run, with a
    // file of the user's in it.
    bool usersFolder;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

// One row per program and process; the points are what a counting run of it
// reaches. setup.exe makes the same few calls for each file it installs:
// its steps are prime to that count, so that the points tried fall on each
// of those calls in turn.
const CutCase kCutCases[] = {
    { "FreshInstall", Program::kFreshInstall, 0, 4, false },
    { "FreshInstallIntoUsersFolder", Program::kFreshInstall, 0, 7, true },
    { "Reinstall", Program::kReinstall, 0, 5, true },
    { "Uninstall", Program::kUninstall, 0, 1, true },
    { "UninstallCopy", Program::kUninstall, 1, 1, true },
};

const char kSentinelName[] = "thesis.txt";
const std::vector<BYTE> kSentinelText = { 'm', 'i', 'n', 'e', '\r', '\n' };

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

bool Contains(const std::string& text, const std::string& part)
{
    return Lower(text).find(Lower(part)) != std::string::npos;
}

// What a user who takes every default sees and does in setup.exe: Yes to
// the reinstall and the existing-directory questions, OK in the dialog,
// Close when finished. Ends with the process, also when it is cut off.
struct SetupRun {
    std::vector<std::string> boxes;
    bool finished = false;
};

SetupRun DriveSetup(Process& setup)
{
    SetupRun run;
    SetupDialog dialog;
    // The reinstall question comes before the dialog shows.
    std::optional<MessageBoxInfo> box;
    WaitUntil([&] { return (box = setup.CurrentMessageBox()) || setup.FindDialog(true) || !setup.Running(); },
        kWindowTimeoutMs);
    if (box) {
        run.boxes.push_back(box->text);
        if (box->text != kReinstallQuestion || !setup.Answer(box->text, IDYES))
            return run;
    }
    dialog.hwnd = setup.WaitDialog();
    if (!dialog.hwnd || !setup.Running())
        return run;
    Click(dialog.Ok());
    for (;;) {
        const Outcome outcome = WaitOutcome(setup, dialog);
        if (outcome.kind == Outcome::kMessageBox) {
            run.boxes.push_back(outcome.box.text);
            const bool exists = outcome.box.text == kExistsQuestion;
            setup.Answer(outcome.box.text, exists ? IDYES : IDOK);
            if (exists)
                continue;
            Click(dialog.Cancel());
        } else if (outcome.kind == Outcome::kFinished) {
            run.finished = true;
            PostMessageA(dialog.hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(dialog.Ok()));
        }
        break;
    }
    setup.WaitExit();
    return run;
}

// What Uninstall.exe showed: its question, answered Yes, and the final
// message of the copy that does the work (or of the first process, when it
// has nothing to remove), answered OK. Empty when it was not shown.
struct UninstallRun {
    std::string question;
    std::optional<std::string> report;
    std::string copyEnd;  // how the copy ended, when it showed no report
};

UninstallRun DriveUninstall(Process& first, Process& copy)
{
    UninstallRun run;
    auto box = first.WaitMessageBox();
    if (!box)
        return run;
    if (box->buttons != std::vector<int> { IDYES, IDNO }) {
        run.report = box->text;
        first.Answer(box->text, IDOK);
        first.WaitExit();
        return run;
    }
    run.question = box->text;
    first.Answer(box->text, IDYES);
    first.WaitExit();
    const std::vector<DWORD> copies = UninstallCopiesStartedBy(first.pid());
    if (copies.empty() || !copy.Attach(copies[0]))
        return run;
    const std::string image = ProcessImagePath(copy.pid());
    if ((box = copy.WaitMessageBox(60000))) {
        run.report = box->text;
        copy.Answer(box->text, IDOK);
    } else {
        run.copyEnd = copy.Running() ? "the copy still runs" : "the copy ended with " + std::to_string(copy.ExitCode());
    }
    copy.WaitExit();
    // The copy's file goes with its last handle, a moment after it ends.
    if (!image.empty())
        WaitUninstallCopyGone(image);
    return run;
}

// How the points of one row fared.
struct Tally {
    int reached = 0, tried = 0;
    int setupAgain = 0;       // recovered by setup again, then Uninstall
    int uninstallable = 0;    // left an Uninstall.exe that runs or an Uninstall record
    int uninstallAtOnce = 0;  // recovered by that Uninstall.exe at once
};

class CutTest : public SetupTest, public ::testing::WithParamInterface<CutCase> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetupTest::SetUp());
        m_sentinel = JoinPath(kDefaultDir, kSentinelName);
        if (GetParam().usersFolder) {
            ASSERT_NO_FATAL_FAILURE(MakeUsersFolder());
        }
        m_before = SnapshotPrefix();
    }

    void TearDown() override
    {
        EndPrograms();
        SetupTest::TearDown();
    }

    void EndPrograms()
    {
        m_debugger.Stop();
        EndUninstall(m_uninstall, m_copy);
        m_uninstall.Close();
        m_copy.Close();
        m_setup.Close();
    }

    // Made with fixed times, so that it can be made again the same.
    void MakeUsersFolder()
    {
        ASSERT_TRUE(CreateDirectoryA(kDefaultDir, nullptr));
        ASSERT_TRUE(WriteBytes(m_sentinel, kSentinelText));
        ASSERT_TRUE(SetWriteTime(m_sentinel, FixedInstallTime()));
    }

    bool SentinelKept() const { return !GetParam().usersFolder || ReadBytes(m_sentinel) == kSentinelText; }

    // Puts the prefix back as it was before the first run, whatever the
    // programs left in the product's places. Only the last one compares the
    // whole prefix: a route that recovers has left it so, and what a cut
    // leaves elsewhere shows in the next route's comparison.
    void Reset(bool check = false)
    {
        EndPrograms();
        m_prefix.Clean();
        RemoveNewCopies();
        if (GetParam().usersFolder) {
            ASSERT_NO_FATAL_FAILURE(MakeUsersFolder());
        }
        if (!check)
            return;
        const PrefixChanges changes = ChangesSince(m_before);
        ASSERT_EQ(changes.disk, std::vector<std::string> {}) << "the C: drive was not put back";
        ASSERT_EQ(changes.machine, std::vector<std::string> {}) << "HKEY_LOCAL_MACHINE\\Software was not put back";
        ASSERT_EQ(changes.user, std::vector<std::string> {}) << "HKEY_CURRENT_USER\\Software was not put back";
    }

    // The state the program under test starts from: installed, for a
    // reinstall and for the uninstaller.
    void Arrange()
    {
        if (GetParam().program == Program::kFreshInstall)
            return;
        ASSERT_TRUE(m_setup.Start(m_paths.setupExe, kWorkDir));
        const SetupRun run = DriveSetup(m_setup);
        ASSERT_TRUE(run.finished) << "the installation before the cut did not finish";
    }

    // Runs the program under test under the debugger, cut at call (0: to
    // its end), and returns the calls it counted in the row's process.
    std::vector<WatchedCall> RunUnderDebugger(int call, SetupRun* setupRun, UninstallRun* uninstallRun)
    {
        const CutCase& c = GetParam();
        const CutPoint at { c.process, call };
        if (c.program == Program::kUninstall) {
            EXPECT_TRUE(m_debugger.Run(Quoted(JoinPath(kDefaultDir, kUninstaller)), "", at));
            if (m_uninstall.Attach(m_debugger.WaitProcess(0)))
                *uninstallRun = DriveUninstall(m_uninstall, m_copy);
        } else {
            EXPECT_TRUE(m_debugger.Run(Quoted(m_paths.setupExe), kWorkDir, at));
            if (m_setup.Attach(m_debugger.WaitProcess(0)))
                *setupRun = DriveSetup(m_setup);
        }
        EXPECT_TRUE(m_debugger.WaitDone(60000)) << "the programs under the debugger still run";
        EXPECT_EQ(m_debugger.Error(), "");
        if (call) {
            EXPECT_TRUE(m_debugger.WaitCut(0)) << "the run ended before the point";
        }
        auto calls = m_debugger.Calls();
        m_debugger.Stop();
        EndPrograms();
        return static_cast<int>(calls.size()) > c.process ? calls[c.process] : std::vector<WatchedCall> {};
    }

    // setup.exe again with the default answers, then the Uninstall record's
    // command: the prefix is then as before the first run, and the user's
    // file as it was.
    bool SetupAgainThenUninstall()
    {
        if (!m_setup.Start(m_paths.setupExe, kWorkDir)) {
            ADD_FAILURE() << "setup.exe did not start: " << GetLastError();
            return false;
        }
        const SetupRun setup = DriveSetup(m_setup);
        bool recovered = setup.finished;
        std::string boxes;
        for (const std::string& text : setup.boxes)
            boxes += " \"" + text + "\"";
        EXPECT_TRUE(setup.finished) << "setup again did not finish; it showed" << boxes;
        auto command = ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallCommandValue);
        EXPECT_TRUE(command) << "no UninstallString after setup again";
        UninstallRun uninstall;
        if (command && m_uninstall.Run(*command, ""))
            uninstall = DriveUninstall(m_uninstall, m_copy);
        EndPrograms();
        recovered = recovered && uninstall.report && uninstall.report->rfind(kRemoved, 0) == 0;
        EXPECT_TRUE(recovered) << "Uninstall then said \"" << uninstall.report.value_or("(nothing)") << "\" "
                               << uninstall.copyEnd;
        const PrefixChanges changes = ChangesSince(m_before);
        recovered = recovered && changes.disk.empty() && changes.machine.empty() && changes.user.empty();
        EXPECT_EQ(changes.disk, std::vector<std::string> {}) << "on the C: drive";
        EXPECT_EQ(changes.machine, std::vector<std::string> {}) << "under HKEY_LOCAL_MACHINE\\Software";
        EXPECT_EQ(changes.user, std::vector<std::string> {}) << "under HKEY_CURRENT_USER\\Software";
        EXPECT_TRUE(SentinelKept()) << m_sentinel << " changed";
        return recovered && SentinelKept();
    }

    // Whether the folder is the product's own to remove: a record names it,
    // or it holds the whole product (the staging file aside) and nothing
    // else. A folder that held part of it may be the user's.
    bool FolderIsTheProducts() const
    {
        if (GetParam().usersFolder)
            return false;
        if (KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey) || KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey))
            return true;
        std::vector<std::string> names = ListDir(kDefaultDir);
        names.erase(std::remove_if(names.begin(), names.end(),
                        [](const std::string& name) { return Lower(name) == Lower(kStagingName); }),
            names.end());
        if (names.size() != static_cast<size_t>(kInstalledFileCount))
            return false;
        for (const char* name : kInstalledFiles)
            if (ReadBytes(JoinPath(kDefaultDir, name)) != ReadBytes(Product(name)))
                return false;
        return true;
    }

    // What of the product is there: its files and the staging file in the
    // folder, the folder itself when it is the product's and nothing keeps
    // it, its links, its records and copies of the uninstaller in the
    // temporary folder.
    std::vector<std::string> ProductLeft(bool folderIsTheProducts) const
    {
        std::vector<std::string> left;
        for (const char* name : kInstalledFiles)
            if (PathExists(JoinPath(kDefaultDir, name)))
                left.push_back(JoinPath(kDefaultDir, name));
        if (PathExists(JoinPath(kDefaultDir, kStagingName)))
            left.push_back(JoinPath(kDefaultDir, kStagingName));
        if (left.empty() && folderIsTheProducts && DirExists(kDefaultDir))
            left.push_back(kDefaultDir);
        for (const std::string& link : { m_prefix.DesktopLink(), m_prefix.ProgramsLink() })
            if (PathExists(link))
                left.push_back(link);
        for (const char* key : { kAppPathsKey, kUninstallKey })
            if (KeyExists(HKEY_LOCAL_MACHINE, key))
                left.push_back(std::string("HKEY_LOCAL_MACHINE\\") + key);
        for (const std::string& name : UninstallCopies())
            if (IsNewCopy(JoinPath(TempDir(), name)))
                left.push_back(JoinPath(TempDir(), name));
        return left;
    }

    // The folder's Uninstall.exe at once: everything of the product goes, or
    // the final message names what stays. False in *applies when the cut
    // left neither an Uninstall.exe there that runs nor an Uninstall record,
    // which only setup again can take on; a record whose Uninstall.exe is
    // missing or does not run is a state nobody can remove.
    bool UninstallAtOnce(bool* applies)
    {
        const std::string uninstaller = JoinPath(kDefaultDir, kUninstaller);
        const bool present = FileExists(uninstaller);
        const bool recorded = KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey);
        const bool folderIsTheProducts = FolderIsTheProducts();
        const bool ran = present && m_uninstall.Run(Quoted(uninstaller), "");
        // A reinstall cut while it rewrites Uninstall.exe itself leaves the
        // earlier installation's record naming a file that cannot run yet:
        // the setup program writes its files in place, so only setup again
        // takes that on. A cut uninstaller must never leave such a record.
        const bool cutUninstaller = GetParam().program == Program::kUninstall;
        *applies = ran || (recorded && cutUninstaller);
        if (!ran) {
            if (cutUninstaller) {
                EXPECT_FALSE(recorded) << "the Uninstall record stays, and " << uninstaller
                                       << (present ? " does not run" : " is missing");
            }
            return false;
        }
        const UninstallRun uninstall = DriveUninstall(m_uninstall, m_copy);
        EndPrograms();
        const std::string report = uninstall.report.value_or("");
        std::vector<std::string> unnamed;
        for (const std::string& item : ProductLeft(folderIsTheProducts))
            if (!Contains(report, item))
                unnamed.push_back(item);
        EXPECT_TRUE(uninstall.report) << "Uninstall.exe showed no final message " << uninstall.copyEnd;
        EXPECT_EQ(unnamed, std::vector<std::string> {}) << "stay unnamed after \"" << report << "\"";
        EXPECT_TRUE(SentinelKept()) << m_sentinel << " changed";
        return uninstall.report && unnamed.empty() && SentinelKept();
    }

    PrefixSnapshot m_before;
    std::vector<std::string> m_copiesBefore;
    std::string m_sentinel;
    CutDebugger m_debugger;
    Process m_uninstall;
    Process m_copy;
};

TEST_P(CutTest, EveryStateLeftRecovers)
{
    const CutCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Arrange());
    SetupRun setupRun;
    UninstallRun uninstallRun;
    const std::vector<WatchedCall> calls = RunUnderDebugger(0, &setupRun, &uninstallRun);
    ASSERT_FALSE(calls.empty()) << "the counting run reached no point";
    if (c.program == Program::kUninstall) {
        ASSERT_TRUE(uninstallRun.report) << "the counting run showed no final message";
    } else {
        ASSERT_TRUE(setupRun.finished) << "the counting run did not finish";
    }
    std::ostringstream list;
    for (size_t i = 0; i < calls.size(); ++i)
        list << "  " << i + 1 << " " << Describe(calls[i]) << "\n";
    std::cout << "[ cut      ] " << c.name << ": the points\n" << list.str();

    Tally tally;
    tally.reached = static_cast<int>(calls.size());
    // QLX_CUT_EVERY=1 tries every point of every row, for a run by hand.
    const char* every = getenv("QLX_CUT_EVERY");
    const int step = every && atoi(every) > 0 ? atoi(every) : c.every;
    std::vector<int> points;
    for (int call = 1; call <= tally.reached; call += step)
        points.push_back(call);
    if (points.back() != tally.reached)
        points.push_back(tally.reached);
    for (int call : points) {
        SCOPED_TRACE("cut before call " + std::to_string(call) + " of " + std::to_string(tally.reached) + ": "
            + Describe(calls[call - 1]));
        ++tally.tried;
        for (int route = 0; route < 2; ++route) {
            ASSERT_NO_FATAL_FAILURE(Reset());
            ASSERT_NO_FATAL_FAILURE(Arrange());
            SetupRun cutSetup;
            UninstallRun cutUninstall;
            const auto reached = RunUnderDebugger(call, &cutSetup, &cutUninstall);
            if (static_cast<int>(reached.size()) != call || reached.back().function != calls[call - 1].function) {
                ADD_FAILURE() << "the cut run reached another point than the counting run";
                continue;
            }
            if (route == 0) {
                SCOPED_TRACE("setup again, then Uninstall");
                tally.setupAgain += SetupAgainThenUninstall();
            } else {
                SCOPED_TRACE("Uninstall at once");
                bool applies = false;
                tally.uninstallAtOnce += UninstallAtOnce(&applies);
                tally.uninstallable += applies;
            }
        }
    }
    ASSERT_NO_FATAL_FAILURE(Reset(true));
    std::cout << "[ cut      ] " << c.name << ": " << tally.reached << " points reached, " << tally.tried
              << " tried; recovered by setup again, then Uninstall: " << tally.setupAgain << " of " << tally.tried
              << "; by Uninstall at once: " << tally.uninstallAtOnce << " of " << tally.uninstallable
              << " that left an Uninstall.exe that runs or an Uninstall record" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Table, CutTest, ::testing::ValuesIn(kCutCases),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
