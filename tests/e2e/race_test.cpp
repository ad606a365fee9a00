// Two programs at once: two setups, a setup beside an uninstaller that is
// asking its question, two uninstallers. Whatever the order in which their
// steps fall, each ends cleanly, says the truth, and the state they leave
// can be undone by either route back.
#include <sstream>

#include "recovery.h"

namespace e2e {
namespace {

const char kFolderA[] = "C:\\QA";
const char kFolderB[] = "C:\\QB";

enum class ERoute { kSetupAgainThenUninstall, kUninstallAtOnce };

class RaceTest;

struct CRaceCase {
    const char* name;
    bool installedFirst;            // the race starts from an installation in the proposal
    std::vector<std::string> dirs;  // the folders the race installs into
    void (RaceTest::*race)();
};

class RaceTest : public RecoveryTest, public ::testing::WithParamInterface<std::tuple<CRaceCase, ERoute>> {
public:
    void SetUp() override
    {
        RecoveryTest::SetUp();
        m_prefix.AddDir(kFolderA);
        m_prefix.AddDir(kFolderB);
    }

    // Both dialogs are open on the same folder when both OKs are posted,
    // one right after the other. Over an installation neither asks, and
    // both write the same files at once; on a fresh one, the setup that
    // finds the folder made asks, and its Yes goes in at the first look,
    // while the other is still at work. Either may fail, but only with one
    // message and its dialog back to editing, and one installs whole.
    void TwoSetupsIntoOneFolder()
    {
        CSetupRun runs[2];
        for (CSetupRun& run : runs)
            ASSERT_NO_FATAL_FAILURE(OpenSetup(run, ""));
        for (CSetupRun& run : runs)
            Click(run.dialog.Ok());
        ASSERT_NO_FATAL_FAILURE(Settle({ &runs[0], &runs[1] }));
        int finished = 0;
        for (CSetupRun& run : runs) {
            finished += run.outcome.kind == COutcome::kFinished;
            ASSERT_NO_FATAL_FAILURE(EndSetup(run));
        }
        EXPECT_GE(finished, 1);
        ExpectProductInstalled(kDefaultDir);
        ExpectLinks(JoinPath(kDefaultDir, kMainProgram));
        ExpectRecords(kDefaultDir);
    }

    // As above, into two new folders: nothing asks, both run through, and
    // their links and records fall in either order, possibly mixed.
    void TwoSetupsIntoTwoFolders()
    {
        CSetupRun runs[2];
        ASSERT_NO_FATAL_FAILURE(OpenSetup(runs[0], kFolderA));
        ASSERT_NO_FATAL_FAILURE(OpenSetup(runs[1], kFolderB));
        for (CSetupRun& run : runs)
            Click(run.dialog.Ok());
        ASSERT_NO_FATAL_FAILURE(Settle({ &runs[0], &runs[1] }));
        for (CSetupRun& run : runs) {
            EXPECT_EQ(run.outcome.kind, COutcome::kFinished) << run.outcome.Describe();
            ASSERT_NO_FATAL_FAILURE(EndSetup(run));
        }
        ExpectProductInstalled(kFolderA);
        ExpectProductInstalled(kFolderB);
        // Each link and record value leads into one of the two folders.
        auto intoEither = [](const std::string& path) {
            for (const char* dir : { kFolderA, kFolderB })
                if (Lower(path).rfind(Lower(dir) + "\\", 0) == 0 || Lower(path) == Lower(dir))
                    return true;
            return false;
        };
        for (const std::string& link : { m_prefix.DesktopLink(), m_prefix.ProgramsLink() }) {
            auto read = ReadLink(link);
            ASSERT_TRUE(read) << link;
            EXPECT_TRUE(intoEither(read->target)) << link << " -> " << read->target;
        }
        const std::pair<const char*, const char*> values[]
            = { { kAppPathsKey, nullptr }, { kAppPathsKey, "Path" }, { kUninstallKey, "UninstallString" } };
        for (const auto& [key, name] : values) {
            auto value = ReadString(HKEY_LOCAL_MACHINE, key, name);
            ASSERT_TRUE(value) << key << " [" << (name ? name : "") << "]";
            std::string path = *value;
            if (path.size() > 2 && path.front() == '"')
                path = path.substr(1, path.size() - 2);
            EXPECT_TRUE(intoEither(path)) << key << " [" << (name ? name : "") << "] " << *value;
        }
    }

