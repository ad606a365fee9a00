// The records setup.exe reads (a previous installation, the Shell Folders values)
// in shapes it must not take for more than they are, and the promise that
// an installation writes nothing but its own files, links and records.
#include "setup_test.h"

namespace e2e {
namespace {

struct CRecordCase {
    const char* name;
    std::optional<std::string> path;  // the App Paths "Path" value; nullopt: none
    DWORD type = REG_SZ;              // and its type
};

void PrintTo(const CRecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnusableRecordTest : public SetupTest, public ::testing::WithParamInterface<CRecordCase> { };

// Such a record counts as no previous installation: no question, the
// default proposal, and a fresh install's question for an existing directory.
// A relative one would name the folder setup.exe was started in, with the
// user's own files there.
TEST_P(UnusableRecordTest, CountsAsNoPreviousInstallation)
{
    const CRecordCase& c = GetParam();
    ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, kProgramPathValue, kMainProgram));
    if (c.path) {
        CRegValue value;
        value.type = c.type;
        value.data.assign(c.path->begin(), c.path->end());
        value.data.push_back(0);
        ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kAppPathsKey, kInstallDirValue, value));
    }
    const std::string users = JoinPath(kWorkDir, kHelpFile);
    ASSERT_TRUE(WriteText(users, "the user's help"));
    ASSERT_TRUE(CreateDirectoryA(kDefaultDir, nullptr));
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(TextOf(m_dialog.Edit()), kDefaultDir);
    ASSERT_NO_FATAL_FAILURE(PressOkIntoExisting(IDNO));
    Click(m_dialog.Cancel());
    ExpectExits();
    EXPECT_EQ(ListDir(kWorkDir), std::vector<std::string> { kHelpFile });
    EXPECT_TRUE(ReadText(users) == std::string("the user's help")) << users << " changed";
}

INSTANTIATE_TEST_SUITE_P(AppPaths, UnusableRecordTest,
    ::testing::Values(CRecordCase { "NoPath", std::nullopt }, CRecordCase { "EmptyPath", "" },
        CRecordCase { "PathLongerThan261Bytes", "C:\\" + std::string(270, 'q') }, CRecordCase { "CurrentFolder", "." },
        CRecordCase { "RelativeToTheCurrentDrive", "\\QlxWork" },
        // Its four bytes read "C:\" and a NUL.
        CRecordCase { "Number", std::string("C:\\", 3), REG_DWORD }),
    [](const ::testing::TestParamInfo<CRecordCase>& info) { return info.param.name; });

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

// The folders a link must never go into when a Shell Folders value names
// them, and the folder setup.exe was started in (a relative value's).
std::vector<std::string> SystemLinkFolders()
{
    char windows[MAX_PATH], system[MAX_PATH], wow64[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    GetSystemDirectoryA(system, MAX_PATH);
    std::vector<std::string> folders = { windows, system, "C:\\", kWorkDir, "C:\\Program Files" };
    const UINT n = GetSystemWow64DirectoryA(wow64, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        folders.push_back(wow64);
    return folders;
}

struct CShellFolderCase {
    const char* name;
    DWORD type;
    std::string text;  // the value's text; its data is the text and one NUL
};

void PrintTo(const CShellFolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlantedShellFolderTest : public SetupTest, public ::testing::WithParamInterface<CShellFolderCase> { };

// A value that names a system folder, or no folder in the ordinary form,
// counts as missing: setup.exe completes, with both records, and writes no
// link anywhere, least of all into that folder or where a current folder
// would take it ("\QLX.lnk").
TEST_P(PlantedShellFolderTest, GetsNoLinkAndSetupCompletes)
{
    const CShellFolderCase& c = GetParam();
    CRegValue value;
    value.type = c.type;
    value.data.assign(c.text.begin(), c.text.end());
    value.data.push_back(0);
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, kShellFoldersKey, kDesktopValue, value));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, kShellFoldersKey, kProgramsValue, value));
    const std::vector<std::string> folders = SystemLinkFolders();
    for (const std::string& folder : folders)
        ASSERT_FALSE(FileExists(JoinPath(folder, kLinkName))) << "a link there already: " << folder;

    ASSERT_NO_FATAL_FAILURE(InstallInto(""));
    ExpectProductInstalled(kDefaultDir);
    ExpectRecords(kDefaultDir);
    for (const std::string& folder : folders) {
        EXPECT_FALSE(FileExists(JoinPath(folder, kLinkName))) << folder;
        DeleteFileA(JoinPath(folder, kLinkName).c_str());
    }
    EXPECT_FALSE(FileExists(JoinPath(kDefaultDir, kLinkName)));
    EXPECT_FALSE(FileExists(m_prefix.DesktopLink()));
    EXPECT_FALSE(FileExists(m_prefix.ProgramsLink()));
}

