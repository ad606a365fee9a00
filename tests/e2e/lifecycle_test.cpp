// The product's whole life: installed by setup.exe, started from its link,
// and removed by the command its Uninstall record holds, run as the system
// runs it.
#include "setup_test.h"

#include <shellapi.h>
#include <shlobj.h>

namespace e2e {
namespace {

const std::string kInstalledExe = JoinPath(kDefaultDir, kMainProgram);
const char kSessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kPendingRenames[] = "PendingFileRenameOperations";
const std::string kInstalledUninstaller = JoinPath(kDefaultDir, kUninstaller);

// The file operations waiting for the next restart, as "from -> to": pairs
// of texts, the list ended by an empty "from"; an empty "to" deletes.
std::vector<std::string> PendingRenames()
{
    std::vector<std::string> renames;
    auto value = ReadValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenames);
    if (!value)
        return renames;
    const std::string data(value->data.begin(), value->data.end());
    size_t pos = 0;
    auto next = [&] {
        const size_t end = std::min(data.find('\0', pos), data.size());
        std::string text = pos < end ? data.substr(pos, end - pos) : "";
        pos = end + 1;
        return text;
    };
    while (pos < data.size()) {
        const std::string from = next();
        if (from.empty())
            break;
        renames.push_back(from + " -> " + next());
    }
    return renames;
}

// The running QLX.exe that the driver started itself; 0 when there is none.
DWORD StartedProduct()
{
    return ChildRunning(kInstalledExe);
}

class LifecycleTest : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        m_pendingBefore = ReadValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenames);
    }

    void TearDown() override
    {
        // Programs started on the way that the test never took on would
        // otherwise outlive the driver: the link's QLX.exe, a copy of
        // Uninstall.exe.
        if (DWORD pid = StartedProduct())
            m_product.Attach(pid);
        m_product.Kill();
        EndUninstall();
        if (m_pendingBefore)
            WriteValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenames, *m_pendingBefore);
        else
            DeleteValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenames);
        SetupTest::TearDown();
    }

    void InstallProduct()
    {
        ASSERT_NO_FATAL_FAILURE(InstallInto(""));
        ASSERT_NO_FATAL_FAILURE(ExpectInstalled());
    }

    void ExpectInstalled()
    {
        ExpectProductInstalled(kDefaultDir);
        ExpectLinks(kInstalledExe);
        ExpectRecords(kDefaultDir);
    }

    std::optional<CRegValue> m_pendingBefore;
    CProcess m_product;
};

TEST_F(LifecycleTest, UninstallLeavesThePrefixAsBeforeTheInstall)
{
    const std::vector<std::string> pendingBefore = PendingRenames();
    const CPrefixSnapshot before = SnapshotPrefix();
    const RegSnapshot system = SnapshotRegistry(HKEY_LOCAL_MACHINE, "System", {});
    ASSERT_GT(before.disk.size(), 100u);
    ASSERT_GT(system.size(), 100u);
    ASSERT_NO_FATAL_FAILURE(InstallProduct());
    ASSERT_NO_FATAL_FAILURE(UninstallCompletely(before));
    EXPECT_FALSE(DirExists(kDefaultDir));
    // The copy's file goes with its last handle: no request for a restart
    // stays behind either.
    EXPECT_EQ(DiffRegistry(system, SnapshotRegistry(HKEY_LOCAL_MACHINE, "System", {})), std::vector<std::string> {})
        << "under HKEY_LOCAL_MACHINE\\System";
    EXPECT_EQ(Lower(PendingRenames()), Lower(pendingBefore));

    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(TextOf(m_dialog.Edit()), kDefaultDir);
    Click(m_dialog.Cancel());
    ExpectExits();
}

