/*
 * Drives setup.exe and Uninstall.exe through their windows and holds the uninstaller's final
 * message against what is really on the disk and in the registry. DriveSetup and DriveUninstall
 * only record what they see, while OpenSetup, Settle and EndSetup, and the steps of CUninstallRun,
 * check as they go and are meant to be called in that order. Which folder is the product's and
 * what other folders own is read before an uninstaller starts, since the run removes that
 * evidence; Judge compares it with what is there afterwards. The two route functions build on
 * these steps and turn the failures added on the way into an ERouteEnd.
 */
#include "recovery.h"

#include "codec/staging_file.h"
#include <algorithm>
#include <cstring>

namespace e2e {

namespace {

// Marks an item as a registry key rather than a path. StaysFor puts it in front, Exists and
// ExpectReportTrue cut it off again to get the subkey.
const char kMachineRoot[] = "HKEY_LOCAL_MACHINE\\";
const DWORD kReportTimeoutMs = 60000;
// Uninstall.exe ends once the copy it started says it is at work, and waits
// up to 30 s for that; on a loaded machine (two cores under four prefixes)
// the copy's start takes longer than a program's usual exit. The wait for
// the first process outlasts the program's own.
const DWORD kFirstExitTimeoutMs = 45000;

// Windows paths and key names ignore case, so "C:\Dir" equals "c:\dir". Nothing else is evened
// out: a trailing backslash still makes a difference.
bool SameText(const std::string& a, const std::string& b)
{
    return Lower(a) == Lower(b);
}

// Either value is enough. A key that two setups wrote together can hold the program of one folder
// and the Path of another, and then this is true for both.
bool AppPathNames(const std::string& dir)
{
    auto exe = ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, nullptr);
    auto path = ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path");
    return (exe && SameText(*exe, JoinPath(dir, kMainProgram))) || (path && SameText(*path, dir));
}

// The recorded value is a command line, so it matches only with the quotes around the program's
// path.
bool UninstallEntryNames(const std::string& dir)
{
    auto command = ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString");
    return command && SameText(*command, "\"" + JoinPath(dir, kUninstaller) + "\"");
}

bool Exists(const std::string& item)
{
    const std::string root = kMachineRoot;
    if (item.rfind(root, 0) == 0)
        return KeyExists(HKEY_LOCAL_MACHINE, item.substr(root.size()));
    return PathExists(item);
}

// The size test comes first because the subtraction would wrap around for a text shorter than the
// tail.
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An item of a "not removed completely" message: what stays, and the note
// after it that tells why, spelt out here as the scenarios' own oracle.
struct CNamedItem {
    // The path or registry key without its note; a key keeps the kMachineRoot prefix.
    std::string what;
    std::string starts;  // the target a link of another installation starts
    std::string names;   // the folder or program a key of another installation names
};

// Takes "L (starts T)" apart into what = "L" and starts = "T", and "K (names D)" into what = "K"
// and names = "D". The two fixed notes, or no note, leave both other fields empty, so that
// ExpectReportTrue checks only that the item exists.
CNamedItem SplitNote(const std::string& item)
{
    for (const char* note : { " (not the file Setup installed)", " (a link, left as it is)" })
        if (EndsWith(item, note))
            return { item.substr(0, item.size() - strlen(note)), "", "" };
    for (const std::string open : { " (starts ", " (names " }) {
        // The last occurrence counts, so the same words earlier in the item's own path stay part
        // of the path.
        const size_t pos = item.rfind(open);
        if (pos == std::string::npos || !EndsWith(item, ")"))
            continue;
        // The final 1 drops the closing bracket. In "L (starts T)", 12 characters, pos is 1 and
        // the opening has 9, so the text starts at 10 and is 12 - 1 - 9 - 1 = 1 long: "T".
        const std::string other = item.substr(pos + open.size(), item.size() - pos - open.size() - 1);
        return open == " (starts " ? CNamedItem { item.substr(0, pos), other, "" }
                                   : CNamedItem { item.substr(0, pos), "", other };
    }
    return { item, "", "" };
}

// Whether one of the records' values under key names path.
bool KeyNames(const std::string& key, const std::string& path)
{
    // The null name reads the key's default value. The cast gives the list one element type; a
    // bare nullptr beside string literals would not compile here.
    for (const char* name : { static_cast<const char*>(nullptr), "Path", "UninstallString" }) {
        auto value = ReadString(HKEY_LOCAL_MACHINE, key, name);
        // UninstallString holds its path in quotes and the other values hold it bare, so both
        // forms are accepted.
        if (value && (SameText(*value, path) || SameText(*value, "\"" + path + "\"")))
            return true;
    }
    return false;
}

// Counts the failures the running test adds from now on.
class CFailureCount {
public:
    // Keeps the count of this moment, so failures from earlier in the test are not charged to the
    // route. It has to be built before the first step it should cover.
    CFailureCount()
        : m_start(Failures())
    {
    }
    bool Added() const { return Failures() > m_start; }

private:
    // Adds up fatal and non-fatal failures of the current test alike. There is no current test
    // outside a running one, so this works only inside a test.
    static int Failures()
    {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed();
        return failed;
    }
    int m_start;
};

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// The items between the head and the tail of a "not removed completely"
// message, one a line.
std::vector<CNamedItem> NamedItems(const std::string& report)
{
    // The caller must have checked that the report begins with kNotCompletely and ends with
    // kRunAgain. sizeof counts the closing NUL too, hence each - 1. With a head of 20 characters
    // and a tail of 10, a report of 50 gives the 20 characters from position 20.
    std::vector<CNamedItem> items;
    const std::string list = report.substr(
        sizeof kNotCompletely - 1, report.size() - (sizeof kNotCompletely - 1) - (sizeof kRunAgain - 1));
    // For "a\r\nb" the ends are 1 and 4: pos goes 0, 3, 6, and 6 is past the size of 4, which
    // stops the loop. The last line needs no line break after it.
    for (size_t pos = 0; pos <= list.size();) {
        size_t end = list.find("\r\n", pos);
        if (end == std::string::npos)
            end = list.size();
        // Blank lines, and the empty rest after a closing line break, are no items.
        if (end > pos)
            items.push_back(SplitNote(list.substr(pos, end - pos)));
        pos = end + 2;
    }
    return items;
}

}  // namespace

