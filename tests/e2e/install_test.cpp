// Whole installations: into the proposal, by keyboard, and again over a
// previous one.
#include "setup_test.h"

namespace e2e {
namespace {

const char kProposedExe[] = "C:\\Program Files\\Quorlax\\QLX.exe";

// The fixed time as a UTC instant in the zones the suite runs in; another
// zone is checked against the driver's own conversion only.
std::string ZoneInstant()
{
    const std::string zone = EnvOr("TZ", "");
    if (zone == "America/New_York")
        return "1998-06-25 16:00:00.000 UTC";  // daylight saving, UTC-4
    if (zone == "Asia/Kolkata")
        return "1998-06-25 06:30:00.000 UTC";  // UTC+5:30
    return "";
}

using FreshInstallTest = SetupTest;

TEST_F(FreshInstallTest, InstallsIntoTheProposal)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(TextOf(m_dialog.Edit()), kDefaultDir);
    const COutcome outcome = PressOk();
    ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
    ExpectFinishedControls();
    CloseFinished();

    ExpectProductInstalled(kDefaultDir);
    if (!ZoneInstant().empty()) {
        EXPECT_EQ(FormatFileTime(FixedInstallTime()), ZoneInstant());
    }
    ExpectLinks(kProposedExe);
    ExpectRecords(kDefaultDir);
}

struct CKeyboardCase {
    const char* name;
    const char* typed;  // "" keeps the proposal and the focus on OK
    const char* dir;
};

void PrintTo(const CKeyboardCase& c, std::ostream* os)
{
    *os << c.name << " (typed \"" << c.typed << "\")";
}

class KeyboardInstallTest : public SetupTest, public ::testing::WithParamInterface<CKeyboardCase> { };

// Enter reaches OK both from OK itself, where the focus is at first, and
// from the edit control, since OK is the default button.
TEST_P(KeyboardInstallTest, EnterInstallsAndEnterAgainCloses)
{
    const CKeyboardCase& c = GetParam();
    m_prefix.AddDir(c.dir);
    ASSERT_NO_FATAL_FAILURE(Open());
    const DWORD thread = GetWindowThreadProcessId(m_dialog.hwnd, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(thread) == m_dialog.Ok(); }, 5000));
    if (*c.typed) {
        for (int i = 0; i < 2; ++i)
            PostKey(FocusOf(thread), VK_TAB);
        ASSERT_TRUE(WaitUntil([&] { return FocusOf(thread) == m_dialog.Edit(); }, 5000));
        ASSERT_NO_FATAL_FAILURE(Type(c.typed));
    }
    PostKey(FocusOf(thread), VK_RETURN);
    const COutcome outcome = WaitOutcome(m_setup, m_dialog);
    ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
    HWND focus = FocusOf(thread);
    PostKey(focus ? focus : m_dialog.hwnd, VK_RETURN);
    ExpectExits();
    ExpectProductInstalled(c.dir);
    ExpectRecords(c.dir);
}

INSTANTIATE_TEST_SUITE_P(Focus, KeyboardInstallTest,
    ::testing::Values(
        CKeyboardCase { "OnOk", "", kDefaultDir }, CKeyboardCase { "InEdit", "C:\\QlxKeys", "C:\\QlxKeys" }),
    [](const ::testing::TestParamInfo<CKeyboardCase>& info) { return info.param.name; });

// A previous installation, made by setup.exe itself, in a directory that
// is not the default one.
class ReinstallTest : public SetupTest {
protected:
    static constexpr char kPrevious[] = "C:\\QlxPrevious";
    void SetUp() override
    {
        SetupTest::SetUp();
        m_prefix.AddDir(kPrevious);
        ASSERT_NO_FATAL_FAILURE(InstallInto(kPrevious));
        ASSERT_NO_FATAL_FAILURE(ExpectRecords(kPrevious));
    }
    // Starts setup.exe again and checks the question comes first, with the
    // dialog still hidden.
    void ExpectQuestionFirst()
    {
        ASSERT_NO_FATAL_FAILURE(Launch());
        auto box = m_setup.WaitMessageBox();
        ASSERT_TRUE(box) << "no reinstall question";
        EXPECT_EQ(box->text, kReinstallQuestion);
        EXPECT_EQ(box->buttons, (std::vector<int> { IDYES, IDNO }));
        EXPECT_EQ(m_setup.FindDialog(true), nullptr) << "the dialog showed before the question";
    }
    // Answers the reinstall question with Yes and waits for the dialog,
    // which proposes the recorded directory.
    void OpenForReinstall()
    {
        ASSERT_NO_FATAL_FAILURE(ExpectQuestionFirst());
        ASSERT_NO_FATAL_FAILURE(Answer(kReinstallQuestion, IDYES));
        m_dialog.hwnd = m_setup.WaitDialog();
        ASSERT_NE(m_dialog.hwnd, nullptr);
        ASSERT_TRUE(m_dialog.Editing());
        EXPECT_EQ(TextOf(m_dialog.Edit()), kPrevious);
    }
};