TEST_F(LifecycleTest, NoRemovesNothing)
{
    ASSERT_NO_FATAL_FAILURE(InstallProduct());
    const std::vector<std::string> pendingBefore = PendingRenames();
    const CPrefixSnapshot installed = SnapshotPrefix();
    ASSERT_NO_FATAL_FAILURE(StartUninstall());
    std::string seen;
    ASSERT_TRUE(m_uninstall.Answer(m_question, IDNO, &seen)) << "saw \"" << seen << "\"";
    ASSERT_TRUE(m_uninstall.WaitExit()) << "Uninstall.exe still running";
    EXPECT_EQ(m_uninstall.ExitCode(), 0u);
    EXPECT_EQ(UninstallCopiesStartedBy(m_uninstall.pid()), std::vector<DWORD> {}) << "a copy was started";

    ExpectInstalled();
    ExpectNoChangesSince(installed);
    EXPECT_EQ(PendingRenames(), pendingBefore);
}

TEST_F(LifecycleTest, UsersFileStaysWithTheDirectory)
{
    ASSERT_NO_FATAL_FAILURE(InstallProduct());
    const std::string notes = JoinPath(kDefaultDir, "notes.txt");
    const std::vector<BYTE> text = { 'm', 'i', 'n', 'e', '\r', '\n' };
    ASSERT_TRUE(WriteBytes(notes, text));
    ASSERT_NO_FATAL_FAILURE(StartUninstall());
    std::string report;
    ASSERT_NO_FATAL_FAILURE(ConfirmRemoval(&report));
    EXPECT_EQ(report, kRemoved + FolderKeptNote(kDefaultDir));

    EXPECT_EQ(ListDir(kDefaultDir), std::vector<std::string> { "notes.txt" });
    EXPECT_EQ(ReadBytes(notes), text);
    ExpectNoRecords();
    ExpectNoLinks();
}

// Opened the way the shell opens a link it is asked to start.
TEST_F(LifecycleTest, DesktopLinkStartsTheProduct)
{
    ASSERT_NO_FATAL_FAILURE(InstallProduct());
    const std::string link = m_prefix.DesktopLink();
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = link.c_str();
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExA(&info)) << link << ": " << GetLastError();
    // Wine's link object starts the target with a request of its own and
    // hands back no process; the target is then a child of this one.
    DWORD pid = 0;
    if (info.hProcess) {
        pid = GetProcessId(info.hProcess);
        CloseHandle(info.hProcess);
    } else {
        WaitUntil([&] { return (pid = StartedProduct()) != 0; }, kWindowTimeoutMs);
    }
    ASSERT_NE(pid, 0u) << "no process for " << link;
    ASSERT_TRUE(m_product.Attach(pid));
    EXPECT_EQ(Lower(ProcessImagePath(pid)), Lower(kInstalledExe));

    const HWND window = m_product.WaitWindow(kDisplayName);
    ASSERT_NE(window, nullptr) << "no window \"" << kDisplayName << "\"; running: " << m_product.Running();
    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(m_product.WaitExit()) << "QLX.exe still running after WM_CLOSE";
    EXPECT_EQ(m_product.ExitCode(), 0u);
}