// Takes one setup through to its exit, agreeing to both questions, and keeps the text of each
// message in the order seen. It asserts nothing, so the caller has to judge the result; after an
// unexpected first message it returns with that message unanswered.
CSetupSeen RecoveryTest::DriveSetup(CProcess& setup)
{
    CSetupSeen run;
    CSetupDialog dialog;
    // The reinstall question comes before the dialog shows.
    std::optional<CMessageBoxInfo> box;
    // The exit of the process ends the wait too, so a setup that dies early does not cost the
    // whole timeout. The box is filled by the condition itself and is empty if the dialog came
    // first.
    WaitUntil([&] { return (box = setup.CurrentMessageBox()) || setup.FindDialog(true) || !setup.Running(); },
        kWindowTimeoutMs);
    if (box) {
        run.boxes.push_back(box->text);
        if (box->text != kReinstallQuestion || !setup.Answer(box->text, IDYES))
            return run;
    }
    dialog.hwnd = setup.WaitDialog();
    if (!dialog.hwnd || !setup.Running())
        return run;
    Click(dialog.Ok());
    // Only the question about an existing folder leads to another round, because the installation
    // goes on after Yes. Any other outcome leaves the loop.
    for (;;) {
        const COutcome outcome = WaitOutcome(setup, dialog);
        if (outcome.kind == COutcome::kMessageBox) {
            run.boxes.push_back(outcome.box.text);
            const bool exists = outcome.box.text == kExistsQuestion;
            setup.Answer(outcome.box.text, exists ? IDYES : IDOK);
            if (exists)
                continue;
            // After another message is closed the dialog is still there, and Cancel is what ends
            // the program.
            Click(dialog.Cancel());
        } else if (outcome.kind == COutcome::kFinished) {
            run.finished = true;
            // Posting returns at once and does not wait for the dialog to handle the command.
            PostMessageA(dialog.hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(dialog.Ok()));
        }
        break;
    }
    setup.WaitExit();
    return run;
}

