// The end-to-end driver: runs setup.exe in the Wine prefix, finds and reads
// its windows, presses its buttons, and inspects what it left on disk and in
// the registry. Every wait is bounded, so a setup.exe that hangs fails a test
// instead of stopping the suite.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

constexpr DWORD kWindowTimeoutMs = 20000;
// A program that had a window takes about two seconds to exit after it.
constexpr DWORD kExitTimeoutMs = 15000;

// Turns a Unix path (from the build) into the same path seen through Wine's
// Z: drive; a path that already names a drive is returned as it is.
std::string WindowsPath(const std::string& path);
std::string EnvOr(const char* name, const std::string& fallback);
std::string JoinPath(const std::string& dir, const std::string& name);

// Polls pred every 20 ms until it holds or ms have passed.
template <class Pred> bool WaitUntil(Pred pred, DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (pred())
            return true;
        if (GetTickCount() - start >= ms)
            return false;
        Sleep(20);
    }
}

// ---- windows -------------------------------------------------------------

std::string ClassOf(HWND hwnd);
// The window's text through WM_GETTEXT (with a timeout); "" when it hangs.
std::string TextOf(HWND hwnd);
// Visible top-level windows of the process, in Z order.
std::vector<HWND> TopLevelWindows(DWORD pid);
// Children in creation order, which is template order for a dialog.
std::vector<HWND> Children(HWND parent);
RECT WindowRectIn(HWND hwnd, HWND client);  // window rect in client's coordinates
RECT ClientRectOf(HWND hwnd);

struct Control {
    HWND hwnd = nullptr;
    std::string cls;
    int id = 0;
    std::string text;
    DWORD style = 0;
    RECT rect = {};  // in the parent's client coordinates
    bool visible = false;
};
std::vector<Control> ReadControls(HWND dialog);
std::string Describe(const Control& c);

// The message box of a process: a #32770 with the text control 0xFFFF.
struct MessageBoxInfo {
    HWND hwnd = nullptr;
    std::string caption;
    std::string text;
    std::vector<int> buttons;  // ids of the visible buttons
};
bool IsMessageBox(HWND hwnd);
std::optional<MessageBoxInfo> ReadMessageBox(HWND hwnd);

// Presses a button the way a click does (BM_CLICK, posted: the handler may
// open a modal box, and the driver must stay free to answer it).
void Click(HWND button);
// Posts a key press (down, then up) to a window; the dialog manager or
// TranslateMessage in setup.exe does the rest, as with a real key.
void PostKey(HWND hwnd, UINT vk);
// Replaces an edit control's text by posting the characters one by one, as
// typing does, and waits until the control shows them.
bool TypeText(HWND edit, const std::string& text);
HWND FocusOf(DWORD threadId);

// ---- dialog units --------------------------------------------------------

struct BaseUnits {
    int cx = 0;
    int cy = 0;
};
// Base units of a dialog font, computed as the window manager does: the
// average width of "A..Za..z" rounded, and the font's height.
BaseUnits DialogBaseUnits(const std::wstring& face, int points, int weight, bool italic);
RECT DluToPixels(const BaseUnits& units, int x, int y, int cx, int cy);

// ---- resources -----------------------------------------------------------

struct TemplateItem {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::wstring cls;  // "Button", "Edit", "Static" for the predefined atoms
    std::wstring text;
};
struct DialogTemplate {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring caption;
    WORD points = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::wstring face;
    std::vector<TemplateItem> items;
};
// Parses an extended dialog template; nullopt when it is not one.
std::optional<DialogTemplate> ParseDialogTemplateEx(const BYTE* data, size_t size);

// A module loaded as data only, for reading its resources.
class ResourceFile {
public:
    explicit ResourceFile(const std::string& path);
    ~ResourceFile();
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;
    bool ok() const { return m_hModule != nullptr; }
    // The resource's bytes in the given language; nullopt when absent.
    std::optional<std::vector<BYTE>> Find(LPCSTR type, int id, WORD lang) const;
    std::vector<WORD> Languages(LPCSTR type, int id) const;

private:
    HMODULE m_hModule;
};

// ---- icons and fonts seen from inside setup.exe --------------------------

