// The removal engine of Uninstall.exe on made-up installations.
#include <shlobj.h>

#include <algorithm>

#include "installation_test.h"
#include "product/uninstall/removal.h"

namespace {

std::string Upper(std::string text)
{
    ::CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

class RemovalTest : public InstallationTest {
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
    ::SetFileAttributesA(In(m_dir, kHelpFile).c_str(), FILE_ATTRIBUTE_READONLY);
    CRemovalReport report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    EXPECT_FALSE(report.m_bFolderKept);
    ExpectNothingLeft();
}

TEST_F(RemovalTest, KeepsTheUsersFilesAndTheirFolder)
{
    InstallEverything();
    ASSERT_TRUE(WriteText(In(m_dir, "notes.txt"), "mine"));
    m_scratch.MakeSub("Quorlax\\Letters");

    CRemovalReport report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    EXPECT_TRUE(report.m_bFolderKept);
    std::vector<std::string> left = ListDir(m_dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string> { "Letters", "notes.txt" }), left);
    EXPECT_EQ("mine", ReadText(In(m_dir, "notes.txt")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(PathExists(In(m_desktop, kLinkName)));
}

// Without a record that names the directory, Uninstall.exe was copied
// there or the setup program stopped before it wrote one: the product's
// names alone do not make the files ours.
TEST_F(RemovalTest, RemovesNothingWhereNoRecordNamesTheDirectory)
{
    const std::string other = m_scratch.MakeSub("Other");
    struct {
        const char* name;
        std::string recordDir;
    } const cases[] = {
        { "no records", "" },
        { "records of another directory", other },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteKeyTree(HKEY_LOCAL_MACHINE, kAppPathsKey);
        DeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallKey);
        InstallAllFiles(m_dir);
        MakeLinkTo(m_desktop, In(m_dir, kMainProgram));
        if (!c.recordDir.empty())
            WriteRecords(c.recordDir);

        CRemovalReport report = Remove(m_dir);
        EXPECT_FALSE(report.m_bInstalled);
        EXPECT_FALSE(report.IsComplete());
        EXPECT_EQ(4u, ListDir(m_dir).size());
        EXPECT_TRUE(PathExists(In(m_desktop, kLinkName)));
        EXPECT_EQ(!c.recordDir.empty(), KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
        EXPECT_EQ(!c.recordDir.empty(), KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    }
}

// The links and records of another directory stay.
TEST_F(RemovalTest, LeavesWhatBelongsToAnotherDirectory)
{
    std::string other = m_scratch.MakeSub("Other");
    InstallAllFiles(m_dir);
    InstallAllFiles(other);
    WriteUninstallEntry("\"" + In(m_dir, kUninstaller) + "\"");
    WriteAppPath(other);
    MakeLinkTo(m_desktop, In(other, kMainProgram));
    // Ours by folder but not the main program: not a link the setup made.
    MakeLinkTo(m_programs, In(m_dir, kHelpFile));

    CRemovalReport report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    EXPECT_FALSE(PathExists(m_dir));
    EXPECT_EQ(4u, ListDir(other).size());
    EXPECT_EQ(other, ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_TRUE(PathExists(In(m_desktop, kLinkName)));
    EXPECT_TRUE(PathExists(In(m_programs, kLinkName)));
}

// The records and links name the directory in the forms the setup program
// and users may give it, and the uninstaller may know its folder by another
// path: all of them lead to the same folder, so all of them are ours.
TEST_F(RemovalTest, RecognizesItsRecordsInEveryForm)
{
    const std::string parent = m_scratch.path();
    struct {
        const char* name;
        std::string recordDir;
        std::string uninstallString;
        std::string removeDir;
    } const cases[] = {
        { "quoted, as written", m_dir, "\"" + In(m_dir, kUninstaller) + "\"", m_dir },
        { "unquoted", m_dir, In(m_dir, kUninstaller), m_dir },
        { "other letter case", Upper(m_dir), "\"" + Upper(In(m_dir, kUninstaller)) + "\"", m_dir },
        { "trailing backslash, blanks", m_dir + "\\", "  \"" + In(m_dir, kUninstaller) + "\" ", m_dir },
        { "doubled backslash", parent + "\\\\Quorlax", "\"" + parent + "\\\\Quorlax\\Uninstall.exe\"", m_dir },
        { "trailing dot", m_dir + ".", "\"" + m_dir + ".\\Uninstall.exe\"", m_dir },
        { "dot dot inside", parent + "\\Quorlax\\..\\Quorlax",
            "\"" + parent + "\\Desktop\\..\\Quorlax\\Uninstall.exe\"", m_dir },
        { "long path prefix", "\\\\?\\" + m_dir, "\"\\\\?\\" + In(m_dir, kUninstaller) + "\"", m_dir },
        { "removed through the Z: drive", m_dir, "\"" + In(m_dir, kUninstaller) + "\"", ThroughUnixDrive(m_dir) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.removeDir.empty());
        InstallAllFiles(m_dir);
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, nullptr, In(c.recordDir, kMainProgram)));
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path", c.recordDir));
        WriteUninstallEntry(c.uninstallString);
        MakeLinkTo(m_desktop, In(c.recordDir, kMainProgram));
        MakeLinkTo(m_programs, In(m_dir, kMainProgram));
        ASSERT_TRUE(IsInstalledIn(c.removeDir.c_str()));

        CRemovalReport report = Remove(c.removeDir);
        EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
        ExpectNothingLeft();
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
    EXPECT_FALSE(report.m_bInstalled);
    EXPECT_EQ(0, report.m_nItems);
    EXPECT_EQ(4u, ListDir(other).size());
    EXPECT_EQ(other, ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_TRUE(PathExists(In(m_desktop, kLinkName)));
}

// A file in use stays and is reported. Uninstall.exe and the Uninstall
// record stay with it, so that running Uninstall again, as the report
// advises, is possible; and that run finishes.
TEST_F(RemovalTest, KeepsTheUninstallerWhileAnythingStays)
{
    const std::string appPaths = std::string("HKEY_LOCAL_MACHINE\\") + kAppPathsKey;
    const std::string uninstallKey = std::string("HKEY_LOCAL_MACHINE\\") + kUninstallKey;
    struct {
        const char* busy;
        std::vector<std::string> stays;
    } const cases[] = {
        { kMainProgram, { kMainProgram, appPaths, kUninstaller, uninstallKey } },
        { kHelpFile, { kHelpFile, kUninstaller, uninstallKey } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy);
        InstallEverything();
        std::string busy = In(m_dir, c.busy);
        CHandle busyFile(
            ::CreateFileA(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(busyFile.IsValid());

        CRemovalReport report = Remove(m_dir);
        busyFile.Close();
        std::vector<std::string> expected;
        for (const std::string& item : c.stays)
            expected.push_back(item.find('\\') == std::string::npos ? In(m_dir, item.c_str()) : item);
        EXPECT_EQ(expected, Items(report));
        std::vector<std::string> left = ListDir(m_dir);
        std::sort(left.begin(), left.end());
        EXPECT_EQ((std::vector<std::string> { c.busy, kUninstaller }), left);
        EXPECT_EQ(
            "\"" + In(m_dir, kUninstaller) + "\"", ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"));
        EXPECT_FALSE(PathExists(In(m_desktop, kLinkName)));

        report = Remove(m_dir);
        EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
        ExpectNothingLeft();
        ::CreateDirectoryA(m_dir.c_str(), nullptr);
    }
}

// A folder the user or the system has anyway stays when the product leaves
// it empty: the product was installed into it, not with it.
TEST_F(RemovalTest, LeavesTheUsersOwnFolders)
{
    char music[MAX_PATH] = "";
    ASSERT_EQ(S_OK, ::SHGetFolderPathA(nullptr, CSIDL_MYMUSIC | CSIDL_FLAG_CREATE, nullptr, 0, music));
    ASSERT_TRUE(ListDir(music).empty()) << music;
    struct {
        const char* name;
        std::string dir;
    } const cases[] = {
        { "the Desktop, which held the link", m_desktop },
        { "the Music folder", music },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallAllFiles(c.dir);
        WriteRecords(c.dir);
        MakeLinkTo(m_desktop, In(c.dir, kMainProgram));

        CRemovalReport report = Remove(c.dir);
        EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
        EXPECT_FALSE(report.m_bFolderKept);
        EXPECT_TRUE(PathExists(c.dir));
        EXPECT_TRUE(ListDir(c.dir).empty());
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        ::CreateDirectoryA(c.dir.c_str(), nullptr);
    }
}

}  // namespace