// Follows an uninstall over its two processes: the first asks and starts a copy, the copy does the
// work and reports. The question stays empty if the first message was already final, and copyEnd
// is set only when an attached copy showed no report. Like DriveSetup it asserts nothing.
CUninstallSeen RecoveryTest::DriveUninstall(CProcess& first, CProcess& copy)
{
    CUninstallSeen run;
    auto box = first.WaitMessageBox();
    if (!box)
        return run;
    // The question is known by its Yes and No buttons. A message with other buttons is taken as
    // final, and no copy is looked for.
    if (box->buttons != std::vector<int> { IDYES, IDNO }) {
        run.report = box->text;
        first.Answer(box->text, IDOK);
        first.WaitExit();
        return run;
    }
    run.question = box->text;
    first.Answer(box->text, IDYES);
    // The first process ends once its copy is at work, or tells why it
    // could not begin.
    WaitUntil([&] { return (box = first.CurrentMessageBox()) || !first.Running(); }, kFirstExitTimeoutMs);
    if (box) {
        run.report = box->text;
        first.Answer(box->text, IDOK);
        first.WaitExit();
        return run;
    }
    first.WaitExit(kFirstExitTimeoutMs);
    // The copy is found through the process that started it, so copies from other runs are not
    // mistaken for this one.
    const std::vector<DWORD> copies = UninstallCopiesStartedBy(first.pid());
    if (copies.empty() || !copy.Attach(copies[0]))
        return run;
    // Has to be read while the copy is running, since the path is needed after its end to wait for
    // the file to go.
    const std::string image = ProcessImagePath(copy.pid());
    if ((box = copy.WaitMessageBox(kReportTimeoutMs))) {
        run.report = box->text;
        copy.Answer(box->text, IDOK);
    } else {
        run.copyEnd = copy.Running() ? "the copy still runs" : "the copy ended with " + std::to_string(copy.ExitCode());
    }
    copy.WaitExit();
    // The copy's file goes with its last handle, a moment after it ends.
    if (!image.empty())
        WaitUninstallCopyGone(image);
    return run;
}

// Starts a setup and brings it to the point where OK can be pressed. An empty typed text keeps the
// folder that setup proposes. The checks are fatal only to this function, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void RecoveryTest::OpenSetup(CSetupRun& run, const std::string& typed)
{
    ASSERT_TRUE(run.process.Start(m_paths.setupExe, kWorkDir)) << GetLastError();
    std::optional<CMessageBoxInfo> box;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return (box = run.process.CurrentMessageBox()) || run.process.FindDialog(true) || !run.process.Running();
        },
        kWindowTimeoutMs))
        << "neither a question nor the dialog";
    if (box) {
        ASSERT_EQ(box->text, kReinstallQuestion);
        std::string seen;
        ASSERT_TRUE(run.process.Answer(kReinstallQuestion, IDYES, &seen)) << "saw \"" << seen << "\"";
    }
    run.dialog.hwnd = run.process.WaitDialog();
    ASSERT_NE(run.dialog.hwnd, nullptr) << "no dialog; running: " << run.process.Running();
    // Typing begins only once the dialog is ready for editing.
    ASSERT_TRUE(WaitUntil([&] { return run.dialog.Editing(); }, 5000));
    if (!typed.empty()) {
        ASSERT_TRUE(TypeText(run.dialog.Edit(), typed)) << "edit shows \"" << TextOf(run.dialog.Edit()) << "\"";
    }
}

