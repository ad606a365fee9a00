// The removal engine of Uninstall.exe on made-up installations.
#include <algorithm>

#include "installation_test.h"
#include "product/uninstall/removal.h"

namespace {

std::string Upper(std::string text)
{
    ::CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

class RemovalTest : public CInstallationTest {
protected:
    RemovalTest()
        : m_desktop(m_scratch.MakeSub("Desktop"))
        , m_programs(m_scratch.MakeSub("Programs"))
    {
        PointShellFolders(m_desktop, m_programs);
    }

    // A complete installation into m_dir.
    void InstallEverything()
    {
        InstallAllFiles(m_dir);
        WriteRecords(m_dir);
        MakeLinkTo(m_desktop, In(m_dir, kMainProgram));
        MakeLinkTo(m_programs, In(m_dir, kMainProgram));
    }

    CRemovalReport Remove(const std::string& dir)
    {
        CRemovalReport report;
        RemoveInstallation(dir.c_str(), &report);
        return report;
    }

    static std::vector<std::string> Items(const CRemovalReport& report)
    {
        return std::vector<std::string>(report.m_szItems, report.m_szItems + report.m_nItems);
    }

    void ExpectNothingLeft()
    {
        EXPECT_FALSE(PathExists(m_dir));
        EXPECT_FALSE(PathExists(In(m_desktop, kLinkName)));
        EXPECT_FALSE(PathExists(In(m_programs, kLinkName)));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    }

    std::string m_desktop;
    std::string m_programs;
};

TEST_F(RemovalTest, RemovesACompleteInstallationAndItsDirectory)
{
    InstallEverything();
    CRemovalReport report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    EXPECT_FALSE(report.m_bFolderKept);
    ExpectNothingLeft();
}

TEST_F(RemovalTest, KeepsTheUsersFilesAndTheirFolder)
{
    InstallEverything();
    WriteBytes(In(m_dir, "notes.txt"), "mine");
    m_scratch.MakeSub("Quorlax\\Letters");

    CRemovalReport report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    EXPECT_TRUE(report.m_bFolderKept);
    std::vector<std::string> left = FolderEntries(m_dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string> { "Letters", "notes.txt" }), left);
    EXPECT_EQ("mine", ReadBytes(In(m_dir, "notes.txt")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(PathExists(In(m_desktop, kLinkName)));
}

TEST_F(RemovalTest, LeavesWhatBelongsToAnotherDirectory)
{
    std::string other = m_scratch.MakeSub("Other");
    InstallAllFiles(m_dir);
    InstallAllFiles(other);
    WriteRecords(other);
    MakeLinkTo(m_desktop, In(other, kMainProgram));
    // Ours by folder but not the main program: not a link the setup made.
    MakeLinkTo(m_programs, In(m_dir, kHelpFile));

    CRemovalReport report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    EXPECT_FALSE(PathExists(m_dir));
    EXPECT_EQ(4u, FolderEntries(other).size());
    EXPECT_EQ(other, ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path"));
    EXPECT_EQ("\"" + In(other, kUninstaller) + "\"", ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"));
    EXPECT_TRUE(PathExists(In(m_desktop, kLinkName)));
    EXPECT_TRUE(PathExists(In(m_programs, kLinkName)));
}

// The records name the directory in the forms the setup program and users
// may give it; all of them are ours.
TEST_F(RemovalTest, RecognizesItsRecordsInEveryForm)
{
    struct {
        const char* pszCase;
        std::string appPath;
        std::string uninstallString;
    } const cases[] = {
        { "quoted, as written", m_dir, "\"" + In(m_dir, kUninstaller) + "\"" },
        { "unquoted", m_dir, In(m_dir, kUninstaller) },
        { "other letter case", Upper(m_dir), "\"" + Upper(In(m_dir, kUninstaller)) + "\"" },
        { "trailing backslash, blanks", m_dir + "\\", "  \"" + In(m_dir, kUninstaller) + "\" " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        InstallAllFiles(m_dir);
        WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path", c.appPath);
        WriteUninstallEntry(c.uninstallString);
        CRemovalReport report = Remove(m_dir);
        EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        ::CreateDirectoryA(m_dir.c_str(), nullptr);
    }
}

TEST_F(RemovalTest, ASecondRunIsHarmless)
{
    InstallEverything();
    ASSERT_TRUE(Remove(m_dir).IsComplete());
    // Meanwhile the product went into another directory.
    std::string other = m_scratch.MakeSub("Other");
    InstallAllFiles(other);
    WriteRecords(other);
    MakeLinkTo(m_desktop, In(other, kMainProgram));

    CRemovalReport report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    EXPECT_FALSE(report.m_bFolderKept);
    EXPECT_EQ(4u, FolderEntries(other).size());
    EXPECT_EQ(other, ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_TRUE(PathExists(In(m_desktop, kLinkName)));
}

// What a setup program stopped by an error leaves: some files, the links,
// no records.
TEST_F(RemovalTest, RemovesAPartialInstallation)
{
    InstallFiles(m_dir, { kMainProgram, kHelpFile });
    MakeLinkTo(m_desktop, In(m_dir, kMainProgram));
    ::SetFileAttributesA(In(m_dir, kHelpFile).c_str(), FILE_ATTRIBUTE_READONLY);

    CRemovalReport report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    ExpectNothingLeft();
}

// A file in use stays and is reported; the record that leads to it stays
// too, so that a later run can finish, and that run does.
TEST_F(RemovalTest, ReportsWhatItCannotRemoveAndFinishesLater)
{
    InstallEverything();
    std::string mainProgram = In(m_dir, kMainProgram);
    HANDLE hBusy
        = ::CreateFileA(mainProgram.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hBusy);

    CRemovalReport report = Remove(m_dir);
    ::CloseHandle(hBusy);
    EXPECT_EQ(
        (std::vector<std::string> { mainProgram, std::string("HKEY_LOCAL_MACHINE\\") + kAppPathsKey }), Items(report));
    EXPECT_EQ((std::vector<std::string> { kMainProgram }), FolderEntries(m_dir));
    EXPECT_EQ(m_dir, ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(PathExists(In(m_desktop, kLinkName)));

    report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    ExpectNothingLeft();
}

}  // namespace
