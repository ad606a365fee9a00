// What every scenario shares: the product's texts and names as setup.exe
// shows and writes them, where the build put setup.exe and the product, and
// the prefix state a scenario starts from and puts back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/links.h"
#include "driver/paths.h"
#include "driver/process.h"
#include "driver/wait.h"
#include "driver/window.h"
#include "identity/records.h"
#include "support/dialog_units.h"
#include "support/files.h"
#include "support/probe.h"
#include "support/registry.h"
#include "support/resources.h"

namespace e2e {

using namespace support;
using namespace driver;

// The texts setup.exe shows, spelt out here as the scenarios' own oracle.
inline const char kCaption[] = "Setup";
inline const char kDiskNote[] = "The program needs 2 MBytes of free disk space";
inline const char kSuccessNote[] = "The program has been successfully installed";
inline const char kDefaultDir[] = "C:\\Program Files\\Quorlax";
inline const char kReinstallQuestion[] = "A previous Installation Found\r\nReinstall?";
inline const char kExistsQuestion[] = "Directory already exixts\r\nContinue?";
inline const char kCannotCreate[] = "Cannot create directory";
inline const char kNoSpace[] = "No space on disk";
inline const char kErrorInstalling[] = "Error in installing";
// And the report of an Uninstall.exe that removed everything.
inline const char kRemoved[] = "Quorlax for Text was removed from your computer.";
// Uninstall.exe's other texts: its question, the head and the tail of the
// report that lists what stays, one item a line, and its message when it
// finds nothing to remove.
inline const char kNotCompletely[] = "Quorlax for Text was not removed completely. These items are still there:\r\n";
inline const char kRunAgain[]
    = "\r\n\r\nClose any program that may be using them and run Uninstall again, or remove them yourself.";
std::string RemoveQuestion(const std::string& dir);
std::string NothingToRemove(const std::string& dir);
// Follows kRemoved when the folder stays.
std::string FolderKeptNote(const std::string& dir);

// The product's file, link, staging and key names are the program's own,
// from identity/product_names.h and identity/records.h.
// The current directory scenarios start setup.exe in.
inline const char kWorkDir[] = "C:\\QlxWork";

// Where the build put things, from the environment CTest gives the driver.
struct CBuildPaths {
    std::string setupExe;                                // QLX_SETUP
    std::string productDir;                              // QLX_PRODUCT_DIR: the four files under their installed names
    std::string payload;                                 // QLX_PAYLOAD: the payload built into setup.exe
    std::string dataDir;                                 // QLX_E2E_DATA: files the variants' payloads were made from
    std::string Variant(const std::string& name) const;  // setup-NAME.exe beside setup.exe
};
CBuildPaths PathsFromEnvironment();

// kFixedFileTime (25 June 1998 12:00:00 local) as a UTC file time, by this
// process's time zone.
FILETIME FixedInstallTime();

// The members of a payload file (each body without its length prefix).
std::vector<std::vector<BYTE>> PayloadMembers(const std::vector<BYTE>& payload);

// The prefix state scenarios start from: no installation records, no links,
// no install directories of ours, the Shell Folders values as they were.
class CPrefixState {
public:
    // Makes the Shell Folders values exist, remembers them, removes what a
    // scenario may leave behind and makes the work directory.
    void Begin();
    // Removes what the scenario left, and puts the Shell Folders values back.
    void End();
    // Also removed by Begin and End.
    void AddDir(const std::string& dir);
    // Removes the records, the links and the directories, as Begin does.
    void Clean();

    std::string desktop;  // folder paths as the Shell Folders values name them
    std::string programs;
    std::string DesktopLink() const { return JoinPath(desktop, kLinkName); }
    std::string ProgramsLink() const { return JoinPath(programs, kLinkName); }

private:
    std::optional<CRegValue> m_desktopValue, m_programsValue;
    std::vector<std::string> m_dirs;
};

// Uninstall.exe's working copies of itself in the temporary folder: each
// copy's folder, and a copy that left its folder as it ended.
std::vector<std::string> UninstallCopies();
// Those of them running that the process first started.
std::vector<DWORD> UninstallCopiesStartedBy(DWORD first);
// Waits until the file of the copy whose program was image is gone: it goes
// a moment after its process, from its folder or from beside it, where the
// copy moves it as it ends.
bool WaitUninstallCopyGone(const std::string& image, DWORD timeoutMs = 5000);

// The whole C: drive and the Software keys of both registry roots as
// stored (a 64-bit prefix's with both views), less Wine's own churn: what a
// run must leave as it was, apart from its own files, links and records.
struct CPrefixSnapshot {
    TreeSnapshot disk;
    RegSnapshot machine;
    RegSnapshot user;
};
CPrefixSnapshot SnapshotPrefix();
// The changes since before, lower-cased and sorted, since Windows paths and
// key names carry no letter case.
struct CPrefixChanges {
    std::vector<std::string> disk, machine, user;
};
CPrefixChanges ChangesSince(const CPrefixSnapshot& before);
std::string Lower(std::string text);
std::vector<std::string> Lower(std::vector<std::string> lines);

// The setup dialog's controls by id.
struct CSetupDialog {
    enum { kEditId = 1001, kMessageId = 1002, kLabelId = 1003 };
    HWND hwnd = nullptr;
    HWND Ok() const { return DlgItem(hwnd, IDOK); }
    HWND Cancel() const { return DlgItem(hwnd, IDCANCEL); }
    HWND Edit() const { return DlgItem(hwnd, kEditId); }
    HWND Message() const { return DlgItem(hwnd, kMessageId); }
    HWND Label() const { return DlgItem(hwnd, kLabelId); }
    // The finished state: the success note and Close alone visible.
    bool Finished() const;
    // The editing state: all five controls visible, OK as it was.
    bool Editing() const;
};

// What follows pressing OK.
struct COutcome {
    enum EKind { kMessageBox, kFinished, kExited, kTimeout } kind = kTimeout;
    CMessageBoxInfo box;
    std::string Describe() const;
};
COutcome WaitOutcome(CProcess& setup, const CSetupDialog& dialog, DWORD ms = 60000);

// The Wine release this runs under, as ntdll names it ("10.0"); 0 outside
// Wine.
int WineMajor();

}  // namespace e2e