// Watches several setups at once, after OK was pressed in each, until each has an outcome. An
// outcome of kTimeout means "not settled yet"; a run with any other one is not looked at again.
void RecoveryTest::Settle(const std::vector<CSetupRun*>& runs)
{
    const bool settled = WaitUntil(
        [&] {
            bool all = true;
            for (CSetupRun* run : runs) {
                if (run->outcome.kind != COutcome::kTimeout)
                    continue;
                // One look, no waiting: the others must be watched too.
                const COutcome now = WaitOutcome(run->process, run->dialog, 0);
                if (now.kind == COutcome::kMessageBox && now.box.text == kExistsQuestion) {
                    // This question is not an outcome: after Yes the run goes on, so it stays
                    // unsettled and is looked at again in the next pass.
                    Click(DlgItem(now.box.hwnd, IDYES));
                    all = false;
                    continue;
                }
                // Any other message is final for the run. Its box is kept in the outcome, which
                // EndSetup relies on.
                if (now.kind == COutcome::kMessageBox)
                    Click(DlgItem(now.box.hwnd, IDOK));
                if (now.kind == COutcome::kTimeout)
                    all = false;
                else
                    run->outcome = now;
            }
            return all;
        },
        kReportTimeoutMs);
    ASSERT_TRUE(settled) << "a setup.exe neither finished nor failed";
}

// Closes a setup in the way its outcome asks for, so Settle has to come first. A run that neither
// finished nor showed a message counts as a failure.
void RecoveryTest::EndSetup(CSetupRun& run)
{
    switch (run.outcome.kind) {
    case COutcome::kFinished:
        PostMessageA(run.dialog.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
            reinterpret_cast<LPARAM>(run.dialog.Cancel()));
        break;
    case COutcome::kMessageBox:
        // Settle only clicked OK and did not wait, so the box may still be open. Cancel is pressed
        // after it is gone and the dialog is back to editing.
        EXPECT_TRUE(WaitUntil([&] { return !run.process.CurrentMessageBox() && run.dialog.Editing(); }, 5000))
            << "not back to editing after \"" << run.outcome.box.text << "\"";
        Click(run.dialog.Cancel());
        break;
    default:
        ADD_FAILURE() << "setup.exe ended with " << run.outcome.Describe();
    }
    EXPECT_TRUE(run.process.WaitExit()) << "setup.exe still running";
}

// Cleans up after a check that failed half way. The processes are ended before the file is
// deleted, because Windows does not delete the image of a running program.
RecoveryTest::CUninstallRun::~CUninstallRun()
{
    EndUninstall(m_first, m_copy);
    if (!m_copyImage.empty())
        DeleteFileA(m_copyImage.c_str());
}

void RecoveryTest::CUninstallRun::Start(const std::string& command)
{
    ASSERT_TRUE(TryStart(command)) << command << ": " << GetLastError();
}

// Returns false only when the command could not be started, which UninstallAtOnce takes as an
// uninstaller that does not run. A start without a message adds a failure but still returns true.
// The checks are EXPECT because a fatal assertion needs a function that returns void.
bool RecoveryTest::CUninstallRun::TryStart(const std::string& command)
{
    if (!m_first.Run(command, ""))
        return false;
    auto box = m_first.WaitMessageBox();
    EXPECT_TRUE(box) << "no message from " << command;
    if (!box)
        return true;
    EXPECT_EQ(box->caption, kDisplayName);
    first = *box;
    return true;
}

// The text must name this very folder. A final message, or a question about another folder, gives
// false, and Judge then does not press Yes.
bool RecoveryTest::CUninstallRun::Asks(const std::string& dir) const
{
    return first.text == RemoveQuestion(dir) && first.buttons == std::vector<int> { IDYES, IDNO };
}

// Only clicks; the waiting is left to WaitReport.
void RecoveryTest::CUninstallRun::PressYes()
{
    Click(DlgItem(first.hwnd, IDYES));
}