// Copied alone into a folder of the user's with no installation anywhere,
// it removes nothing but itself: under its own name it is the one file of
// the product there, and it asks and goes; under another name nothing there
// is the product's, and it asks nothing and says so.
TEST_F(LifecycleTest, ACopyAloneRemovesNothingButItself)
{
    auto music = ReadValue(HKEY_CURRENT_USER, kShellFoldersKey, "My Music");
    ASSERT_TRUE(music);
    const std::string folder = music->Text();
    const std::string uninstaller = JoinPath(folder, kUninstaller);
    const std::string renamed = JoinPath(folder, "Uninstall (2).exe");
    ASSERT_TRUE(DirExists(folder)) << folder;
    // Also when the test fails: the folder stays the real one it was, and
    // a program still running from it ends first.
    struct CRestore {
        CProcess& uninstall;
        std::string file, renamed, folder;
        ~CRestore()
        {
            uninstall.Kill();
            DeleteFileA(file.c_str());
            DeleteFileA(renamed.c_str());
            CreateDirectoryA(folder.c_str(), nullptr);
        }
    } restore { m_uninstall, uninstaller, renamed, folder };
    const CPrefixSnapshot before = SnapshotPrefix();

    ASSERT_TRUE(CopyFileA(Product(kUninstaller).c_str(), renamed.c_str(), TRUE)) << renamed << ": " << GetLastError();
    ASSERT_TRUE(m_uninstall.Run("\"" + renamed + "\"", ""));
    auto box = m_uninstall.WaitMessageBox();
    ASSERT_TRUE(box) << "no message";
    EXPECT_EQ(box->text, NothingToRemove(folder));
    EXPECT_EQ(box->buttons, std::vector<int> { IDOK });
    ASSERT_TRUE(m_uninstall.Answer(box->text, IDOK));
    ASSERT_TRUE(m_uninstall.WaitExit());
    EXPECT_EQ(UninstallCopiesStartedBy(m_uninstall.pid()), std::vector<DWORD> {}) << "a copy was started";
    EXPECT_TRUE(FileExists(renamed));
    ASSERT_TRUE(DeleteFileA(renamed.c_str()));

    ASSERT_TRUE(CopyFileA(Product(kUninstaller).c_str(), uninstaller.c_str(), TRUE))
        << uninstaller << ": " << GetLastError();
    ASSERT_NO_FATAL_FAILURE(StartUninstall("\"" + uninstaller + "\"", folder));
    std::string report;
    ASSERT_NO_FATAL_FAILURE(ConfirmRemoval(&report));
    EXPECT_EQ(report, kRemoved);
    ExpectNoChangesSince(before);
    EXPECT_TRUE(DirExists(folder));
}

// Installed into a folder the user had before, the product goes and the
// folder stays, empty as it was.
TEST_F(LifecycleTest, TheUsersFolderStaysWhenTheProductGoes)
{
    const std::string desktop = m_prefix.desktop;
    ASSERT_EQ(ListDir(desktop), std::vector<std::string> {}) << desktop;
    // A missing Desktop would come back as a link out of the prefix.
    struct CRestore {
        std::string folder;
        ~CRestore() { CreateDirectoryA(folder.c_str(), nullptr); }
    } restore { desktop };
    const CPrefixSnapshot before = SnapshotPrefix();
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Type(desktop));
    ASSERT_NO_FATAL_FAILURE(PressOkIntoExisting(IDYES));
    ExpectRecords(desktop);

    ASSERT_NO_FATAL_FAILURE(UninstallCompletely(before, "", desktop));
    EXPECT_TRUE(DirExists(desktop));
}

// The records name the install directory in another spelling than the one
// Uninstall.exe knows its folder by, or Uninstall.exe is started through
// another path to it: the records and links go all the same, and the report
// says so only when they have.
TEST_F(LifecycleTest, RecordsInAnotherSpellingAreRemoved)
{
    const std::string unixDir = ThroughUnixDrive(kDefaultDir);
    ASSERT_FALSE(unixDir.empty());
    const struct {
        const char* name;
        std::string recorded;   // the directory the records and links name
        std::string startedIn;  // the folder Uninstall.exe is started from
    } cases[] = {
        { "doubled backslash", "C:\\Program Files\\\\Quorlax", kDefaultDir },
        { "trailing dot", "C:\\Program Files\\Quorlax.", kDefaultDir },
        { "dot dot inside", "C:\\Program Files\\..\\Program Files\\Quorlax", kDefaultDir },
        { "long path prefix", "\\\\?\\C:\\Program Files\\Quorlax", kDefaultDir },
        { "started through Z:", kDefaultDir, unixDir },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CPrefixSnapshot before = SnapshotPrefix();
        ASSERT_NO_FATAL_FAILURE(InstallProduct());
        const std::string exe = JoinPath(c.recorded, kMainProgram);
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, kProgramPathValue, exe));
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, kInstallDirValue, c.recorded));
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallCommandValue,
            UninstallCommand(JoinPath(c.recorded, kUninstaller))));
        ASSERT_TRUE(WriteLink(m_prefix.DesktopLink(), { exe, "" }));
        ASSERT_TRUE(WriteLink(m_prefix.ProgramsLink(), { exe, "" }));

        ASSERT_NO_FATAL_FAILURE(
            UninstallCompletely(before, UninstallCommand(JoinPath(c.startedIn, kUninstaller)), c.startedIn));
    }
}