struct ProbeResult {
    bool answered = false;
    HICON bigIcon = nullptr, smallIcon = nullptr, dragIcon = nullptr;
    int iconWidth = 0, iconHeight = 0;
    std::string fontFace;
    int fontHeight = 0;
    // The label "Setup Directory:" as drawn: its text's extent, the
    // label's client width, the dpi, and the face its font became.
    int labelTextWidth = 0, labelWidth = 0, logPixelsY = 0;
    bool hasMarlett = false;
    std::string realizedFace;
};
// Hooks the dialog's thread with our probe DLL and asks from inside it what
// Wine will not tell another process (WM_GETICON, WM_GETFONT).
ProbeResult ProbeDialog(HWND dialog);

// ---- the setup process ---------------------------------------------------

class SetupProcess {
public:
    SetupProcess() = default;
    ~SetupProcess();
    SetupProcess(const SetupProcess&) = delete;
    SetupProcess& operator=(const SetupProcess&) = delete;

    // Starts exe in cwd; a process started before is ended first.
    bool Start(const std::string& exe, const std::string& cwd);
    // Starts a command line as the shell does, with no application name:
    // the program is the line's first word or quoted text. An empty cwd
    // keeps the driver's own.
    bool Run(const std::string& commandLine, const std::string& cwd);
    // Takes on a process that another one started; it is ended with this
    // object like one started here.
    bool Attach(DWORD pid);
    void Close();
    DWORD pid() const { return m_pi.dwProcessId; }
    bool Running() const;
    bool WaitExit(DWORD ms = kExitTimeoutMs);
    void Kill();
    // The exit code, STILL_ACTIVE while it runs.
    DWORD ExitCode() const;

    // The setup dialog once it is visible (not a message box).
    HWND WaitDialog(DWORD ms = kWindowTimeoutMs);
    HWND FindDialog(bool visibleOnly) const;
    std::optional<MessageBoxInfo> WaitMessageBox(DWORD ms = kWindowTimeoutMs);
    std::optional<MessageBoxInfo> CurrentMessageBox() const;
    // Waits for a message box showing text, answers it with the button id
    // and waits until it has gone. False when no such box came.
    bool Answer(const std::string& text, int button, std::string* seen = nullptr);

private:
    PROCESS_INFORMATION m_pi = {};
};

// The processes that the process pid started and that have not ended.
std::vector<DWORD> ChildProcesses(DWORD pid);
// The full path of a running process's program; "" when it cannot be asked.
std::string ProcessImagePath(DWORD pid);

// ---- files ---------------------------------------------------------------

bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
std::optional<std::vector<BYTE>> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes);
std::optional<FILETIME> WriteTime(const std::string& path);
std::vector<std::string> ListDir(const std::string& dir);  // names, no . and ..
bool RemoveTree(const std::string& path);
std::string FormatFileTime(const FILETIME& ft);
// kFixedFileTime (25 June 1998 12:00:00 local) as a UTC file time, by this
// process's time zone.
FILETIME FixedInstallTime();

struct FileEntry {
    ULONGLONG size = 0;
    ULONGLONG writeTime = 0;
    bool dir = false;
};
using TreeSnapshot = std::map<std::string, FileEntry>;
TreeSnapshot SnapshotTree(const std::string& root, const std::vector<std::string>& skip);
std::vector<std::string> DiffTrees(const TreeSnapshot& before, const TreeSnapshot& after);

// ---- registry ------------------------------------------------------------

struct RegValue {
    DWORD type = 0;
    std::vector<BYTE> data;
    std::string Text() const;  // data up to its first NUL
};
std::optional<RegValue> ReadValue(HKEY root, const std::string& key, const char* name);
bool WriteString(HKEY root, const std::string& key, const char* name, const std::string& text);
bool WriteValue(HKEY root, const std::string& key, const char* name, const RegValue& value);
bool DeleteValue(HKEY root, const std::string& key, const char* name);
bool DeleteKeyTree(HKEY root, const std::string& key);
bool KeyExists(HKEY root, const std::string& key);

using RegSnapshot = std::map<std::string, std::string>;  // "key\\[name]" -> type:data
RegSnapshot SnapshotRegistry(HKEY root, const std::string& key, const std::vector<std::string>& skip);
std::vector<std::string> DiffRegistry(const RegSnapshot& before, const RegSnapshot& after);

// ---- shell links ---------------------------------------------------------

struct LinkInfo {
    std::string target;
    std::string description;
};
// Loads a link file back through IShellLinkA/IPersistFile.
std::optional<LinkInfo> ReadLink(const std::string& path);

}  // namespace e2e