INSTANTIATE_TEST_SUITE_P(ShellFolders, PlantedShellFolderTest,
    ::testing::Values(CShellFolderCase { "SystemFolder", REG_SZ, "C:\\windows\\system32" },
        CShellFolderCase { "WindowsFolder", REG_SZ, "C:\\windows" },
        CShellFolderCase { "WindowsFolderExpanded", REG_EXPAND_SZ, "%SystemRoot%" },
        CShellFolderCase { "DevicePath", REG_SZ, "\\\\.\\C:\\windows" },
        CShellFolderCase { "VerbatimPath", REG_SZ, "\\\\?\\C:\\windows" },
        CShellFolderCase { "ThroughAParent", REG_SZ, "C:\\x\\..\\windows" },
        CShellFolderCase { "CurrentFolder", REG_SZ, "." }, CShellFolderCase { "DriveOnly", REG_SZ, "C:" },
        CShellFolderCase { "DriveRoot", REG_SZ, "C:\\" },
        CShellFolderCase { "ProgramFiles", REG_SZ, "C:\\Program Files" },
        CShellFolderCase { "InstallDirectory", REG_SZ, kDefaultDir },
        CShellFolderCase { "ListOfTexts", REG_MULTI_SZ, std::string("C:\\users\0", 9) },
        CShellFolderCase { "Bytes", REG_BINARY, "C:\\users" }),
    [](const ::testing::TestParamInfo<CShellFolderCase>& info) { return info.param.name; });

// Asking the shell for the Desktop folder writes the Shell Folders value
// back from User Shell Folders, and setup.exe's own use of the shell for
// the links does so while it runs, after it has read the value. The link
// goes where the value it read names, and the Windows folder the shell's
// own text names gets none.
TEST_F(RecordsTest, ShellRewritingShellFoldersLeavesNoLinkInASystemFolder)
{
    const CSavedKey user(HKEY_CURRENT_USER, kUserShellFoldersKey);
    ASSERT_TRUE(user.ok());
    char windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
    const std::string windowsLink = JoinPath(windows, kLinkName);
    ASSERT_FALSE(FileExists(windowsLink));
    CRegValue expand;
    expand.type = REG_EXPAND_SZ;
    const std::string text = "%SystemRoot%";
    expand.data.assign(text.begin(), text.end());
    expand.data.push_back(0);
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, kUserShellFoldersKey, kDesktopValue, expand));
    ASSERT_TRUE(WriteString(HKEY_CURRENT_USER, kShellFoldersKey, kDesktopValue, m_prefix.desktop));

    ASSERT_NO_FATAL_FAILURE(InstallInto(""));
    const std::string after = ReadString(HKEY_CURRENT_USER, kShellFoldersKey, kDesktopValue).value_or("");
    ExpectProductInstalled(kDefaultDir);
    ExpectRecords(kDefaultDir);
    EXPECT_FALSE(FileExists(windowsLink)) << "a link in the Windows folder";
    DeleteFileA(windowsLink.c_str());
    ExpectLinks(JoinPath(kDefaultDir, kMainProgram));
    // The shell's part, which the uninstaller must allow for: the value no
    // longer names the folder that holds the link.
    EXPECT_EQ(Lower(after), Lower(windows)) << "the shell did not rewrite the value during the run";
}

TEST_F(RecordsTest, FreshInstallChangesNothingElse)
{
    const CPrefixSnapshot before = SnapshotPrefix();
    ASSERT_GT(before.disk.size(), 100u);
    ASSERT_GT(before.machine.size(), 100u);

    ASSERT_NO_FATAL_FAILURE(InstallInto(""));
    const CPrefixChanges changes = ChangesSince(before);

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
