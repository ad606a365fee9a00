// The directory the user types: one that exists, one whose parent is
// missing, trailing backslashes, a relative one, and long ones.
#include "setup_test.h"

namespace e2e {
namespace {

using DirectoryTest = SetupTest;

class ExistingDirectoryTest : public SetupTest, public ::testing::WithParamInterface<int> { };

TEST_P(ExistingDirectoryTest, AsksBeforeInstallingIntoIt)
{
    const char* dir = "C:\\QlxExists";
    m_prefix.AddDir(dir);
    ASSERT_TRUE(CreateDirectoryA(dir, nullptr));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Type(dir));
    Outcome outcome = PressOk();
    ASSERT_EQ(outcome.kind, Outcome::kMessageBox) << outcome.Describe();
    EXPECT_EQ(outcome.box.text, kExistsQuestion);
    EXPECT_EQ(outcome.box.buttons, (std::vector<int> { IDYES, IDNO }));
    ASSERT_NO_FATAL_FAILURE(Answer(kExistsQuestion, GetParam()));
    if (GetParam() == IDYES) {
        outcome = WaitOutcome(m_setup, m_dialog);
        ASSERT_EQ(outcome.kind, Outcome::kFinished) << outcome.Describe();
        CloseFinished();
        ExpectProductInstalled(dir);
        ExpectRecords(dir);
        return;
    }
    EXPECT_TRUE(WaitUntil([&] { return m_dialog.Editing(); }, 5000)) << "not back to editing";
    EXPECT_EQ(TextOf(m_dialog.Edit()), dir);
    EXPECT_EQ(ListDir(dir), std::vector<std::string> {});
    ExpectNoRecords();
    ExpectNoLinks();
    Click(m_dialog.Cancel());
    ExpectExits();
}

INSTANTIATE_TEST_SUITE_P(Answer, ExistingDirectoryTest, ::testing::Values(IDYES, IDNO),
    [](const ::testing::TestParamInfo<int>& info) { return std::string(info.param == IDYES ? "Yes" : "No"); });

TEST_F(DirectoryTest, MissingParentFailsAndACorrectedDirectoryInstalls)
{
    m_prefix.AddDir("C:\\QlxMissing");
    m_prefix.AddDir("C:\\QlxCorrected");
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Type("C:\\QlxMissing\\Sub"));
    Outcome outcome = PressOk();
    ASSERT_EQ(outcome.kind, Outcome::kMessageBox) << outcome.Describe();
    EXPECT_EQ(outcome.box.text, kCannotCreate);
    EXPECT_EQ(outcome.box.buttons, std::vector<int> { IDOK });
    ASSERT_NO_FATAL_FAILURE(Answer(kCannotCreate, IDOK));
    ASSERT_TRUE(WaitUntil([&] { return m_dialog.Editing(); }, 5000)) << "not back to editing";
    EXPECT_FALSE(DirExists("C:\\QlxMissing"));
    ExpectNoRecords();

    ASSERT_NO_FATAL_FAILURE(Type("C:\\QlxCorrected"));
    outcome = PressOk();
    ASSERT_EQ(outcome.kind, Outcome::kFinished) << outcome.Describe();
    CloseFinished();
    ExpectProductInstalled("C:\\QlxCorrected");
    ExpectRecords("C:\\QlxCorrected");
}

struct TrailingCase {
    const char* name;
    const char* typed;
    const char* recorded;  // the directory the records carry
};

class TrailingBackslashTest : public SetupTest, public ::testing::WithParamInterface<TrailingCase> { };

// Only one trailing backslash is dropped; with two, the records keep one.
TEST_P(TrailingBackslashTest, DropsOneBackslash)
{
    const TrailingCase& c = GetParam();
    m_prefix.AddDir("C:\\QlxTrail");
    ASSERT_NO_FATAL_FAILURE(InstallInto(c.typed));
    ExpectProductInstalled("C:\\QlxTrail");
    ExpectRecords(c.recorded);
    ExpectLinks("C:\\QlxTrail\\QLX.exe");
}

INSTANTIATE_TEST_SUITE_P(Backslashes, TrailingBackslashTest,
    ::testing::Values(TrailingCase { "One", "C:\\QlxTrail\\", "C:\\QlxTrail" },
        TrailingCase { "Two", "C:\\QlxTrail\\\\", "C:\\QlxTrail\\" }),
    [](const ::testing::TestParamInfo<TrailingCase>& info) { return info.param.name; });

TEST_F(DirectoryTest, RelativeDirectoryIsMadeInTheCurrentDirectoryAndRecordedAsTyped)
{
    ASSERT_NO_FATAL_FAILURE(InstallInto("QlxRelative"));
    const std::string made = JoinPath(kWorkDir, "QlxRelative");
    ExpectProductInstalled(made);
    ExpectRecords("QlxRelative");
    ExpectLinks(made + "\\QLX.exe");
}

struct LongCase {
    const char* name;
    size_t longest;       // characters in the longest installed path, dir\\Uninstall.exe
    const char* message;  // "" for a completed installation
};

class LongDirectoryTest : public SetupTest, public ::testing::WithParamInterface<LongCase> { };

// Every directory whose files fit in MAX_PATH installs; one whose longest
// file would not is refused before anything is written into it.
TEST_P(LongDirectoryTest, InstallsWhenEveryFileFitsMaxPath)
{
    const LongCase& c = GetParam();
    const std::string parent = "C:\\QlxLong";
    const std::string dir = parent + "\\" + std::string(c.longest - parent.size() - 1 - strlen("\\Uninstall.exe"), 'L');
    ASSERT_EQ(JoinPath(dir, "Uninstall.exe").size(), c.longest);
    m_prefix.AddDir(parent);
    ASSERT_TRUE(CreateDirectoryA(parent.c_str(), nullptr));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Type(dir));
    const Outcome outcome = PressOk();
    if (!*c.message) {
        ASSERT_EQ(outcome.kind, Outcome::kFinished) << outcome.Describe();
        CloseFinished();
        ExpectProductInstalled(dir);
        ExpectRecords(dir);
        ExpectLinks(dir + "\\QLX.exe");
        return;
    }
    ASSERT_EQ(outcome.kind, Outcome::kMessageBox) << outcome.Describe();
    EXPECT_EQ(outcome.box.text, c.message);
    EXPECT_EQ(outcome.box.buttons, std::vector<int> { IDOK });
    ASSERT_NO_FATAL_FAILURE(Answer(outcome.box.text, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return m_dialog.Editing(); }, 5000)) << "not back to editing";
    EXPECT_EQ(ListDir(dir), std::vector<std::string> {});
    ExpectNoRecords();
    ExpectNoLinks();
    Click(m_dialog.Cancel());
    ExpectExits();
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongDirectoryTest,
    ::testing::Values(LongCase { "FilesFit", MAX_PATH - 1, "" }, LongCase { "FileTooLong", MAX_PATH, "Invalid Path" }),
    [](const ::testing::TestParamInfo<LongCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