// Fills report from whichever process shows the final message. If the first message was a
// question, Yes must have been pressed before, or the wait for the first process runs out and
// fails.
void RecoveryTest::CUninstallRun::WaitReport()
{
    if (first.buttons != std::vector<int> { IDYES, IDNO }) {
        report = first.text;
        return;
    }
    ASSERT_TRUE(m_first.WaitExit(kFirstExitTimeoutMs)) << "Uninstall.exe still running";
    EXPECT_EQ(m_first.ExitCode(), 0u);
    const std::vector<DWORD> copies = UninstallCopiesStartedBy(m_first.pid());
    ASSERT_EQ(copies.size(), 1u) << "Uninstall.exe must leave one copy of itself at work in " << TempDir();
    ASSERT_TRUE(m_copy.Attach(copies[0]));
    // Kept from here on for CloseReport, which checks that the file goes, and for the destructor,
    // which deletes it if it did not.
    m_copyImage = ProcessImagePath(copies[0]);
    auto box = m_copy.WaitMessageBox(kReportTimeoutMs);
    ASSERT_TRUE(box) << "no report; copy running: " << m_copy.Running();
    EXPECT_EQ(box->caption, kDisplayName);
    EXPECT_EQ(box->buttons, std::vector<int> { IDOK });
    report = box->text;
}

// Closes the final message in the process that shows it: the copy if one was attached, otherwise
// the first process. Needs the report from WaitReport.
void RecoveryTest::CUninstallRun::CloseReport()
{
    CProcess& shows = m_copy.pid() ? m_copy : m_first;
    ASSERT_TRUE(shows.Answer(report, IDOK));
    ASSERT_TRUE(shows.WaitExit()) << "Uninstall.exe still running after its final message";
    if (!m_copy.pid())
        return;
    // The test is for the beginning only, so a report of kRemoved followed by the note about a
    // kept folder also calls for exit code 0. Any other report of the copy calls for 1.
    EXPECT_EQ(m_copy.ExitCode(), report.rfind(kRemoved, 0) == 0 ? 0u : 1u) << report;
    // The file goes with the copy's last handle, a moment after it ends.
    EXPECT_TRUE(WaitUntil([&] { return !FileExists(m_copyImage); }, 5000)) << m_copyImage << " stays";
}

// Lists what of the product is tied to dir: files by their names alone, whatever their bytes, and
// links that start the main program there. The unreadable flag decides about a link whose target
// cannot be read: StaysFor counts it, OthersOwn does not, since it cannot be put down to one
// folder.
std::vector<std::string> RecoveryTest::FilesAndLinks(const std::string& dir, bool unreadable) const
{
    std::vector<std::string> found;
    for (const char* name : kInstalledFiles)
        if (FileExists(JoinPath(dir, name)))
            found.push_back(JoinPath(dir, name));
    // A file under the staging name is the product's only in one of the
    // states a pass leaves it in; any other bytes there are the user's.
    const std::string staging = JoinPath(dir, kStagingFileName);
    if (FileExists(staging)) {
        // A file that cannot be read counts as the product's.
        const auto bytes = ReadBytes(staging);
        // The smaller of the file's size and the head's size, so a short file is not read past its
        // end. It is 0 for an unreadable file, where the test below never gets as far as using the
        // bytes.
        const size_t nHead = !bytes ? 0 : bytes->size() < kStagingHeadSize ? bytes->size() : kStagingHeadSize;
        if (!bytes || IsStagingFile(bytes->data(), nHead))
            found.push_back(staging);
    }
    for (const std::string& link : { m_prefix.DesktopLink(), m_prefix.ProgramsLink() }) {
        if (!FileExists(link))
            continue;
        auto read = ReadLink(link);
        if (read ? SameText(read->target, JoinPath(dir, kMainProgram)) : unreadable)
            found.push_back(link);
    }
    return found;
}

