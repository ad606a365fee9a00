// Uninstall.exe itself, started as the Uninstall record's command starts it.
#include <shlobj.h>

#include "installation_test.h"
#include "win/file_id.h"

namespace {

const DWORD kTimeoutMs = 20000;
std::vector<std::string> HelperCopies()
{
    return ListDir(TempDir(), std::string(kUninstallCopyPrefix) + "*");
}

class UninstallerTest : public InstallationTest {
protected:
    // The real Desktop and Programs folders: the desktop process that a
    // message box starts under Wine rewrites their values, so stand-ins
    // would not last. Asking for the folders writes the same values now.
    UninstallerTest()
    {
        char path[MAX_PATH];
        ::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, nullptr, 0, path);
        ::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS | CSIDL_FLAG_CREATE, nullptr, 0, path);
        m_desktop = ReadString(HKEY_CURRENT_USER, kShellFoldersKey, kDesktopValue).value_or("");
        m_programs = ReadString(HKEY_CURRENT_USER, kShellFoldersKey, kProgramsValue).value_or("");
        for (const std::string* folder : { &m_desktop, &m_programs }) {
            std::string link = In(*folder, kLinkName);
            m_savedLinks.push_back(ReadText(link).value_or(""));
        }
    }
    ~UninstallerTest() override
    {
        const std::string* folders[] = { &m_desktop, &m_programs };
        for (size_t i = 0; i < 2; ++i) {
            std::string link = In(*folders[i], kLinkName);
            ::DeleteFileA(link.c_str());
            if (!m_savedLinks[i].empty()) {
                EXPECT_TRUE(WriteText(link, m_savedLinks[i])) << link;
            }
        }
    }

    void SetUp() override
    {
        ASSERT_FALSE(m_desktop.empty());
        ASSERT_FALSE(m_programs.empty());
        InstallFiles(m_dir, { kMainProgram, kHelpFile, kContentsFile });
        ASSERT_TRUE(::CopyFileA(ProductFile(kUninstaller).c_str(), In(m_dir, kUninstaller).c_str(), FALSE));
        WriteRecords(m_dir);
        MakeLinkTo(m_desktop, In(m_dir, kMainProgram));
        MakeLinkTo(m_programs, In(m_dir, kMainProgram));
    }

    // Starts Uninstall.exe and returns its question.
    std::optional<CMessageBoxInfo> StartAndAsk(CProcess* uninstaller)
    {
        std::string command = UninstallCommand(In(m_dir, kUninstaller));
        EXPECT_EQ(command, ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallCommandValue));
        if (!uninstaller->Run(command, m_dir))
            return std::nullopt;
        return uninstaller->WaitMessageBox(kTimeoutMs);
    }

    // Where the copy asks for its own deletion at the next restart.
    CSavedKey m_pendingRenames { HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager" };
    std::string m_desktop;
    std::string m_programs;
    std::vector<std::string> m_savedLinks;
};

