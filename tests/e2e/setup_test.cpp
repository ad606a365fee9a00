/*
 * Drives setup.exe and Uninstall.exe through their windows as a user would, and checks files,
 * links, registry records and leftovers afterwards. An installation goes from Open through Type
 * and PressOk to CloseFinished, with m_setup and m_dialog carrying the running program between the
 * steps. A removal goes from StartUninstall to ConfirmRemoval, which follows the work from the
 * first process into the copy it starts. A fatal assertion leaves only the helper it stands in, so
 * calls to helpers that can fail this way are wrapped in ASSERT_NO_FATAL_FAILURE to stop the
 * caller too.
 */
#include "setup_test.h"

#include <algorithm>

namespace e2e {

// setup.exe declares itself DPI-aware, and so does the driver that reads
// its windows' rectangles: Wine 10, as Windows does, gives a process that is
// not aware the windows of one that is in 96-dpi coordinates.
[[maybe_unused]] const bool kDriverIsDpiAware = SetProcessDPIAware() != FALSE;

void SetupTest::SetUp()
{
    m_paths = PathsFromEnvironment();
    ASSERT_TRUE(FileExists(m_paths.setupExe)) << "QLX_SETUP names no file: " << m_paths.setupExe;
    // The list is taken before the test starts any program. IsNewCopy and the final check in
    // ConfirmRemoval compare with it, so copies that were there earlier are not counted against
    // this test.
    m_copiesBefore = UninstallCopies();
    m_prefix.Begin();
    ASSERT_FALSE(m_prefix.desktop.empty());
    ASSERT_FALSE(m_prefix.programs.empty());
}

// The programs are stopped before End cleans up, since one still at work could write files or
// records after the cleaning, and Windows does not delete the file of a running program.
void SetupTest::TearDown()
{
    EndUninstall();
    RemoveNewCopies();
    m_setup.Kill();
    m_prefix.End();
}

void SetupTest::Launch(const std::string& variant)
{
    const std::string exe = variant.empty() ? m_paths.setupExe : m_paths.Variant(variant);
    ASSERT_TRUE(FileExists(exe)) << exe;
    // The work directory must exist for the start to succeed, and m_prefix.Begin in SetUp makes
    // it.
    ASSERT_TRUE(m_setup.Start(exe, kWorkDir)) << "CreateProcess " << exe << " failed: " << GetLastError();
}

void SetupTest::Open(const std::string& variant)
{
    ASSERT_NO_FATAL_FAILURE(Launch(variant));
    m_dialog.hwnd = m_setup.WaitDialog();
    ASSERT_NE(m_dialog.hwnd, nullptr) << "no dialog; process running: " << m_setup.Running();
    // A message at this point, such as the reinstall question, fails the test: Open is for a start
    // that goes straight to the editing dialog. The streamed text is evaluated only on failure,
    // when box holds a value.
    auto box = m_setup.CurrentMessageBox();
    ASSERT_FALSE(box) << "unexpected message box \"" << box->text << "\"";
    ASSERT_TRUE(m_dialog.Editing());
}

void SetupTest::Type(const std::string& dir)
{
    ASSERT_TRUE(TypeText(m_dialog.Edit(), dir)) << "edit shows \"" << TextOf(m_dialog.Edit()) << "\"";
}

// Judges nothing itself. A message box, an exit or a timeout comes back as the outcome, and the
// caller decides which one is right.
COutcome SetupTest::PressOk()
{
    Click(m_dialog.Ok());
    return WaitOutcome(m_setup, m_dialog);
}

void SetupTest::Answer(const std::string& text, int button)
{
    std::string seen;
    ASSERT_TRUE(m_setup.Answer(text, button, &seen)) << "expected \"" << text << "\", saw \"" << seen << "\"";
}

void SetupTest::CloseFinished()
{
    // The command goes to the dialog directly, as the finished state hides the OK button. Posting
    // returns at once, and the wait for the exit is left to ExpectExits.
    PostMessageA(m_dialog.hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(m_dialog.Ok()));
    ExpectExits();
}

void SetupTest::ExpectExits()
{
    EXPECT_TRUE(m_setup.WaitExit()) << "setup.exe still running";
}

// An empty typed keeps the directory that the dialog proposes. Any message box fails the test
// here, so a target that brings the existing-directory question belongs to PressOkIntoExisting.
void SetupTest::InstallInto(const std::string& typed)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    if (!typed.empty()) {
        ASSERT_NO_FATAL_FAILURE(Type(typed));
    }
    const COutcome outcome = PressOk();
    ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
    CloseFinished();
}

