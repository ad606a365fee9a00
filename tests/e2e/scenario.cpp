/*
 * Gives the scenarios their shared ground: where the built programs lie, the expected message
 * texts that depend on a folder, and the clean state a test starts from and returns to.
 * CPrefixState brackets a test: Begin records the Shell Folders values and clears leftovers, and
 * End clears again and writes those values back. SnapshotPrefix and ChangesSince work as a pair
 * around a run, giving what it changed as sorted, lower-case lines. WaitOutcome polls a running
 * setup until it shows a message, exits or finishes, while the dialog's own checks test its whole
 * state at one moment.
 */
#include "scenario.h"

#include <shlobj.h>

#include <algorithm>

#include "payload_walker.h"

namespace e2e {

std::string CBuildPaths::Variant(const std::string& name) const
{
    // With C:\out\setup.exe and the name "big" this gives C:\out\setup-big.exe. Without any
    // backslash, npos + 1 wraps to 0, so dir is empty and the bare file name results.
    const std::string dir = setupExe.substr(0, setupExe.find_last_of('\\') + 1);
    return dir + "setup-" + name + ".exe";
}

CBuildPaths PathsFromEnvironment()
{
    CBuildPaths paths;
    paths.setupExe = WindowsPath(EnvOr("QLX_SETUP", ""));
    paths.productDir = WindowsPath(EnvOr("QLX_PRODUCT_DIR", ""));
    paths.payload = WindowsPath(EnvOr("QLX_PAYLOAD", ""));
    paths.dataDir = WindowsPath(EnvOr("QLX_E2E_DATA", ""));
    return paths;
}

std::string RemoveQuestion(const std::string& dir)
{
    return "Do you want to remove Quorlax for Text and all of its components from " + dir + "?";
}

std::string NothingToRemove(const std::string& dir)
{
    return "There is nothing of Quorlax for Text to remove in " + dir + ".";
}

std::string FolderKeptNote(const std::string& dir)
{
    return "\r\n\r\nThe folder " + dir + " was left in place because it holds files that Setup did not install.";
}

FILETIME FixedInstallTime()
{
    SYSTEMTIME local = {};
    local.wYear = 1998;
    local.wMonth = 6;
    local.wDay = 25;
    local.wHour = 12;
    SYSTEMTIME utc = {};
    // The null zone means the active one, and its rule for June applies, summer time included. In
    // a zone two hours ahead of UTC on that day, 12:00 becomes 10:00 UTC.
    TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
    FILETIME ft = {};
    SystemTimeToFileTime(&utc, &ft);
    return ft;
}

std::vector<std::vector<BYTE>> PayloadMembers(const std::vector<BYTE>& payload)
{
    std::vector<std::vector<BYTE>> members;
    CPayloadWalker walker(payload.data(), payload.size());
    const std::uint8_t* body;
    std::uint32_t length;
    // The walk ends at the first result that is not a member, whatever its reason, and the members
    // read up to there are returned. Each body is copied, so the result does not depend on payload
    // staying alive.
    while (walker.Next(body, length) == kPayloadMember)
        members.emplace_back(body, body + length);
    return members;
}

void CPrefixState::Begin()
{
    // Asking the shell writes both values, as any program that asks does.
    char path[MAX_PATH];
    SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    SHGetFolderPathA(nullptr, CSIDL_PROGRAMS | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    // These reads must follow the shell calls above, which make the values exist. Clean needs the
    // two folders to find the links, so it comes later still.
    m_desktopValue = ReadValue(HKEY_CURRENT_USER, kShellFoldersKey, kDesktopValue);
    m_programsValue = ReadValue(HKEY_CURRENT_USER, kShellFoldersKey, kProgramsValue);
    desktop = m_desktopValue ? m_desktopValue->Text() : "";
    programs = m_programsValue ? m_programsValue->Text() : "";
    // The default directory has to be in m_dirs before Clean runs, or an installation left there
    // would survive into the test.
    AddDir(kDefaultDir);
    Clean();
    CreateDirectoryA(kWorkDir, nullptr);
}

void CPrefixState::End()
{
    Clean();
    RemoveTree(kWorkDir);
    // The pairs hold pointers to the remembered values. An empty optional means that Begin found
    // no such value, so it is deleted rather than written as an empty string.
    for (const auto& [name, value] :
        { std::pair { kDesktopValue, &m_desktopValue }, std::pair { kProgramsValue, &m_programsValue } }) {
        if (*value)
            WriteValue(HKEY_CURRENT_USER, kShellFoldersKey, name, **value);
        else
            DeleteValue(HKEY_CURRENT_USER, kShellFoldersKey, name);
    }
}

void CPrefixState::AddDir(const std::string& dir)
{
    m_dirs.push_back(dir);
}

void CPrefixState::Clean()
{
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kAppPathsKey);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    // Without a known folder the joined path would not name the link in the shell folder, so the
    // deletion is skipped.
    if (!desktop.empty())
        DeleteFileA(DesktopLink().c_str());
    if (!programs.empty())
        DeleteFileA(ProgramsLink().c_str());
    DeleteFileA(JoinPath("C:\\", kLinkName).c_str());
    for (const std::string& dir : m_dirs)
        RemoveTree(dir);
    // Only the contents go, so the work directory itself stays usable when Clean is called in the
    // middle of a test. End removes the directory afterwards.
    for (const std::string& name : ListDir(kWorkDir))
        RemoveTree(JoinPath(kWorkDir, name));
}

std::vector<std::string> UninstallCopies()
{
    return ListDir(TempDir(), std::string(kUninstallCopyPrefix) + "*");
}

std::vector<DWORD> UninstallCopiesStartedBy(DWORD first)
{
    return ChildProcesses(first, JoinPath(TempDir(), kUninstallCopyPrefix));
}

bool WaitUninstallCopyGone(const std::string& image, DWORD timeoutMs)
{
    const size_t separator = image.find_last_of('\\');
    if (separator == std::string::npos)
        return false;
    const std::string folder = image.substr(0, separator);
    // For C:\T\x\Uninstall.exe the two places are that file and C:\T\x.exe. Both must be absent in
    // the same poll, because the copy may move from the first to the second while this waits.
    return WaitUntil([&] { return !PathExists(image) && !PathExists(folder + ".exe"); }, timeoutMs);
}

namespace {
// Wine's own churn, not setup.exe's: its user32 keeps the current system
// parameters under Software\Wine, the 32-bit one's under Wow6432Node on a
// 64-bit system. The drive needs no exception.
const std::vector<std::string> kChurnDirs = {};
const std::vector<std::string> kChurnKeys = { "Software\\Wine", "Software\\Wow6432Node\\Wine" };
}  // namespace

CPrefixSnapshot SnapshotPrefix()
{
    return { SnapshotTree("C:", kChurnDirs), SnapshotRegistry(HKEY_LOCAL_MACHINE, "Software", kChurnKeys),
        SnapshotRegistry(HKEY_CURRENT_USER, "Software", kChurnKeys) };
}

CPrefixChanges ChangesSince(const CPrefixSnapshot& before)
{
    // The second snapshot is taken here, so whatever the test itself does between the two also
    // counts as a change.
    const CPrefixSnapshot after = SnapshotPrefix();
    return { Lower(DiffTrees(before.disk, after.disk)), Lower(DiffRegistry(before.machine, after.machine)),
        Lower(DiffRegistry(before.user, after.user)) };
}

std::string Lower(std::string text)
{
    // An empty string is fine here: &text[0] then points at its terminator and the length passed
    // is 0.
    CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::vector<std::string> Lower(std::vector<std::string> lines)
{
    for (std::string& line : lines)
        line = Lower(line);
    // Sorting has to follow the lowering, since case alters the order: "B" sorts before "a", but
    // "b" after "a".
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Stricter than the test in WaitOutcome, which looks only at the Close text and the hidden label:
// here the note, the button text and the visibility of all five controls must agree.
bool CSetupDialog::Finished() const
{
    return TextOf(Message()) == kSuccessNote && !IsWindowVisible(Ok()) && !IsWindowVisible(Edit())
        && !IsWindowVisible(Label()) && IsWindowVisible(Cancel()) && IsWindowVisible(Message())
        && TextOf(Cancel()) == "Close";
}

bool CSetupDialog::Editing() const
{
    return IsWindowVisible(hwnd) && IsWindowVisible(Ok()) && IsWindowVisible(Cancel()) && IsWindowVisible(Edit())
        && IsWindowVisible(Label()) && IsWindowVisible(Message()) && TextOf(Cancel()) == "Cancel"
        && TextOf(Message()) == kDiskNote;
}

std::string COutcome::Describe() const
{
    switch (kind) {
    case kMessageBox:
        return "message box \"" + box.text + "\"";
    case kFinished:
        return "finished state";
    case kExited:
        return "process exit";
    case kTimeout:
        break;
    }
    return "nothing (timeout)";
}

// The outcome starts as kTimeout and changes only when the poll succeeds, so running out of time
// needs no code of its own. A message box is looked for first and therefore wins over the other
// two outcomes. The caller has to answer it, then call this again for what follows.
COutcome WaitOutcome(CProcess& setup, const CSetupDialog& dialog, DWORD ms)
{
    COutcome outcome;
    WaitUntil(
        [&] {
            if (auto box = setup.CurrentMessageBox()) {
                outcome.kind = COutcome::kMessageBox;
                outcome.box = *box;
                return true;
            }
            if (!setup.Running()) {
                outcome.kind = COutcome::kExited;
                return true;
            }
            // Close is the last change the finished state makes.
            if (TextOf(dialog.Cancel()) == "Close" && !IsWindowVisible(dialog.Label())) {
                outcome.kind = COutcome::kFinished;
                return true;
            }
            return false;
        },
        ms);
    return outcome;
}

// The Wine release this runs under, as ntdll names it ("10.0"); 0 outside
// Wine.
int WineMajor()
{
    using Version = const char*(__cdecl*)();
    // Only Wine's ntdll exports this function, so a null pointer means real Windows. atoi stops at
    // the dot, which turns "10.0" into 10.
    const auto version = reinterpret_cast<Version>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"));
    return version ? atoi(version()) : 0;
}

}  // namespace e2e
