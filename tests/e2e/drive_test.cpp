// The product's whole life on the drives users install onto: a share, exFAT,
// NTFS, a UNC path, an overlay, and the drives where setup.exe must refuse
// (read-only, a final path longer than the system gives). tests/e2e/drive.sh
// makes the drive and names the directory in QLX_E2E_DRIVE and what setup.exe
// must do there in QLX_E2E_DRIVE_EXPECT ("install" or "refuse").
#include <cctype>
#include <cstdlib>

#include "setup_test.h"

namespace e2e {
namespace {

std::string FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The folder the directory is made in: its drive's root, or the share.
std::string Parent(const std::string& dir)
{
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

// The directory with the letter case of its last name turned round, as a
// user may type it again: the same folder on every drive of Windows.
std::string InAnotherCase(std::string dir)
{
    for (size_t i = dir.find_last_of('\\') + 1; i < dir.size(); ++i) {
        const unsigned char c = dir[i];
        dir[i] = char(std::isupper(c) ? std::tolower(c) : std::toupper(c));
    }
    return dir;
}

class DriveTest : public SetupTest {
protected:
    void SetUp() override
    {
        m_dir = FromEnvironment("QLX_E2E_DRIVE");
        m_expect = FromEnvironment("QLX_E2E_DRIVE_EXPECT");
        if (m_dir.empty())
            GTEST_SKIP() << "no drive: tests/e2e/drive.sh makes one and names it in QLX_E2E_DRIVE";
        ASSERT_NO_FATAL_FAILURE(SetupTest::SetUp());
        m_prefix.AddDir(m_dir);
        ASSERT_TRUE(DirExists(Parent(m_dir))) << Parent(m_dir);
    }

    // The records and both links name the folder, in any letter case: the
    // system keeps the case the folder was made in.
    void ExpectInstalledIn(const std::string& dir)
    {
        ExpectProductInstalled(dir);
        const std::string exe = Lower(JoinPath(dir, kMainProgram));
        for (const std::string& path : { m_prefix.DesktopLink(), m_prefix.ProgramsLink() }) {
            auto link = ReadLink(path);
            EXPECT_TRUE(link && Lower(link->target) == exe) << path << ": " << (link ? link->target : "no link");
        }
        auto app = ReadValue(HKEY_LOCAL_MACHINE, kAppPathsKey, nullptr);
        EXPECT_TRUE(app && Lower(app->Text()) == exe) << "App Paths: " << (app ? app->Text() : "none");
        auto path = ReadValue(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path");
        EXPECT_TRUE(path && Lower(path->Text()) == Lower(dir)) << "App Paths Path: " << (path ? path->Text() : "none");
        auto command = ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallCommandValue);
        EXPECT_TRUE(command && Lower(command->Text()) == Lower("\"" + JoinPath(dir, kUninstaller) + "\""))
            << "UninstallString: " << (command ? command->Text() : "none");
    }

    std::string m_dir;
    std::string m_expect;
};

TEST_F(DriveTest, InstallReinstallTypedInAnotherCaseAndUninstallLeaveTheDriveAsItWas)
{
    const TreeSnapshot drive = SnapshotTree(Parent(m_dir), {});
    const CPrefixSnapshot before = SnapshotPrefix();

    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Type(m_dir));
    COutcome outcome = PressOk();
    if (m_expect == "refuse") {
        // One message, and nothing made: no folder, no staging file, no
        // link, no record.
        ASSERT_EQ(outcome.kind, COutcome::kMessageBox) << outcome.Describe();
        EXPECT_NE(outcome.box.text, kExistsQuestion);
        ASSERT_NO_FATAL_FAILURE(Answer(outcome.box.text, IDOK));
        ASSERT_TRUE(WaitUntil([&] { return m_dialog.Editing(); }, 5000)) << "not back to editing";
        EXPECT_FALSE(PathExists(m_dir));
        EXPECT_EQ(DiffTrees(drive, SnapshotTree(Parent(m_dir), {})), std::vector<std::string> {});
        ExpectNoChangesSince(before);
        ExpectNoRecords();
        ExpectNoLinks();
        Click(m_dialog.Cancel());
        ExpectExits();
        return;
    }
    ASSERT_EQ(m_expect, "install");
    ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
    CloseFinished();
    ASSERT_NO_FATAL_FAILURE(ExpectInstalledIn(m_dir));

    // The product's own folder typed again in another case is the folder of
    // the reinstall: no question, the same files and records.
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(Answer(kReinstallQuestion, IDYES));
    m_dialog.hwnd = m_setup.WaitDialog();
    ASSERT_NE(m_dialog.hwnd, nullptr);
    EXPECT_EQ(Lower(TextOf(m_dialog.Edit())), Lower(m_dir));
    ASSERT_NO_FATAL_FAILURE(Type(InAnotherCase(m_dir)));
    outcome = PressOk();
    ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
    CloseFinished();
    ASSERT_NO_FATAL_FAILURE(ExpectInstalledIn(m_dir));

    // The record's command removes it all, from the drive as from C:, and
    // asks about the folder as it was made.
    ASSERT_NO_FATAL_FAILURE(UninstallCompletely(before, "", m_dir));
    EXPECT_FALSE(PathExists(m_dir));
    EXPECT_EQ(DiffTrees(drive, SnapshotTree(Parent(m_dir), {})), std::vector<std::string> {});
}

}  // namespace
}  // namespace e2e
