// The product's whole life: installed by setup.exe, started from its link,
// and removed by the command its Uninstall record holds, run as the system
// runs it.
#include "setup_test.h"

#include <shellapi.h>

namespace e2e {
namespace {

const char kProductName[] = "Quorlax for Text";
const char kInstalledExe[] = "C:\\Program Files\\Quorlax\\QLX.exe";
const char kRemoveQuestion[]
    = "Do you want to remove Quorlax for Text and all of its components from C:\\Program Files\\Quorlax?";
const char kRemoved[] = "Quorlax for Text was removed from your computer.";
const char kFolderKept[] = "\r\n\r\nThe folder C:\\Program Files\\Quorlax was left in place because it holds files "
                           "that Setup did not install.";
const char kSessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kPendingRenames[] = "PendingFileRenameOperations";
const char kCopyPrefix[] = "qlx-uninstall-";

std::string TempDir()
{
    char path[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, path);
    return path;
}

// Uninstall.exe's copies of itself in the temporary folder.
std::vector<std::string> TempCopies()
{
    std::vector<std::string> copies;
    for (const std::string& name : ListDir(TempDir()))
        if (Lower(name).rfind(kCopyPrefix, 0) == 0)
            copies.push_back(name);
    return copies;
}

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
    for (DWORD pid : ChildProcesses(GetCurrentProcessId()))
        if (lstrcmpiA(ProcessImagePath(pid).c_str(), kInstalledExe) == 0)
            return pid;
    return 0;
}

class LifecycleTest : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        m_pendingBefore = ReadValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenames);
        m_copiesBefore = TempCopies();
    }

    void TearDown() override
    {
        // Programs started on the way that the test never took on would
        // otherwise outlive the driver: the link's QLX.exe, a copy of
        // Uninstall.exe.
        if (DWORD pid = StartedProduct())
            m_product.Attach(pid);
        m_product.Kill();
        if (m_uninstall.pid() && !m_copy.pid())
            for (DWORD pid : ChildProcesses(m_uninstall.pid()))
                m_copy.Attach(pid);
        m_copy.Kill();
        m_uninstall.Kill();
        if (m_pendingBefore)
            WriteValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenames, *m_pendingBefore);
        else
            DeleteValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenames);
        for (const std::string& name : TempCopies())
            if (std::find(m_copiesBefore.begin(), m_copiesBefore.end(), name) == m_copiesBefore.end())
                RemoveTree(JoinPath(TempDir(), name));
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

    // Runs the Uninstall record's command and waits for its question.
    void StartUninstall()
    {
        auto command = ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString");
        ASSERT_TRUE(command) << "no UninstallString";
        ASSERT_TRUE(m_uninstall.Run(command->Text(), "")) << command->Text() << ": " << GetLastError();
        auto box = m_uninstall.WaitMessageBox();
        ASSERT_TRUE(box) << "no question from " << command->Text();
        EXPECT_EQ(box->caption, kProductName);
        EXPECT_EQ(box->text, kRemoveQuestion);
        EXPECT_EQ(box->buttons, (std::vector<int> { IDYES, IDNO }));
    }

    // Answers the question with Yes, then the report of the copy that does
    // the work, and waits until the copy and its file are gone.
    void ConfirmRemoval(std::string* report)
    {
        std::string seen;
        ASSERT_TRUE(m_uninstall.Answer(kRemoveQuestion, IDYES, &seen)) << "saw \"" << seen << "\"";
        ASSERT_TRUE(m_uninstall.WaitExit()) << "Uninstall.exe still running";
        EXPECT_EQ(m_uninstall.ExitCode(), 0u);
        const std::vector<DWORD> children = ChildProcesses(m_uninstall.pid());
        ASSERT_EQ(children.size(), 1u) << "Uninstall.exe must leave one copy at work";
        ASSERT_TRUE(m_copy.Attach(children[0]));
        m_copyImage = ProcessImagePath(children[0]);
        EXPECT_EQ(Lower(m_copyImage).rfind(Lower(JoinPath(TempDir(), kCopyPrefix)), 0), 0u) << m_copyImage;

        auto box = m_copy.WaitMessageBox(60000);
        ASSERT_TRUE(box) << "no report; copy running: " << m_copy.Running();
        EXPECT_EQ(box->caption, kProductName);
        EXPECT_EQ(box->buttons, std::vector<int> { IDOK });
        *report = box->text;
        ASSERT_TRUE(m_copy.Answer(box->text, IDOK));
        ASSERT_TRUE(m_copy.WaitExit()) << "the copy still runs";
        EXPECT_EQ(m_copy.ExitCode(), 0u);
        // The file goes with the copy's last handle, a moment after it ends.
        EXPECT_TRUE(WaitUntil([&] { return !FileExists(m_copyImage); }, 5000)) << m_copyImage << " stays";
        EXPECT_EQ(TempCopies(), m_copiesBefore);
    }

    std::optional<RegValue> m_pendingBefore;
    std::vector<std::string> m_copiesBefore;
    std::string m_copyImage;
    SetupProcess m_uninstall;
    SetupProcess m_copy;
    SetupProcess m_product;
};