// True if a record names the folder, or if it holds exactly the installed files with the product's
// own bytes. Must be asked before an uninstall, which removes both kinds of proof.
bool RecoveryTest::FolderIsTheProducts(const std::string& dir) const
{
    if (AppPathNames(dir) || UninstallEntryNames(dir))
        return true;
    std::vector<std::string> names = ListDir(dir);
    // A staging file, whatever it holds, does not speak against the folder.
    names.erase(std::remove_if(names.begin(), names.end(),
                    [](const std::string& name) { return SameText(name, kStagingFileName); }),
        names.end());
    // With the count equal and each installed name checked below, there is no room for another
    // file: a single one of the user's makes the folder not the product's.
    if (names.size() != static_cast<size_t>(kInstalledFileCount))
        return false;
    for (const char* name : kInstalledFiles)
        if (ReadBytes(JoinPath(dir, name)) != ReadBytes(Product(name)))
            return false;
    return true;
}

// Lists everything a final message has to account for: files, links, records that name dir, and
// the folder itself. The folder counts only if it was the product's and is empty; one with other
// files in it may stay.
std::vector<std::string> RecoveryTest::StaysFor(const std::string& dir, bool folderOurs) const
{
    std::vector<std::string> stays = FilesAndLinks(dir, true);
    if (AppPathNames(dir))
        stays.push_back(kMachineRoot + std::string(kAppPathsKey));
    if (UninstallEntryNames(dir))
        stays.push_back(kMachineRoot + std::string(kUninstallKey));
    if (folderOurs && DirExists(dir) && ListDir(dir).empty())
        stays.push_back(dir);
    return stays;
}

// Checks a final message in both directions: what it claims must be true, and what stays must not
// be passed over. The folderOurs flag must come from before the uninstall. A text that fits none
// of the known messages is a failure.
void RecoveryTest::ExpectReportTrue(const std::string& report, const std::string& dir, bool folderOurs)
{
    SCOPED_TRACE("the final message \"" + report + "\"");
    const std::vector<std::string> stays = StaysFor(dir, folderOurs);
    if (report == kRemoved) {
        EXPECT_EQ(stays, std::vector<std::string> {});
        // A folder that was not the product's may still be there under this message.
        if (folderOurs) {
            EXPECT_FALSE(DirExists(dir));
        }
    } else if (report == kRemoved + FolderKeptNote(dir)) {
        EXPECT_EQ(stays, std::vector<std::string> {});
        EXPECT_NE(ListDir(dir), std::vector<std::string> {}) << dir << " is empty";
    } else if (report == NothingToRemove(dir)) {
        // Nothing of this build's own, but the uninstaller itself, is there.
        for (const std::string& item : stays) {
            // The last part of the item is joined to dir again; if that does not give the item
            // back, it lies elsewhere. For dir "C:\d", a file "C:\d\x" passes, while a link on the
            // desktop, a registry key or "C:\d" itself fails, as each contradicts "nothing to
            // remove".
            const std::string name = item.substr(item.find_last_of('\\') + 1);
            if (!SameText(item, JoinPath(dir, name))) {
                ADD_FAILURE() << item << " leads to or names " << dir;
            } else if (!SameText(name, kUninstaller) && !SameText(name, kStagingFileName)) {
                // A file under an installed name may stay if its bytes differ from the product's.
                EXPECT_FALSE(ReadBytes(item) == ReadBytes(Product(name.c_str()))) << item << " is the product's own";
            }
        }
    } else if (report.rfind(kNotCompletely, 0) == 0 && EndsWith(report, kRunAgain)) {
        const std::vector<CNamedItem> named = NamedItems(report);
        for (const CNamedItem& item : named) {
            EXPECT_TRUE(Exists(item.what)) << item.what << " is named but gone";
            if (!item.starts.empty()) {
                auto link = ReadLink(item.what);
                EXPECT_TRUE(link && SameText(link->target, item.starts))
                    << item.what << " does not start " << item.starts;
            }
            if (!item.names.empty()) {
                // The prefix is tested first, so the cut below is made only on an item that has
                // it.
                const bool key = item.what.rfind(kMachineRoot, 0) == 0;
                EXPECT_TRUE(key && KeyNames(item.what.substr(strlen(kMachineRoot)), item.names))
                    << item.what << " does not name " << item.names;
            }
        }
        // The other direction: whatever stays must be among the named items, compared without
        // their notes.
        auto isNamed = [&](const std::string& item) {
            return std::any_of(named.begin(), named.end(), [&](const CNamedItem& n) { return SameText(n.what, item); });
        };
        for (const std::string& item : stays)
            EXPECT_TRUE(isNamed(item)) << item << " stays but is not named";
    } else {
        ADD_FAILURE() << "not a final message of Uninstall.exe";
    }
}