void SetupTest::PressOkIntoExisting(int button)
{
    const COutcome question = PressOk();
    ASSERT_EQ(question.kind, COutcome::kMessageBox) << question.Describe();
    EXPECT_EQ(question.box.text, kExistsQuestion);
    EXPECT_EQ(question.box.buttons, (std::vector<int> { IDYES, IDNO }));
    ASSERT_NO_FATAL_FAILURE(Answer(kExistsQuestion, button));
    // After Yes the installation runs to its end and the program is closed. After No the dialog
    // stays open in its editing state, and the caller goes on from there or ends it.
    if (button == IDYES) {
        const COutcome outcome = WaitOutcome(m_setup, m_dialog);
        ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
        CloseFinished();
    } else {
        ASSERT_TRUE(WaitUntil([&] { return m_dialog.Editing(); }, 5000)) << "not back to editing";
    }
}

void SetupTest::ExpectFinishedControls()
{
    std::vector<std::string> visible;
    for (const CControl& c : ReadControls(m_dialog.hwnd))
        if (c.visible)
            visible.push_back(std::to_string(c.id) + " \"" + c.text + "\"");
    // 2 is IDCANCEL and 1002 is kMessageId. The whole list is compared, order included, so one
    // more visible control fails the check.
    EXPECT_EQ(visible, (std::vector<std::string> { "2 \"Close\"", "1002 \"" + std::string(kSuccessNote) + "\"" }));
}

// Each pair is the installed name and the path of the file it must equal byte for byte. The
// listing is compared as a whole, so a file too many fails as well as a missing one.
void SetupTest::ExpectFiles(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& expected)
{
    std::vector<std::string> names;
    for (const auto& [name, source] : expected)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListDir(dir), names) << "in " << dir;
    const FILETIME fixed = FixedInstallTime();
    for (const auto& [name, source] : expected) {
        const std::string path = JoinPath(dir, name);
        auto got = ReadBytes(path);
        auto want = ReadBytes(source);
        // A source that cannot be read leaves nothing to compare with, so it ends the check. A
        // missing installed file is only recorded, and the remaining files are still examined.
        ASSERT_TRUE(want) << source;
        if (!got) {
            ADD_FAILURE() << "missing " << path;
            continue;
        }
        EXPECT_EQ(got->size(), want->size()) << path;
        EXPECT_TRUE(*got == *want) << path << " differs from " << source;
        auto time = WriteTime(path);
        ASSERT_TRUE(time);
        EXPECT_EQ(FormatFileTime(*time), FormatFileTime(fixed)) << path;
    }
}

void SetupTest::ExpectProductInstalled(const std::string& dir)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : kInstalledFiles)
        files.emplace_back(name, Product(name));
    ExpectFiles(dir, files);
}

void SetupTest::ExpectLinks(const std::string& target)
{
    for (const std::string& path : { m_prefix.DesktopLink(), m_prefix.ProgramsLink() }) {
        auto link = ReadLink(path);
        if (!link) {
            ADD_FAILURE() << "no link " << path;
            continue;
        }
        EXPECT_EQ(link->target, target) << path;
        // The description is spelt out as the oracle.
        EXPECT_EQ(link->description, "Quorlax") << path;
    }
}