TEST_F(LifecycleTest, UninstallLeavesThePrefixAsBeforeTheInstall)
{
    const std::vector<std::string> pendingBefore = PendingRenames();
    const PrefixSnapshot before = SnapshotPrefix();
    const RegSnapshot system = SnapshotRegistry(HKEY_LOCAL_MACHINE, "System", {});
    ASSERT_GT(before.disk.size(), 100u);
    ASSERT_GT(system.size(), 100u);
    ASSERT_NO_FATAL_FAILURE(InstallProduct());
    ASSERT_NO_FATAL_FAILURE(StartUninstall());
    std::string report;
    ASSERT_NO_FATAL_FAILURE(ConfirmRemoval(&report));
    EXPECT_EQ(report, kRemoved);

    const PrefixChanges changes = ChangesSince(before);
    EXPECT_EQ(changes.disk, std::vector<std::string> {}) << "on the C: drive";
    EXPECT_EQ(changes.machine, std::vector<std::string> {}) << "under HKEY_LOCAL_MACHINE\\Software";
    EXPECT_EQ(changes.user, std::vector<std::string> {}) << "under HKEY_CURRENT_USER\\Software";
    EXPECT_FALSE(DirExists(kDefaultDir));
    ExpectNoRecords();
    ExpectNoLinks();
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
    const PrefixSnapshot installed = SnapshotPrefix();
    ASSERT_NO_FATAL_FAILURE(StartUninstall());
    std::string seen;
    ASSERT_TRUE(m_uninstall.Answer(kRemoveQuestion, IDNO, &seen)) << "saw \"" << seen << "\"";
    ASSERT_TRUE(m_uninstall.WaitExit()) << "Uninstall.exe still running";
    EXPECT_EQ(m_uninstall.ExitCode(), 0u);
    EXPECT_EQ(ChildProcesses(m_uninstall.pid()), std::vector<DWORD> {}) << "a copy was started";

    ExpectInstalled();
    const PrefixChanges changes = ChangesSince(installed);
    EXPECT_EQ(changes.disk, std::vector<std::string> {}) << "on the C: drive";
    EXPECT_EQ(changes.machine, std::vector<std::string> {}) << "under HKEY_LOCAL_MACHINE\\Software";
    EXPECT_EQ(changes.user, std::vector<std::string> {}) << "under HKEY_CURRENT_USER\\Software";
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
    EXPECT_EQ(report, std::string(kRemoved) + kFolderKept);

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

    HWND window = nullptr;
    WaitUntil(
        [&] {
            for (HWND h : TopLevelWindows(pid))
                if (IsWindowVisible(h) && TextOf(h) == kProductName)
                    window = h;
            return window != nullptr || !m_product.Running();
        },
        kWindowTimeoutMs);
    ASSERT_NE(window, nullptr) << "no window \"" << kProductName << "\"; running: " << m_product.Running();
    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(m_product.WaitExit()) << "QLX.exe still running after WM_CLOSE";
    EXPECT_EQ(m_product.ExitCode(), 0u);
}

}  // namespace
}  // namespace e2e
