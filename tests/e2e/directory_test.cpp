// The directory the user types: one that exists, one whose parent is
// missing, trailing backslashes, the forms that are not absolute, and long
// ones.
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
    ASSERT_NO_FATAL_FAILURE(PressOkIntoExisting(GetParam()));
    if (GetParam() == IDYES) {
        ExpectProductInstalled(dir);
        ExpectRecords(dir);
        return;
    }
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
    COutcome outcome = PressOk();
    ASSERT_EQ(outcome.kind, COutcome::kMessageBox) << outcome.Describe();
    EXPECT_EQ(outcome.box.text, kCannotCreate);
    EXPECT_EQ(outcome.box.buttons, std::vector<int> { IDOK });
    ASSERT_NO_FATAL_FAILURE(Answer(kCannotCreate, IDOK));
    ASSERT_TRUE(WaitUntil([&] { return m_dialog.Editing(); }, 5000)) << "not back to editing";
    EXPECT_FALSE(DirExists("C:\\QlxMissing"));
    ExpectNoRecords();

    ASSERT_NO_FATAL_FAILURE(Type("C:\\QlxCorrected"));
    outcome = PressOk();
    ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
    CloseFinished();
    ExpectProductInstalled("C:\\QlxCorrected");
    ExpectRecords("C:\\QlxCorrected");
}

struct CTrailingCase {
    const char* name;
    const char* typed;
    const char* recorded;  // the directory the records carry
};

void PrintTo(const CTrailingCase& c, std::ostream* os)
{
    *os << c.name << " (typed \"" << c.typed << "\")";
}

class TrailingBackslashTest : public SetupTest, public ::testing::WithParamInterface<CTrailingCase> { };

// Only one trailing backslash is dropped; with two, the records keep one.
TEST_P(TrailingBackslashTest, DropsOneBackslash)
{
    const CTrailingCase& c = GetParam();
    m_prefix.AddDir("C:\\QlxTrail");
    ASSERT_NO_FATAL_FAILURE(InstallInto(c.typed));
    ExpectProductInstalled("C:\\QlxTrail");
    ExpectRecords(c.recorded);
    ExpectLinks("C:\\QlxTrail\\QLX.exe");
}

INSTANTIATE_TEST_SUITE_P(Backslashes, TrailingBackslashTest,
    ::testing::Values(CTrailingCase { "One", "C:\\QlxTrail\\", "C:\\QlxTrail" },
        CTrailingCase { "Two", "C:\\QlxTrail\\\\", "C:\\QlxTrail\\" }),
    [](const ::testing::TestParamInfo<CTrailingCase>& info) { return info.param.name; });

struct CFormCase {
    const char* name;
    const char* typed;
    const char* used;  // the absolute directory the files, links and records name
    bool exists;       // already there, so a fresh install asks first
};

void PrintTo(const CFormCase& c, std::ostream* os)
{
    *os << c.name << " (typed \"" << c.typed << "\")";
}

class DirectoryFormTest : public SetupTest, public ::testing::WithParamInterface<CFormCase> {
protected:
    // The root and the work directory stay; only what went into them goes.
    void TearDown() override
    {
        m_setup.Kill();
        for (const char* name : kInstalledFiles)
            DeleteFileA(JoinPath(GetParam().used, name).c_str());
        DeleteFileA(JoinPath(GetParam().used, kStagingFileName).c_str());
        SetupTest::TearDown();
    }
};

// A directory that is not absolute is resolved against setup.exe's current
// directory, kWorkDir on drive C, before it is created: the records then
// lead there from any other current directory.
TEST_P(DirectoryFormTest, RecordsTheAbsoluteDirectoryUsed)
{
    const CFormCase& c = GetParam();
    if (!c.exists)
        m_prefix.AddDir(c.used);
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Type(c.typed));
    if (c.exists) {
        ASSERT_NO_FATAL_FAILURE(PressOkIntoExisting(IDYES));
    } else {
        const COutcome outcome = PressOk();
        ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
        CloseFinished();
    }
    for (const char* name : kInstalledFiles)
        EXPECT_TRUE(FileExists(JoinPath(c.used, name))) << JoinPath(c.used, name);
    EXPECT_FALSE(FileExists(JoinPath(c.used, kStagingFileName)));
    if (!c.exists)
        ExpectProductInstalled(c.used);
    ExpectRecords(c.used);
    ExpectLinks(JoinPath(c.used, kMainProgram));
}

INSTANTIATE_TEST_SUITE_P(Forms, DirectoryFormTest,
    ::testing::Values(CFormCase { "Relative", "relq", "C:\\QlxWork\\relq", false },
        CFormCase { "RelativeWithBackslash", "relq\\", "C:\\QlxWork\\relq", false },
        CFormCase { "Dot", ".", "C:\\QlxWork", true },
        CFormCase { "DriveRelative", "C:qfoo", "C:\\QlxWork\\qfoo", false },
        CFormCase { "CurrentDriveRooted", "\\QlxRooted", "C:\\QlxRooted", false },
        // The root keeps its backslash: "C:" would be drive C's current
        // directory, and names in it are "C:\QLX.exe", not "C:\\QLX.exe".
        CFormCase { "DriveRoot", "C:\\", "C:\\", true }),
    [](const ::testing::TestParamInfo<CFormCase>& info) { return info.param.name; });

struct CLongCase {
    const char* name;
    size_t longest;       // characters in the longest installed path, dir\\Uninstall.exe
    const char* message;  // "" for a completed installation
};

void PrintTo(const CLongCase& c, std::ostream* os)
{
    *os << c.name << " (longest path " << c.longest << " characters)";
}

class LongDirectoryTest : public SetupTest, public ::testing::WithParamInterface<CLongCase> { };

// Every directory whose files fit in MAX_PATH installs; one whose longest
// file would not is refused before anything is written into it.
TEST_P(LongDirectoryTest, InstallsWhenEveryFileFitsMaxPath)
{
    const CLongCase& c = GetParam();
    const std::string parent = "C:\\QlxLong";
    const std::string dir = parent + "\\" + std::string(c.longest - parent.size() - 1 - strlen("\\Uninstall.exe"), 'L');
    ASSERT_EQ(JoinPath(dir, kUninstaller).size(), c.longest);
    m_prefix.AddDir(parent);
    ASSERT_TRUE(CreateDirectoryA(parent.c_str(), nullptr));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Type(dir));
    const COutcome outcome = PressOk();
    if (!*c.message) {
        ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
        CloseFinished();
        ExpectProductInstalled(dir);
        ExpectRecords(dir);
        ExpectLinks(dir + "\\QLX.exe");
        return;
    }
    ASSERT_EQ(outcome.kind, COutcome::kMessageBox) << outcome.Describe();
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
    ::testing::Values(
        CLongCase { "FilesFit", MAX_PATH - 1, "" }, CLongCase { "FileTooLong", MAX_PATH, "Invalid Path" }),
    [](const ::testing::TestParamInfo<CLongCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