namespace {
void ExpectString(const char* key, const char* name, const std::string& text)
{
    auto value = ReadValue(HKEY_LOCAL_MACHINE, key, name);
    const std::string label = std::string(key) + " [" + (name ? name : "") + "]";
    if (!value) {
        ADD_FAILURE() << "no value " << label;
        return;
    }
    EXPECT_EQ(value->type, DWORD(REG_SZ)) << label;
    // The stored size includes the terminating zero byte: "Quorlax for Text" has 16 characters and
    // must take 17 bytes. A null name stands for the key's default value.
    EXPECT_EQ(value->data.size(), text.size() + 1) << label;
    EXPECT_EQ(value->Text(), text) << label;
}
}  // namespace

void SetupTest::ExpectRecords(const std::string& dir)
{
    // The value names, the display name and the quoted command are spelt out
    // as this check's own oracle of what setup.exe writes.
    ExpectString(kAppPathsKey, nullptr, JoinPath(dir, kMainProgram));
    ExpectString(kAppPathsKey, "Path", dir);
    ExpectString(kUninstallKey, "DisplayName", "Quorlax for Text");
    // The quotes matter for a path with a space: without them, Windows would first try C:\Program
    // as the program for a folder under C:\Program Files.
    ExpectString(kUninstallKey, "UninstallString", "\"" + JoinPath(dir, kUninstaller) + "\"");
}

// The keys themselves must be gone. A key left behind without values fails too.
void SetupTest::ExpectNoRecords()
{
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

void SetupTest::ExpectNoLinks()
{
    EXPECT_FALSE(FileExists(m_prefix.DesktopLink()));
    EXPECT_FALSE(FileExists(m_prefix.ProgramsLink()));
}

// The snapshot must be taken after SetUp, because Begin makes the work directory and may create
// Shell Folders values, which would otherwise show up as changes.
void SetupTest::ExpectNoChangesSince(const CPrefixSnapshot& before)
{
    const CPrefixChanges changes = ChangesSince(before);
    EXPECT_EQ(changes.disk, std::vector<std::string> {}) << "on the C: drive";
    EXPECT_EQ(changes.machine, std::vector<std::string> {}) << "under HKEY_LOCAL_MACHINE\\Software";
    EXPECT_EQ(changes.user, std::vector<std::string> {}) << "under HKEY_CURRENT_USER\\Software";
}

void SetupTest::StartUninstall(std::string command, const std::string& dir)
{
    // An empty command means the recorded one, run exactly as stored, so this also tests that the
    // record works.
    if (command.empty()) {
        auto value = ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallCommandValue);
        ASSERT_TRUE(value) << "no UninstallString";
        command = value->Text();
    }
    ASSERT_TRUE(m_uninstall.Run(command, "")) << command << ": " << GetLastError();
    auto box = m_uninstall.WaitMessageBox();
    ASSERT_TRUE(box) << "no question from " << command;
    EXPECT_EQ(box->caption, kDisplayName);
    EXPECT_EQ(box->text, RemoveQuestion(dir));
    EXPECT_EQ(box->buttons, (std::vector<int> { IDYES, IDNO }));
    // ConfirmRemoval finds the box to answer by this text, so StartUninstall has to come first.
    m_question = box->text;
}

