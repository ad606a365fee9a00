// What lies outside the install directory stays as it was: another drive's
// folder that only looks like the recorded one, and another user's files
// reached through links planted in the target.
#include "setup_test.h"
#include "win/file_id.h"

namespace e2e {
namespace {

// The two_drives fixture's folders, D:\Quorlax and E:\Backup: two folders
// whose serial and index agree, emptied before and after each scenario.
class OtherDriveTest : public SetupTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetupTest::SetUp());
        m_folders = TwoDriveFolders();
        ASSERT_EQ(m_folders.size(), 2u) << "QLX_TWO_DRIVES does not name the two_drives fixture's folders";
        ASSERT_TRUE(ShareVolumeAndIndex(m_folders[0], m_folders[1])) << "the drives no longer look like one folder";
        for (const std::string& folder : m_folders)
            ASSERT_TRUE(EmptyDir(folder)) << folder;
    }
    void TearDown() override
    {
        SetupTest::TearDown();
        for (const std::string& folder : m_folders)
            EmptyDir(folder);
    }

    std::vector<std::string> m_folders;
};

TEST_F(OtherDriveTest, AReinstallIntoTheOtherDrivesExistingFolderAsksFirst)
{
    const std::string& recorded = m_folders[0];
    const std::string& other = m_folders[1];
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Type(recorded));
    Click(m_dialog.Ok());
    ASSERT_NO_FATAL_FAILURE(Answer(kExistsQuestion, IDYES));
    Outcome outcome = WaitOutcome(m_setup, m_dialog);
    ASSERT_EQ(outcome.kind, Outcome::kFinished) << outcome.Describe();
    CloseFinished();
    ASSERT_NO_FATAL_FAILURE(ExpectRecords(recorded));

    const std::vector<BYTE> users = { 'm', 'i', 'n', 'e' };
    ASSERT_TRUE(WriteBytes(JoinPath(other, kHelpFile), users));
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(Answer(kReinstallQuestion, IDYES));
    m_dialog.hwnd = m_setup.WaitDialog();
    ASSERT_NE(m_dialog.hwnd, nullptr);
    ASSERT_NO_FATAL_FAILURE(Type(other));
    outcome = PressOk();
    ASSERT_EQ(outcome.kind, Outcome::kMessageBox) << outcome.Describe();
    EXPECT_EQ(outcome.box.text, kExistsQuestion);
    ASSERT_NO_FATAL_FAILURE(Answer(kExistsQuestion, IDNO));
    EXPECT_TRUE(WaitUntil([&] { return m_dialog.Editing(); }, 5000)) << "not back to editing";
    EXPECT_EQ(ListDir(other), std::vector<std::string> { kHelpFile });
    EXPECT_TRUE(ReadBytes(JoinPath(other, kHelpFile)) == users) << "the user's " << kHelpFile << " changed";
    ExpectRecords(recorded);
    Click(m_dialog.Cancel());
    ExpectExits();
}

struct PlantedCase {
    const char* name;
    const char* entry;   // the name in the target that is planted as a link
    const char* victim;  // the file of C:\victim it leads to
    bool reinstall;      // over an installation setup.exe made there, else fresh
};

class PlantedLinkTest : public SetupTest, public ::testing::WithParamInterface<PlantedCase> {
protected:
    static constexpr char kTarget[] = "C:\\QlxPlanted";
    static constexpr char kVictims[] = "C:\\victim";
};

// Another user's files behind links in the target: setup.exe refuses with
// "Error in installing", and the files keep their bytes and times, the links
// stay. Under Wine a Unix link can only be left: deleting it would delete
// what it leads to.
TEST_P(PlantedLinkTest, RefusesAndLeavesWhatTheLinkLeadsTo)
{
    const PlantedCase& c = GetParam();
    m_prefix.AddDir(kTarget);
    m_prefix.AddDir(kVictims);
    ASSERT_TRUE(CreateDirectoryA(kVictims, nullptr));
    const FILETIME old = { 0x12345678, 0x01c00000 };
    for (const char* name : { "thesis.txt", "notes.txt" }) {
        const std::string path = JoinPath(kVictims, name);
        ASSERT_TRUE(WriteText(path, std::string("the user's ") + name));
        CHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(SetFileTime(file.m_h, nullptr, nullptr, &old));
    }
    const TreeSnapshot victims = SnapshotTree(kVictims, {});

    const std::string entry = JoinPath(kTarget, c.entry);
    const std::string victim = JoinPath(kVictims, c.victim);
    if (c.reinstall) {
        ASSERT_NO_FATAL_FAILURE(InstallInto(kTarget));
        DeleteFileA(entry.c_str());
    } else {
        ASSERT_TRUE(CreateDirectoryA(kTarget, nullptr));
    }
    const UnixLink link(entry, victim);
    ASSERT_TRUE(link.ok());

    if (c.reinstall) {
        ASSERT_NO_FATAL_FAILURE(Launch());
        ASSERT_NO_FATAL_FAILURE(Answer(kReinstallQuestion, IDYES));
        m_dialog.hwnd = m_setup.WaitDialog();
        ASSERT_NE(m_dialog.hwnd, nullptr);
        Click(m_dialog.Ok());
    } else {
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(Type(kTarget));
        Click(m_dialog.Ok());
        ASSERT_NO_FATAL_FAILURE(Answer(kExistsQuestion, IDYES));
    }
    const Outcome outcome = WaitOutcome(m_setup, m_dialog);
    ASSERT_EQ(outcome.kind, Outcome::kMessageBox) << outcome.Describe();
    EXPECT_EQ(outcome.box.text, kErrorInstalling);
    ASSERT_NO_FATAL_FAILURE(Answer(kErrorInstalling, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return m_dialog.Editing(); }, 5000)) << "not back to editing";
    Click(m_dialog.Cancel());
    ExpectExits();

    EXPECT_EQ(DiffTrees(victims, SnapshotTree(kVictims, {})), std::vector<std::string> {});
    EXPECT_EQ(ReadText(victim), "the user's " + std::string(c.victim));
    EXPECT_TRUE(SameFileObject(entry.c_str(), victim.c_str())) << "the link no longer leads to " << victim;
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedLinkTest,
    ::testing::Values(PlantedCase { "HelpFile", kHelpFile, "thesis.txt", false },
        PlantedCase { "StagingFile", kStagingFileName, "notes.txt", false },
        PlantedCase { "HelpFileOnReinstall", kHelpFile, "thesis.txt", true },
        PlantedCase { "StagingFileOnReinstall", kStagingFileName, "notes.txt", true }),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