    // The uninstaller is held at its question while setup.exe reinstalls
    // over the folder that it runs from; the question is answered only
    // after setup.exe has ended.
    void SetupWhileUninstallAsks()
    {
        std::string command;
        ASSERT_NO_FATAL_FAILURE(RecordedCommand(&command));
        CUninstallRun uninstall;
        ASSERT_NO_FATAL_FAILURE(uninstall.Start(command));
        ASSERT_TRUE(uninstall.Asks(kDefaultDir)) << uninstall.first.text;
        {
            CSetupRun run;
            ASSERT_NO_FATAL_FAILURE(OpenSetup(run, ""));
            Click(run.dialog.Ok());
            ASSERT_NO_FATAL_FAILURE(Settle({ &run }));
            ASSERT_NO_FATAL_FAILURE(EndSetup(run));
        }
        uninstall.PressYes();
        ASSERT_NO_FATAL_FAILURE(uninstall.WaitReport());
        ExpectReportTrue(uninstall.report, kDefaultDir);
        ASSERT_NO_FATAL_FAILURE(uninstall.CloseReport());
    }

    // Both uninstallers ask at once and both Yes buttons are pressed back to
    // back, so that both copies would remove at the same time: one removes,
    // the other says that one is at work and removes nothing. What the one
    // that removes cannot remove while the other's first process still runs
    // from Uninstall.exe it names, and the way back removes. Their reports
    // are judged while both are showing, when neither copy changes
    // anything.
    void TwoUninstallers()
    {
        // Spelt out as this test's own oracle.
        const std::string busy = "Another Uninstall of Quorlax for Text is at work. This one removed nothing; "
                                 "run Uninstall again once the other has finished.";
        std::string command;
        ASSERT_NO_FATAL_FAILURE(RecordedCommand(&command));
        CUninstallRun runs[2];
        for (CUninstallRun& run : runs) {
            ASSERT_NO_FATAL_FAILURE(run.Start(command));
            ASSERT_TRUE(run.Asks(kDefaultDir)) << run.first.text;
        }
        for (CUninstallRun& run : runs)
            run.PressYes();
        for (CUninstallRun& run : runs)
            ASSERT_NO_FATAL_FAILURE(run.WaitReport());
        EXPECT_EQ((runs[0].report == busy) + (runs[1].report == busy), 1) << runs[0].report << "\n" << runs[1].report;
        for (CUninstallRun& run : runs) {
            if (run.report != busy)
                ExpectReportTrue(run.report, kDefaultDir);
        }
        for (CUninstallRun& run : runs)
            ASSERT_NO_FATAL_FAILURE(run.CloseReport());
    }
};

void PrintTo(const CRaceCase& c, std::ostream* os)
{
    *os << c.name;
}

void PrintTo(ERoute route, std::ostream* os)
{
    *os << (route == ERoute::kUninstallAtOnce ? "UninstallAtOnce" : "SetupAgainThenUninstall");
}

// The prefix snapshot is taken before anything of the case is installed.
TEST_P(RaceTest, EndsCleanlyAndEitherRouteUndoesIt)
{
    const auto& [c, route] = GetParam();
    const CPrefixSnapshot before = SnapshotPrefix();
    if (c.installedFirst) {
        ASSERT_NO_FATAL_FAILURE(InstallInto(""));
    }
    ASSERT_NO_FATAL_FAILURE((this->*c.race)());
    if (route == ERoute::kUninstallAtOnce) {
        ASSERT_NO_FATAL_FAILURE(UninstallAtOnce(c.dirs, before));
        // Nothing is held open here, so nothing may stay.
        for (const std::string& dir : c.dirs)
            EXPECT_EQ(StaysFor(dir), std::vector<std::string> {}) << dir;
    } else {
        SetupAgainThenUninstall(c.dirs, before);
    }
}

const CRaceCase kRaces[] = {
    { "TwoSetupsIntoOneFolder", false, { kDefaultDir }, &RaceTest::TwoSetupsIntoOneFolder },
    { "TwoReinstallsIntoOneFolder", true, { kDefaultDir }, &RaceTest::TwoSetupsIntoOneFolder },
    { "TwoSetupsIntoTwoFolders", false, { kFolderA, kFolderB }, &RaceTest::TwoSetupsIntoTwoFolders },
    { "SetupWhileUninstallAsks", true, { kDefaultDir }, &RaceTest::SetupWhileUninstallAsks },
    { "TwoUninstallers", true, { kDefaultDir }, &RaceTest::TwoUninstallers },
};

INSTANTIATE_TEST_SUITE_P(Races, RaceTest,
    ::testing::Combine(
        ::testing::ValuesIn(kRaces), ::testing::Values(ERoute::kSetupAgainThenUninstall, ERoute::kUninstallAtOnce)),
    [](const ::testing::TestParamInfo<RaceTest::ParamType>& info) {
        std::ostringstream name;
        PrintTo(std::get<0>(info.param), &name);
        name << "_";
        PrintTo(std::get<1>(info.param), &name);
        return name.str();
    });

}  // namespace
}  // namespace e2e