TEST_F(ReinstallTest, NoEndsTheProcessWithNothingChanged)
{
    const TreeSnapshot files = SnapshotTree(kPrevious, {});
    const RegSnapshot appPaths = SnapshotRegistry(HKEY_LOCAL_MACHINE, kAppPathsKey, {});
    const RegSnapshot uninstall = SnapshotRegistry(HKEY_LOCAL_MACHINE, kUninstallKey, {});
    const TreeSnapshot desktop = SnapshotTree(m_prefix.desktop, {});
    const TreeSnapshot programs = SnapshotTree(m_prefix.programs, {});
    ASSERT_NO_FATAL_FAILURE(ExpectQuestionFirst());
    ASSERT_NO_FATAL_FAILURE(Answer(kReinstallQuestion, IDNO));
    ExpectExits();
    EXPECT_EQ(DiffTrees(files, SnapshotTree(kPrevious, {})), std::vector<std::string> {});
    EXPECT_EQ(
        DiffRegistry(appPaths, SnapshotRegistry(HKEY_LOCAL_MACHINE, kAppPathsKey, {})), std::vector<std::string> {});
    EXPECT_EQ(
        DiffRegistry(uninstall, SnapshotRegistry(HKEY_LOCAL_MACHINE, kUninstallKey, {})), std::vector<std::string> {});
    EXPECT_EQ(DiffTrees(desktop, SnapshotTree(m_prefix.desktop, {})), std::vector<std::string> {});
    EXPECT_EQ(DiffTrees(programs, SnapshotTree(m_prefix.programs, {})), std::vector<std::string> {});
    EXPECT_FALSE(DirExists(kDefaultDir));
}

struct CReinstallCase {
    const char* name;
    const char* typed;     // "" keeps the recorded directory
    const char* recorded;  // the directory the new records carry
};

void PrintTo(const CReinstallCase& c, std::ostream* os)
{
    *os << c.name << " (typed \"" << c.typed << "\")";
}

class ReinstallYesTest : public ReinstallTest, public ::testing::WithParamInterface<CReinstallCase> { };

// OK into the recorded directory, however it is typed, asks nothing and
// writes every file and record anew.
TEST_P(ReinstallYesTest, RewritesFilesAndRecordsWithoutAsking)
{
    const CReinstallCase& c = GetParam();
    // Spoil what the earlier run left, so that rewriting shows.
    ASSERT_TRUE(WriteBytes(JoinPath(kPrevious, kHelpFile), { 'o', 'l', 'd' }));
    ASSERT_TRUE(DeleteFileA(JoinPath(kPrevious, kContentsFile).c_str()));
    ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, kDisplayNameValue, "old"));
    ASSERT_TRUE(DeleteFileA(m_prefix.DesktopLink().c_str()));

    ASSERT_NO_FATAL_FAILURE(OpenForReinstall());
    if (*c.typed) {
        ASSERT_NO_FATAL_FAILURE(Type(c.typed));
    }
    const COutcome outcome = PressOk();
    ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
    Click(m_dialog.Cancel());
    ExpectExits();
    ExpectProductInstalled(kPrevious);
    ExpectLinks(std::string(c.recorded) + "\\QLX.exe");
    ExpectRecords(c.recorded);
}

INSTANTIATE_TEST_SUITE_P(Into, ReinstallYesTest,
    ::testing::Values(CReinstallCase { "RecordedDirectory", "", "C:\\QlxPrevious" },
        CReinstallCase { "TrailingBackslash", "C:\\QlxPrevious\\", "C:\\QlxPrevious" },
        CReinstallCase { "OtherLetterCase", "c:\\qlxprevious", "c:\\qlxprevious" }),
    [](const ::testing::TestParamInfo<CReinstallCase>& info) { return info.param.name; });

class ReinstallElsewhereTest : public ReinstallTest, public ::testing::WithParamInterface<int> { };

// Another existing directory, holding another program's QLX.exe, is asked
// about as on a fresh install: No leaves it and the installation on record
// alone, Yes installs there.
TEST_P(ReinstallElsewhereTest, AsksBeforeInstallingIntoAnotherExistingDirectory)
{
    const char* other = "C:\\QlxOther";
    const std::vector<BYTE> foreign = { 'o', 't', 'h', 'e', 'r' };
    m_prefix.AddDir(other);
    ASSERT_TRUE(CreateDirectoryA(other, nullptr));
    ASSERT_TRUE(WriteBytes(JoinPath(other, kMainProgram), foreign));

    ASSERT_NO_FATAL_FAILURE(OpenForReinstall());
    ASSERT_NO_FATAL_FAILURE(Type(other));
    ASSERT_NO_FATAL_FAILURE(PressOkIntoExisting(GetParam()));
    if (GetParam() == IDYES) {
        ExpectProductInstalled(other);
        ExpectRecords(other);
        return;
    }
    EXPECT_EQ(ListDir(other), std::vector<std::string> { kMainProgram });
    const auto kept = ReadBytes(JoinPath(other, kMainProgram));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(*kept == foreign) << "the other program's QLX.exe changed";
    ExpectRecords(kPrevious);
    Click(m_dialog.Cancel());
    ExpectExits();
}

INSTANTIATE_TEST_SUITE_P(Answer, ReinstallElsewhereTest, ::testing::Values(IDYES, IDNO),
    [](const ::testing::TestParamInfo<int>& info) { return std::string(info.param == IDYES ? "Yes" : "No"); });

}  // namespace
}  // namespace e2e
