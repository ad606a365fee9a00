// What lies outside the install directory stays as it was: another drive's
// folder that only looks like the recorded one, and another user's files
// reached through links planted in the target or at a shortcut's path.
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
    COutcome outcome = WaitOutcome(m_setup, m_dialog);
    ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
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
    ASSERT_EQ(outcome.kind, COutcome::kMessageBox) << outcome.Describe();
    EXPECT_EQ(outcome.box.text, kExistsQuestion);
    ASSERT_NO_FATAL_FAILURE(Answer(kExistsQuestion, IDNO));
    EXPECT_TRUE(WaitUntil([&] { return m_dialog.Editing(); }, 5000)) << "not back to editing";
    EXPECT_EQ(ListDir(other), std::vector<std::string> { kHelpFile });
    EXPECT_TRUE(ReadBytes(JoinPath(other, kHelpFile)) == users) << "the user's " << kHelpFile << " changed";
    ExpectRecords(recorded);
    Click(m_dialog.Cancel());
    ExpectExits();
}

struct CPlantedCase {
    const char* name;
    const char* entry;   // the name in the target that is planted as a link
    const char* victim;  // the file of C:\victim it leads to
    bool reinstall;      // over an installation setup.exe made there, else fresh
};

class PlantedLinkTest : public SetupTest, public ::testing::WithParamInterface<CPlantedCase> {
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
    const CPlantedCase& c = GetParam();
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
    const CUnixLink link(entry, victim);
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
    const COutcome outcome = WaitOutcome(m_setup, m_dialog);
    ASSERT_EQ(outcome.kind, COutcome::kMessageBox) << outcome.Describe();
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
    ::testing::Values(CPlantedCase { "HelpFile", kHelpFile, "thesis.txt", false },
        CPlantedCase { "StagingFile", kStagingFileName, "notes.txt", false },
        CPlantedCase { "HelpFileOnReinstall", kHelpFile, "thesis.txt", true },
        CPlantedCase { "StagingFileOnReinstall", kStagingFileName, "notes.txt", true }),
    [](const ::testing::TestParamInfo<CPlantedCase>& info) { return std::string(info.param.name); });

enum class EPlant { kLinkToFile, kDanglingLink, kLinkToFolder, kHardLink };

struct CPlantedShortcutCase {
    const char* name;
    bool desktop;  // planted in the Desktop folder, else in Programs
    EPlant plant;
};

void PrintTo(const CPlantedShortcutCase& c, std::ostream* os)
{
    *os << c.name;
}

// The user's file, folder and missing name outside both link folders that
// a planted QLX.lnk leads to.
class PlantedShortcutTest : public SetupTest, public ::testing::WithParamInterface<CPlantedShortcutCase> {
protected:
    static constexpr char kVictims[] = "C:\\victim";
};

// A link planted at a shortcut's path is replaced as the entry it is, or
// left where it leads to a folder; the installation succeeds either way, and
// what it leads to keeps its bytes and times.
TEST_P(PlantedShortcutTest, LeavesWhatTheLinkLeadsTo)
{
    const CPlantedShortcutCase& c = GetParam();
    m_prefix.AddDir(kVictims);
    ASSERT_TRUE(CreateDirectoryA(kVictims, nullptr));
    const std::string sentinel = JoinPath(kVictims, "thesis.txt");
    const std::string folder = JoinPath(kVictims, "letters");
    const std::string missing = JoinPath(kVictims, "missing.lnk");
    ASSERT_TRUE(WriteText(sentinel, "the user's thesis"));
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteText(JoinPath(folder, "first.txt"), "the user's letter"));
    const FILETIME old = { 0x12345678, 0x01c00000 };
    ASSERT_TRUE(SetWriteTime(sentinel, old));
    const TreeSnapshot victims = SnapshotTree(kVictims, {});

    const std::string entry = c.desktop ? m_prefix.DesktopLink() : m_prefix.ProgramsLink();
    const std::string other = c.desktop ? m_prefix.ProgramsLink() : m_prefix.DesktopLink();
    std::optional<CUnixLink> link;
    switch (c.plant) {
    case EPlant::kLinkToFile:
        link.emplace(entry, sentinel);
        break;
    case EPlant::kDanglingLink:
        link.emplace(entry, missing);
        break;
    case EPlant::kLinkToFolder:
        link.emplace(entry, folder);
        break;
    case EPlant::kHardLink:
        ASSERT_TRUE(CreateHardLinkA(entry.c_str(), sentinel.c_str(), nullptr));
        break;
    }
    if (link) {
        ASSERT_TRUE(link->ok());
    }

    ASSERT_NO_FATAL_FAILURE(InstallInto(""));
    ExpectProductInstalled(kDefaultDir);
    ExpectRecords(kDefaultDir);

    EXPECT_EQ(DiffTrees(victims, SnapshotTree(kVictims, {})), std::vector<std::string> {});
    EXPECT_TRUE(ReadText(sentinel) == std::string("the user's thesis")) << sentinel << " changed";
    EXPECT_FALSE(PathExists(missing)) << "a file was made where the dangling link led";
    const std::string exe = JoinPath(kDefaultDir, kMainProgram);
    for (const std::string& path : { entry, other }) {
        if (path == entry && c.plant == EPlant::kLinkToFolder) {
            EXPECT_TRUE(SameFileObject(entry.c_str(), folder.c_str())) << "the link no longer leads to " << folder;
            continue;
        }
        CObjectId id;
        ASSERT_TRUE(GetObjectId(path.c_str(), &id)) << path;
        EXPECT_FALSE(id.m_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) << path;
        EXPECT_EQ(id.m_info.nNumberOfLinks, 1u) << path;
        EXPECT_FALSE(SameFileObject(path.c_str(), sentinel.c_str())) << path << " still leads to " << sentinel;
        const auto shortcut = ReadLink(path);
        ASSERT_TRUE(shortcut) << path;
        EXPECT_EQ(shortcut->target, exe) << path;
        EXPECT_EQ(shortcut->description, "Quorlax") << path;
    }
    EXPECT_EQ(ListDir(c.desktop ? m_prefix.desktop : m_prefix.programs, "QLX*.tmp"), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedShortcutTest,
    ::testing::Values(CPlantedShortcutCase { "DesktopLinkToFile", true, EPlant::kLinkToFile },
        CPlantedShortcutCase { "ProgramsLinkToFile", false, EPlant::kLinkToFile },
        CPlantedShortcutCase { "DesktopDanglingLink", true, EPlant::kDanglingLink },
        CPlantedShortcutCase { "ProgramsDanglingLink", false, EPlant::kDanglingLink },
        CPlantedShortcutCase { "DesktopLinkToFolder", true, EPlant::kLinkToFolder },
        CPlantedShortcutCase { "ProgramsLinkToFolder", false, EPlant::kLinkToFolder },
        CPlantedShortcutCase { "DesktopHardLink", true, EPlant::kHardLink },
        CPlantedShortcutCase { "ProgramsHardLink", false, EPlant::kHardLink }),
    [](const ::testing::TestParamInfo<CPlantedShortcutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