// Hands the value back through a pointer because the assertion needs a void function. Without the
// value, command is left untouched.
void RecoveryTest::RecordedCommand(std::string* command) const
{
    auto value = ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString");
    ASSERT_TRUE(value) << "no UninstallString";
    *command = *value;
}

// Gathers the files and links of all folders but dir. The order follows dirs, so lists taken
// before and after a run can be compared directly.
std::vector<std::string> RecoveryTest::OthersOwn(const std::string& dir, const std::vector<std::string>& dirs) const
{
    std::vector<std::string> own;
    for (const std::string& other : dirs) {
        if (SameText(other, dir))
            continue;
        // Not their records: one App Paths key may name two folders at once
        // when two setups wrote it together.
        const std::vector<std::string> found = FilesAndLinks(other, false);
        own.insert(own.end(), found.begin(), found.end());
    }
    return own;
}

void RecoveryTest::Uninstall(
    const std::string& command, const std::string& dir, const std::vector<std::string>& dirs, std::string* report)
{
    SCOPED_TRACE(command);
    // Both facts are read before the start: the uninstaller may delete the records and files they
    // rest on.
    const std::vector<std::string> others = OthersOwn(dir, dirs);
    const bool folderOurs = FolderIsTheProducts(dir);
    CUninstallRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start(command));
    ASSERT_NO_FATAL_FAILURE(Judge(run, dir, dirs, others, folderOurs));
    *report = run.report;
}

// Takes over a run that has shown its first message. The report is checked while it is still on
// the screen, then closed, and the other folders are compared with the list taken before the run.
void RecoveryTest::Judge(CUninstallRun& run, const std::string& dir, const std::vector<std::string>& dirs,
    const std::vector<std::string>& others, bool folderOurs)
{
    if (run.Asks(dir))
        run.PressYes();
    ASSERT_NO_FATAL_FAILURE(run.WaitReport());
    ExpectReportTrue(run.report, dir, folderOurs);
    ASSERT_NO_FATAL_FAILURE(run.CloseReport());
    EXPECT_EQ(OthersOwn(dir, dirs), others) << "another folder's files or links changed";
    // Copies left by runs before, which this one sweeps.
    if (run.report.rfind(kRemoved, 0) != 0)
        return;
    // Reached only after a report that begins with kRemoved; a run that stopped short is not held
    // to have swept the old copies.
    for (const std::string& name : UninstallCopies()) {
        EXPECT_FALSE(IsNewCopy(JoinPath(TempDir(), name))) << JoinPath(TempDir(), name) << " stays";
    }
}

// Starts the uninstaller by its place in the folder, so it works for a folder that the Uninstall
// record does not name.
void RecoveryTest::UninstallFolder(const std::string& dir, const std::vector<std::string>& dirs, std::string* report)
{
    Uninstall("\"" + JoinPath(dir, kUninstaller) + "\"", dir, dirs, report);
}