// Also a copy that an earlier run, cut off before it held its copy, left in
// the temporary folder goes.
TEST_F(UninstallerTest, YesRemovesEverythingItselfIncluded)
{
    const std::string stale = TempDir() + kUninstallCopyPrefix + "0000CUT0.exe";
    ASSERT_TRUE(::CopyFileA(ProductFile(kUninstaller).c_str(), stale.c_str(), FALSE));
    CProcess uninstaller;
    const auto question = StartAndAsk(&uninstaller);
    ASSERT_TRUE(question);
    EXPECT_EQ(kDisplayName, question->caption);
    EXPECT_NE(std::string::npos, question->text.find(m_dir));
    Click(driver::DlgItem(question->hwnd, IDYES));
    ASSERT_TRUE(uninstaller.WaitExit(kTimeoutMs));
    ASSERT_EQ(0u, uninstaller.ExitCode());

    // The rest is the work of the copy, which says so in a box of its own.
    const std::vector<DWORD> copies = ChildProcesses(uninstaller.pid(), TempDir() + kUninstallCopyPrefix);
    ASSERT_EQ(1u, copies.size());
    CProcess helper;
    ASSERT_TRUE(helper.Attach(copies[0]));
    const std::string helperImage = ProcessImagePath(copies[0]);
    const auto report = helper.WaitMessageBox(kTimeoutMs);
    ASSERT_TRUE(report);
    EXPECT_EQ(kDisplayName, report->caption);
    // The report's text is spelt out as this test's own oracle.
    EXPECT_EQ("Quorlax for Text was removed from your computer.", report->text);
    Click(driver::DlgItem(report->hwnd, IDOK));
    ASSERT_TRUE(helper.WaitExit(kTimeoutMs));
    EXPECT_EQ(0u, helper.ExitCode());

    EXPECT_FALSE(PathExists(m_dir));
    EXPECT_FALSE(PathExists(In(m_desktop, kLinkName)));
    EXPECT_FALSE(PathExists(In(m_programs, kLinkName)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    // The copy goes with its last handle, a moment after its process, from
    // beside its folder, where it moved as it ended; the folder is gone.
    const std::string folder = helperImage.substr(0, helperImage.find_last_of('\\'));
    EXPECT_EQ(In(folder, kUninstaller), helperImage);
    EXPECT_TRUE(WaitUntil([&] { return !PathExists(helperImage) && !PathExists(folder + ".exe"); }, 5000))
        << helperImage;
    EXPECT_FALSE(PathExists(folder));
    EXPECT_FALSE(PathExists(stale));
    ::DeleteFileA(stale.c_str());
    EXPECT_EQ(std::vector<std::string> {}, HelperCopies());
}

// A stranger's program, named Uninstall.exe in a folder of its own, starts
// the installed Uninstall.exe with a /finish line for its folder and handles
// of its own: nothing of the installation moves, and nothing is said.
TEST_F(UninstallerTest, AFinishLineFromAStrangersFolderMovesNothing)
{
    const std::string evil = m_scratch.MakeSub("evil");
    const std::string stranger = In(evil, kUninstaller);
    ASSERT_TRUE(::CopyFileA(JoinPath(ModuleDir(), "qlx_stand_in.exe").c_str(), stranger.c_str(), FALSE));
    const TreeSnapshot before = SnapshotTree(m_scratch.path(), {});
    const std::string installed = In(m_dir, kUninstaller);
    CProcess run;
    ASSERT_TRUE(run.Run("\"" + stranger + "\" stranger \"" + installed + "\" \"" + evil + "\"", evil));
    ASSERT_TRUE(run.WaitExit(kTimeoutMs));
    // Whatever the installed one shows is answered, so that it goes on.
    std::string seen;
    for (DWORD pid : ChildProcesses(run.pid(), installed)) {
        CProcess target;
        ASSERT_TRUE(target.Attach(pid));
        if (const auto box = target.WaitMessageBox(3000)) {
            seen = box->text;
            Click(driver::DlgItem(box->hwnd, IDOK));
        }
        EXPECT_TRUE(target.WaitExit(kTimeoutMs));
    }
    EXPECT_EQ(1u, run.ExitCode()) << "the installed Uninstall.exe took the line";
    EXPECT_EQ("", seen);
    EXPECT_EQ(std::vector<std::string> {}, DiffTrees(before, SnapshotTree(m_scratch.path(), {})));
    EXPECT_EQ(UninstallCommand(installed), ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallCommandValue));
}

// Started by its UNC name, it asks about that folder and removes the
// product there. Wine resolves \\server\share through the prefix's
// dosdevices\unc\server\share, here a link to the scratch folder; Wine 8
// gives a program so started its own name as "UNC\server\share\...".
TEST_F(UninstallerTest, RemovesTheProductByItsUncName)
{
    const std::string dosdevices = WindowsPath(EnvOr("WINEPREFIX", "") + "/dosdevices");
    ASSERT_TRUE(DirExists(dosdevices)) << dosdevices;
    const std::string server = JoinPath(dosdevices, "unc\\qlxserver");
    ::CreateDirectoryA(JoinPath(dosdevices, "unc").c_str(), nullptr);
    ::CreateDirectoryA(server.c_str(), nullptr);
    CUnixLink share(JoinPath(server, "qlxshare"), m_scratch.path());
    ASSERT_TRUE(share.ok());
    const std::string dir = "\\\\qlxserver\\qlxshare\\Quorlax";
    ASSERT_TRUE(SameFileObject(dir.c_str(), m_dir.c_str())) << dir;
    WriteRecords(dir);
    MakeLinkTo(m_desktop, In(dir, kMainProgram));
    MakeLinkTo(m_programs, In(dir, kMainProgram));

    CProcess uninstaller;
    ASSERT_TRUE(uninstaller.Run(UninstallCommand(In(dir, kUninstaller)), m_scratch.path()));
    const auto question = uninstaller.WaitMessageBox(kTimeoutMs);
    ASSERT_TRUE(question);
    // Spelt out as this test's own oracle.
    EXPECT_EQ("Do you want to remove Quorlax for Text and all of its components from " + dir + "?", question->text);
    if (question->text.find(dir) == std::string::npos) {
        Click(driver::DlgItem(question->hwnd, IDOK));
        return;
    }
    Click(driver::DlgItem(question->hwnd, IDYES));
    ASSERT_TRUE(uninstaller.WaitExit(kTimeoutMs));
    const std::vector<DWORD> copies = ChildProcesses(uninstaller.pid(), TempDir() + kUninstallCopyPrefix);
    ASSERT_EQ(1u, copies.size());
    CProcess copy;
    ASSERT_TRUE(copy.Attach(copies[0]));
    const auto report = copy.WaitMessageBox(kTimeoutMs);
    ASSERT_TRUE(report);
    EXPECT_EQ("Quorlax for Text was removed from your computer.", report->text);
    Click(driver::DlgItem(report->hwnd, IDOK));
    ASSERT_TRUE(copy.WaitExit(kTimeoutMs));
    EXPECT_FALSE(PathExists(m_dir));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    ::RemoveDirectoryA(server.c_str());
}

}  // namespace