// The copy's arguments alone, with a handle that is not of a first
// Uninstall.exe that started it, remove nothing and show nothing.
TEST_F(LifecycleTest, TheCopysArgumentsAloneDoNothing)
{
    ASSERT_NO_FATAL_FAILURE(InstallProduct());
    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    HANDLE self = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0));
    HANDLE event = CreateEventA(&inherit, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    auto number = [](HANDLE h) { return std::to_string(static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(h))); };
    const std::string dir = std::string(" \"") + kDefaultDir + "\"";
    const struct {
        const char* name;
        std::string arguments;
    } cases[] = {
        { "the current-process pseudo-handle", "/finish 4294967295" + dir },
        { "pseudo-handles for both", "/finish 4294967295 4294967295" + dir },
        { "no handle", "/finish 0 0" + dir },
        { "a real handle of a process that is not Uninstall.exe",
            "/finish " + number(self) + " " + number(event) + dir },
    };
    const CPrefixSnapshot installed = SnapshotPrefix();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string command = std::string("\"") + kInstalledUninstaller + "\" " + c.arguments;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        ASSERT_TRUE(m_uninstall.Attach(pi.dwProcessId));
        EXPECT_TRUE(m_uninstall.WaitExit(10000)) << "still running: waiting to remove";
        EXPECT_FALSE(m_uninstall.CurrentMessageBox());
        m_uninstall.Kill();
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    CloseHandle(event);
    CloseHandle(self);
    ExpectInstalled();
    ExpectNoChangesSince(installed);
}

// A file in use keeps Uninstall.exe and both records, so that setup still
// finds the installation and the report's advice to run Uninstall again can
// be followed; the second run finishes.
TEST_F(LifecycleTest, WhatStaysKeepsUninstallForASecondRun)
{
    const std::string uninstallKey = std::string("HKEY_LOCAL_MACHINE\\") + kUninstallKey;
    const std::string appPaths = std::string("HKEY_LOCAL_MACHINE\\") + kAppPathsKey;
    const struct {
        const char* busy;
        bool run;  // started rather than held open
        std::vector<std::string> stays;
    } cases[] = {
        { kHelpFile, false, { kHelpFile, appPaths, uninstallKey, kUninstaller } },
        { kMainProgram, true, { kMainProgram, appPaths, uninstallKey, kUninstaller } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy);
        const CPrefixSnapshot before = SnapshotPrefix();
        ASSERT_NO_FATAL_FAILURE(InstallProduct());
        const std::string busy = JoinPath(kDefaultDir, c.busy);
        // Held open without sharing, as a program using it would.
        CHandle held(c.run ? INVALID_HANDLE_VALUE
                           : CreateFileA(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (c.run) {
            ASSERT_TRUE(m_product.Start(busy, kWorkDir));
            ASSERT_TRUE(WaitUntil([&] { return !TopLevelWindows(m_product.pid()).empty(); }, kWindowTimeoutMs));
        } else {
            ASSERT_TRUE(held.IsValid());
        }

        ASSERT_NO_FATAL_FAILURE(StartUninstall());
        std::string report;
        ASSERT_NO_FATAL_FAILURE(ConfirmRemoval(&report));
        std::string expected = kNotCompletely;
        for (const std::string& item : c.stays)
            expected += "\r\n" + (item.find('\\') == std::string::npos ? JoinPath(kDefaultDir, item) : item);
        expected += kRunAgain;
        EXPECT_EQ(report, expected);
        std::vector<std::string> left = ListDir(kDefaultDir);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string> { c.busy, kUninstaller }));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
        ExpectNoLinks();

        held.Close();
        m_product.Kill();
        ASSERT_NO_FATAL_FAILURE(UninstallCompletely(before));
    }
}

}  // namespace
}  // namespace e2e