// Recovers by running setup once more into the folder it proposes, then uninstalling by the
// recorded command, then by the uninstaller of each other folder that still has one. In the end
// the prefix must match the snapshot.
ERouteEnd RecoveryTest::SetupAgainThenUninstall(const std::vector<std::string>& dirs, const CPrefixSnapshot& before)
{
    const CFailureCount failures;
    // A failed assertion returns from the lambda only, so the verdict after it is still reached.
    [&] {
        std::string installed;
        {
            CSetupRun run;
            ASSERT_NO_FATAL_FAILURE(OpenSetup(run, ""));
            // Read before OK is pressed, as this is the folder the uninstall below is judged by.
            installed = TextOf(run.dialog.Edit());
            Click(run.dialog.Ok());
            ASSERT_NO_FATAL_FAILURE(Settle({ &run }));
            ASSERT_EQ(run.outcome.kind, COutcome::kFinished) << "setup again: " << run.outcome.Describe();
            ASSERT_NO_FATAL_FAILURE(EndSetup(run));
        }
        std::string command;
        ASSERT_NO_FATAL_FAILURE(RecordedCommand(&command));
        std::string report;
        ASSERT_NO_FATAL_FAILURE(Uninstall(command, installed, dirs, &report));
        // A folder that holds a file of the user's stays, as the note says.
        EXPECT_EQ(report.rfind(kRemoved, 0), 0u) << report;
        // A folder without an uninstaller is passed over here; what is left in it shows up in the
        // comparison with the snapshot.
        for (const std::string& dir : dirs) {
            if (SameText(dir, installed) || !FileExists(JoinPath(dir, kUninstaller)))
                continue;
            ASSERT_NO_FATAL_FAILURE(UninstallFolder(dir, dirs, &report));
        }
        ExpectNoChangesSince(before);
    }();
    return failures.Added() ? ERouteEnd::kNotRecovered : ERouteEnd::kRecovered;
}

// Recovers without setup, by running the uninstaller found in each folder. After a partial
// installation there may be none to run, and the route is then reported as not open rather than
// failed.
ERouteEnd RecoveryTest::UninstallAtOnce(const std::vector<std::string>& dirs, const CPrefixSnapshot& before, CLeft left)
{
    const CFailureCount failures;
    // Set when an uninstaller started, or when a record stays that would need one.
    bool open = false;
    [&] {
        for (const std::string& dir : dirs) {
            const std::string uninstaller = JoinPath(dir, kUninstaller);
            // Taken anew for each folder, because the rounds before have already removed things.
            const std::vector<std::string> others = OthersOwn(dir, dirs);
            const bool folderOurs = FolderIsTheProducts(dir);
            const bool recorded = UninstallEntryNames(dir);
            CUninstallRun run;
            if (!FileExists(uninstaller) || !run.TryStart(Quoted(uninstaller))) {
                if (!left.partial) {
                    EXPECT_EQ(StaysFor(dir), std::vector<std::string> {}) << "with no Uninstall.exe to remove it";
                } else if (left.recordNeedsUninstaller) {
                    // Marking the route as open makes the failure below count; otherwise the end
                    // would be kNotOpen.
                    open = open || recorded;
                    EXPECT_FALSE(recorded) << "the Uninstall record stays, and " << uninstaller
                                           << (FileExists(uninstaller) ? " does not run" : " is missing");
                }
                continue;
            }
            open = true;
            SCOPED_TRACE(uninstaller);
            ASSERT_NO_FATAL_FAILURE(Judge(run, dir, dirs, others, folderOurs));
        }
        // A report that named what stayed was judged above; where nothing of
        // the product stays, nothing else may either. After a partial run
        // the folder may be one no record names and that never held the
        // whole product: the uninstaller leaves it, and setup again takes
        // it on.
        for (const std::string& dir : dirs)
            if (!StaysFor(dir).empty())
                return;
        if (!left.partial)
            ExpectNoChangesSince(before);
    }();
    // Tested before the failures: with no uninstaller started and no record that calls for one,
    // there was nothing to judge.
    if (left.partial && !open)
        return ERouteEnd::kNotOpen;
    return failures.Added() ? ERouteEnd::kNotRecovered : ERouteEnd::kRecovered;
}

}  // namespace e2e