void SetupTest::ConfirmRemoval(std::string* report)
{
    std::string seen;
    ASSERT_TRUE(m_uninstall.Answer(m_question, IDYES, &seen)) << "saw \"" << seen << "\"";
    ASSERT_TRUE(m_uninstall.WaitExit()) << "Uninstall.exe still running";
    EXPECT_EQ(m_uninstall.ExitCode(), 0u);
    // The first process has ended by now and can start no more copies, so the count is final. The
    // copy is found by the process that started it and not by its name alone, which an unrelated
    // run could share.
    const std::vector<DWORD> copies = UninstallCopiesStartedBy(m_uninstall.pid());
    ASSERT_EQ(copies.size(), 1u) << "Uninstall.exe must leave one copy of itself at work in " << TempDir();
    ASSERT_TRUE(m_copy.Attach(copies[0]));
    // The path is read while the copy still runs, because it is needed after the end to wait for
    // the file to go.
    const std::string image = ProcessImagePath(copies[0]);
    // It runs from a new folder of its own in the temporary folder, which
    // holds nothing but the copy.
    const std::string folder = image.substr(0, image.find_last_of('\\'));
    EXPECT_EQ(Lower(image), Lower(JoinPath(folder, kUninstaller)));
    // Joining the folder's last part to the temporary folder again must give the same path, which
    // proves that it lies directly in there. Letter case is levelled because Windows paths may
    // differ in it.
    EXPECT_EQ(Lower(folder), Lower(JoinPath(TempDir(), folder.substr(folder.find_last_of('\\') + 1))));
    EXPECT_TRUE(IsNewCopy(folder)) << folder << " was there before";
    EXPECT_EQ(ListDir(folder), std::vector<std::string> { kUninstaller }) << "in " << folder;

    auto box = m_copy.WaitMessageBox(60000);
    ASSERT_TRUE(box) << "no report; copy running: " << m_copy.Running();
    EXPECT_EQ(box->caption, kDisplayName);
    EXPECT_EQ(box->buttons, std::vector<int> { IDOK });
    *report = box->text;
    ASSERT_TRUE(m_copy.Answer(box->text, IDOK));
    ASSERT_TRUE(m_copy.WaitExit()) << "the copy still runs";
    // rfind from position 0 tests only the beginning, so kRemoved followed by the note about a
    // kept folder also calls for exit code 0. Any other report calls for 1.
    EXPECT_EQ(m_copy.ExitCode(), report->rfind(kRemoved, 0) == 0 ? 0u : 1u);
    // The file goes with the copy's last handle, a moment after it ends.
    EXPECT_TRUE(WaitUninstallCopyGone(image)) << image << " stays";
    EXPECT_EQ(UninstallCopies(), m_copiesBefore);
}

void SetupTest::UninstallCompletely(const CPrefixSnapshot& before, const std::string& command, const std::string& dir)
{
    ASSERT_NO_FATAL_FAILURE(StartUninstall(command, dir));
    std::string report;
    ASSERT_NO_FATAL_FAILURE(ConfirmRemoval(&report));
    // The text must match in full, so a report that adds the kept-folder note fails here although
    // ConfirmRemoval accepts it.
    EXPECT_EQ(report, kRemoved);
    ExpectNoChangesSince(before);
    ExpectNoRecords();
    ExpectNoLinks();
}

void SetupTest::EndUninstall(CProcess& uninstall, CProcess& copy)
{
    // When a test stopped before attaching to the copy, the copy is looked up through the first
    // process's id. Killing the first process alone would leave it running.
    if (uninstall.pid() && !copy.pid())
        for (DWORD pid : UninstallCopiesStartedBy(uninstall.pid()))
            copy.Attach(pid);
    copy.Kill();
    uninstall.Kill();
}

bool SetupTest::IsNewCopy(const std::string& path) const
{
    for (const std::string& name : m_copiesBefore)
        if (Lower(JoinPath(TempDir(), name)) == Lower(path))
            return false;
    return true;
}

void SetupTest::RemoveNewCopies() const
{
    for (DWORD pid : ProcessesRunning(JoinPath(TempDir(), kUninstallCopyPrefix))) {
        CProcess stale;
        if (IsNewCopy(ProcessImagePath(pid)) && stale.Attach(pid))
            stale.Kill();
    }
    // The files come after the processes, because a copy still running would keep its own file
    // from being deleted. Entries that SetUp had listed are left alone.
    for (const std::string& name : UninstallCopies())
        if (IsNewCopy(JoinPath(TempDir(), name)))
            RemoveTree(JoinPath(TempDir(), name));
}

}  // namespace e2e
