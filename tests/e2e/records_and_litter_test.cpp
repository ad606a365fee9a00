// The records setup.exe reads (a previous installation, the Shell Folders values)
// in shapes it must not take for more than they are, and the promise that
// an installation writes nothing but its own files, links and records.
#include "setup_test.h"

namespace e2e {
namespace {

struct RecordCase {
    const char* name;
    std::optional<std::string> path;  // the App Paths "Path" value; nullopt: none
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnusableRecordTest : public SetupTest, public ::testing::WithParamInterface<RecordCase> { };

// Such a record counts as no previous installation: no question, the
// default proposal, and a fresh install's question for an existing directory.
TEST_P(UnusableRecordTest, CountsAsNoPreviousInstallation)
{
    const RecordCase& c = GetParam();
    ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, kProgramPathValue, "C:\\QlxRecorded\\QLX.exe"));
    if (c.path) {
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, kInstallDirValue, *c.path));
    }
    ASSERT_TRUE(CreateDirectoryA(kDefaultDir, nullptr));
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(TextOf(m_dialog.Edit()), kDefaultDir);
    ASSERT_NO_FATAL_FAILURE(PressOkIntoExisting(IDNO));
    Click(m_dialog.Cancel());
    ExpectExits();
}

INSTANTIATE_TEST_SUITE_P(AppPaths, UnusableRecordTest,
    ::testing::Values(RecordCase { "NoPath", std::nullopt }, RecordCase { "EmptyPath", "" },
        RecordCase { "PathLongerThan261Bytes", "C:\\" + std::string(270, 'q') }),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

using RecordsTest = SetupTest;

TEST_F(RecordsTest, MissingDesktopValueMakesNoDesktopLinkAnywhere)
{
    ASSERT_TRUE(DeleteValue(HKEY_CURRENT_USER, kShellFoldersKey, kDesktopValue));
    ASSERT_NO_FATAL_FAILURE(InstallInto(""));
    ExpectProductInstalled(kDefaultDir);
    ExpectRecords(kDefaultDir);
    EXPECT_FALSE(FileExists(m_prefix.DesktopLink()));
    // With an empty folder the link path is "\QLX.lnk", the root of the
    // current drive.
    EXPECT_FALSE(FileExists("C:\\QLX.lnk"));
    EXPECT_FALSE(FileExists(JoinPath(kWorkDir, kLinkName)));
    auto link = ReadLink(m_prefix.ProgramsLink());
    ASSERT_TRUE(link) << "the Programs link must still be made";
    EXPECT_EQ(link->target, "C:\\Program Files\\Quorlax\\QLX.exe");
}

TEST_F(RecordsTest, FreshInstallChangesNothingElse)
{
    const PrefixSnapshot before = SnapshotPrefix();
    ASSERT_GT(before.disk.size(), 100u);
    ASSERT_GT(before.machine.size(), 100u);

    ASSERT_NO_FATAL_FAILURE(InstallInto(""));
    const PrefixChanges changes = ChangesSince(before);

    const std::string installed = Lower(kDefaultDir);
    const std::vector<std::string> own
        = { "added " + installed, "added " + Lower(m_prefix.DesktopLink()), "added " + Lower(m_prefix.ProgramsLink()) };
    std::vector<std::string> unexpected;
    for (const std::string& change : changes.disk) {
        const bool inside = change.rfind("added " + installed + "\\", 0) == 0;
        if (!inside && std::find(own.begin(), own.end(), change) == own.end())
            unexpected.push_back(change);
    }
    EXPECT_EQ(unexpected, std::vector<std::string> {}) << "on the C: drive";

    const std::string appPaths = StoredKeyPath(HKEY_LOCAL_MACHINE, kAppPathsKey);
    const std::string uninstall = StoredKeyPath(HKEY_LOCAL_MACHINE, kUninstallKey);
    ASSERT_NE(appPaths, "");
    ASSERT_NE(uninstall, "");
    const std::vector<std::string> records = {
        "added " + appPaths,
        "added " + appPaths + "\\[Path]",
        "added " + appPaths + "\\[]",
        "added " + uninstall,
        "added " + uninstall + "\\[DisplayName]",
        "added " + uninstall + "\\[UninstallString]",
    };
    EXPECT_EQ(changes.machine, Lower(records)) << "under HKEY_LOCAL_MACHINE\\Software";
    EXPECT_EQ(changes.user, std::vector<std::string> {}) << "under HKEY_CURRENT_USER\\Software";
}

}  // namespace
}  // namespace e2e
