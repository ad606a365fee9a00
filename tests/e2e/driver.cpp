/*
 * Drives a program from outside through the Win32 API and reads back what it shows and what it
 * leaves behind: windows, resources, exit code, files, registry keys and shell links. SetupProcess
 * holds the handles of one process at a time, finds that process's dialogs and message boxes by
 * its id, and polls for them with WaitUntil. Clicks and keys are posted, not sent, so their effect
 * has to be waited for. Changes to the disk and the registry are found by taking a snapshot before
 * and another after, then diffing the two maps. Failures come back as false, null, an empty string
 * or an empty optional, and the caller has to check for them.
 */
#include "driver.h"

#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "probe.h"
#include "win/ansi_path.h"

namespace e2e {

// "/tmp/a" becomes "Z:\tmp\a", Z: being the drive Wine maps to the Unix root by default. A path
// with a colon as its second character is taken as a Windows path already and returned untouched,
// slashes included.
std::string WindowsPath(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path;
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset and gives the fallback.
    return value && *value ? value : fallback;
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    // A root such as "C:\" already ends in the separator. In a double-byte code page the second
    // byte of a character can equal a backslash, so looking at the last byte alone would not
    // settle it.
    if (AnsiEndsWithBackslash(dir.c_str()))
        return dir + name;
    return dir + "\\" + name;
}

// ---- windows -------------------------------------------------------------

std::string ClassOf(HWND hwnd)
{
    char name[256] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

std::string TextOf(HWND hwnd)
{
    char text[1024] = "";
    DWORD_PTR result = 0;
    // The window belongs to another process, where GetWindowText would not fetch a control's text,
    // so WM_GETTEXT is sent instead. The timeout keeps a hung program from blocking the tests; a
    // timeout and an empty text both give "".
    if (!SendMessageTimeoutA(
            hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &result))
        return "";
    // The result is the count of characters copied, without the terminator. The clamp to 1023
    // keeps a wrong reply from reading past the buffer.
    return std::string(text, std::min<size_t>(result, sizeof text - 1));
}

namespace {
struct EnumTop {
    DWORD pid;
    std::vector<HWND>* out;
};
BOOL CALLBACK CollectTop(HWND hwnd, LPARAM lParam)
{
    auto* e = reinterpret_cast<EnumTop*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == e->pid)
        e->out->push_back(hwnd);
    // TRUE keeps the enumeration going, so a process with several windows has them all collected.
    return TRUE;
}
}  // namespace

// Hidden windows are included; callers that want visible ones filter for themselves.
std::vector<HWND> TopLevelWindows(DWORD pid)
{
    std::vector<HWND> all;
    EnumTop e { pid, &all };
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&e));
    return all;
}

std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> out;
    // Walks direct children only, from the top of the Z order down, which is creation order as
    // long as nothing has restacked them.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    // Creation puts each new child at the bottom of the Z order.
    return out;
}

RECT WindowRectIn(HWND hwnd, HWND client)
{
    RECT r = {};
    GetWindowRect(hwnd, &r);
    // The RECT is passed as two points, so both corners move from screen coordinates to the client
    // area of the given window.
    MapWindowPoints(HWND_DESKTOP, client, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

RECT ClientRectOf(HWND hwnd)
{
    RECT r = {};
    GetClientRect(hwnd, &r);
    return r;
}

// Rectangles are relative to the dialog's client area, the same origin that template coordinates
// use. The texts are asked of the dialog's own thread, so it must be handling messages for them to
// be filled in.
std::vector<Control> ReadControls(HWND dialog)
{
    std::vector<Control> out;
    for (HWND h : Children(dialog)) {
        Control c;
        c.hwnd = h;
        c.cls = ClassOf(h);
        c.id = GetDlgCtrlID(h);
        c.text = TextOf(h);
        c.style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
        c.rect = WindowRectIn(h, dialog);
        c.visible = IsWindowVisible(h) != FALSE;
        out.push_back(c);
    }
    return out;
}

std::string Describe(const Control& c)
{
    char line[512];
    // A line longer than 511 characters is cut off, not overrun.
    std::snprintf(line, sizeof line, "%s id=%d text=\"%s\" style=0x%08lX rect=(%ld,%ld,%ld,%ld)%s", c.cls.c_str(), c.id,
        c.text.c_str(), c.style, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, c.visible ? "" : " hidden");
    return line;
}

// Message boxes and ordinary dialogs share the class #32770. What tells them apart here is a
// control with id 0xFFFF, which a message box gives its text; FindDialog relies on the same test
// to pass message boxes over.
bool IsMessageBox(HWND hwnd)
{
    return ClassOf(hwnd) == "#32770" && GetDlgItem(hwnd, 0xFFFF) != nullptr;
}

std::optional<MessageBoxInfo> ReadMessageBox(HWND hwnd)
{
    // The box may have closed since the caller found it, so the handle is checked again before
    // anything is read.
    if (!IsWindow(hwnd) || !IsMessageBox(hwnd))
        return std::nullopt;
    MessageBoxInfo info;
    info.hwnd = hwnd;
    info.caption = TextOf(hwnd);
    info.text = TextOf(GetDlgItem(hwnd, 0xFFFF));
    for (HWND c : Children(hwnd))
        if (ClassOf(c) == "Button" && IsWindowVisible(c))
            info.buttons.push_back(GetDlgCtrlID(c));
    // Sorted by id, so a comparison does not depend on the order in which the buttons were
    // created: OK and Cancel are always { 1, 2 }.
    std::sort(info.buttons.begin(), info.buttons.end());
    return info;
}

void Click(HWND button)
{
    // Sending BM_CLICK would not return until the click's handler did, and a handler that opens a
    // message box would hold the test there.
    PostMessageA(button, BM_CLICK, 0, 0);
}

void PostKey(HWND hwnd, UINT vk)
{
    // Builds the lParam that a real key press carries: repeat count 1 in the low word and the scan
    // code from bit 16. For Enter, scan code 0x1C, key down is 0x001C0001 and key up is
    // 0xC01C0001, where the two top bits say that the key was down and is being released.
    const UINT scan = MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
    PostMessageA(hwnd, WM_KEYDOWN, vk, 1 | (scan << 16));
    PostMessageA(hwnd, WM_KEYUP, vk, 1 | (scan << 16) | 0xC0000000u);
}

bool TypeText(HWND edit, const std::string& text)
{
    // Selects the whole text and erases it with a backspace, then types over the empty field, so
    // the edit control handles each character as if it came from the keyboard.
    PostMessageA(edit, EM_SETSEL, 0, -1);
    PostMessageA(edit, WM_CHAR, VK_BACK, 1);
    // Unsigned, so that a character above 0x7F is not sign-extended on its way into wParam.
    for (unsigned char ch : text)
        PostMessageA(edit, WM_CHAR, ch, 1);
    // The posts return at once; the text read back shows when they have been handled. A control
    // that refuses or changes a character makes this false after five seconds.
    return WaitUntil([&] { return TextOf(edit) == text; }, 5000);
}

HWND FocusOf(DWORD threadId)
{
    // GetFocus sees only the calling thread's focus, so the other thread's is read from its GUI
    // state. cbSize must be set or the call fails.
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(threadId, &info))
        return nullptr;
    return info.hwndFocus;
}

// ---- dialog units --------------------------------------------------------

BaseUnits DialogBaseUnits(const std::wstring& face, int points, int weight, bool italic)
{
    BaseUnits units;
    HDC dc = GetDC(nullptr);
    // Points are 1/72 inch: 8 points at 96 dpi give MulDiv(8, 96, 72) = 11 pixels. The height is
    // passed negative below to ask for that character height, not cell height.
    const int pixels = MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    HFONT font = CreateFontW(-pixels, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, PROOF_QUALITY,
        FF_DONTCARE, face.c_str());
    HGDIOBJ old = SelectObject(dc, font);
    static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size = {};
    TEXTMETRICW tm = {};
    if (GetTextExtentPoint32W(dc, kAlphabet, 52, &size) && GetTextMetricsW(dc, &tm)) {
        // The average width of the 52 letters, rounded to the nearest pixel: a width of 310 gives
        // 310 / 26 = 11, then (11 + 1) / 2 = 6. If measuring fails, the units keep their initial
        // values.
        units.cx = (size.cx / 26 + 1) / 2;
        units.cy = tm.tmHeight;
    }
    // A font still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return units;
}

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height. Position and size are rounded separately, and the right edge is their sum: with a base
// width of 6, x = 7 and cx = 7 give 11 + 11 = 22, while rounding x + cx in one go would give 21.
RECT DluToPixels(const BaseUnits& units, int x, int y, int cx, int cy)
{
    RECT r;
    r.left = MulDiv(x, units.cx, 4);
    r.top = MulDiv(y, units.cy, 8);
    r.right = r.left + MulDiv(cx, units.cx, 4);
    r.bottom = r.top + MulDiv(cy, units.cy, 8);
    return r;
}

// ---- resources -----------------------------------------------------------

namespace {
// A bounds-checked cursor over a byte block. The first read past the end clears m_ok for good and
// gives zero, so a parser can read a run of fields and check ok() once before using them.
class Reader {
public:
    Reader(const BYTE* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool ok() const { return m_ok; }
    size_t pos() const { return m_pos; }
    template <class T> T Get()
    {
        T value {};
        if (m_pos + sizeof(T) > m_size) {
            m_ok = false;
            return value;
        }
        // Copied bytewise, because a field need not lie at an address aligned for its type.
        std::memcpy(&value, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }
    // Stops at the terminator or at the first failed read, so an unterminated string cannot loop
    // forever.
    std::wstring String()
    {
        std::wstring s;
        for (;;) {
            wchar_t ch = Get<wchar_t>();
            if (!m_ok || ch == 0)
                return s;
            s += ch;
        }
    }
    // A name or an ordinal (0xFFFF then a WORD); ordinals come back as "#n".
    std::wstring NameOrOrdinal()
    {
        // The marker is looked at before it is consumed; without it, the same bytes are the start
        // of a string. A single zero word therefore reads as an empty name.
        if (m_pos + 2 <= m_size && m_data[m_pos] == 0xFF && m_data[m_pos + 1] == 0xFF) {
            m_pos += 2;
            return L"#" + std::to_wstring(Get<WORD>());
        }
        return String();
    }
    // Rounds up to a multiple of four from the start of the data: 5 becomes 8, and 8 stays 8.
    void AlignDword() { m_pos = (m_pos + 3) & ~size_t(3); }
    void Skip(size_t n)
    {
        if (m_pos + n > m_size)
            m_ok = false;
        m_pos += n;
    }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Templates may name the system's control classes by ordinal, 0x80 to 0x85. Turning those into
// names lets an item be compared with the class read from a live window; other names pass through.
std::wstring PredefinedClass(const std::wstring& name)
{
    if (name == L"#128")
        return L"Button";
    if (name == L"#129")
        return L"Edit";
    if (name == L"#130")
        return L"Static";
    if (name == L"#131")
        return L"ListBox";
    if (name == L"#132")
        return L"ScrollBar";
    if (name == L"#133")
        return L"ComboBox";
    return name;
}
}  // namespace

// Reads an extended dialog template in the order its fields are laid out. Since names, font and
// creation data vary in length, even a field nobody wants has to be read to reach the next one.
std::optional<DialogTemplate> ParseDialogTemplateEx(const BYTE* data, size_t size)
{
    Reader r(data, size);
    // The version and the signature mark the extended format. An old-style template has its style
    // in these bytes and is refused.
    if (r.Get<WORD>() != 1 || r.Get<WORD>() != 0xFFFF)
        return std::nullopt;
    DialogTemplate t;
    r.Get<DWORD>();  // help id
    t.exStyle = r.Get<DWORD>();
    t.style = r.Get<DWORD>();
    const WORD count = r.Get<WORD>();
    t.x = r.Get<short>();
    t.y = r.Get<short>();
    t.cx = r.Get<short>();
    t.cy = r.Get<short>();
    r.NameOrOrdinal();  // menu
    r.NameOrOrdinal();  // class
    t.caption = r.String();
    // The font fields are in the data only when the style asks for a font. Reading them regardless
    // would eat into the first item.
    if (t.style & (DS_SETFONT | DS_SHELLFONT)) {
        t.points = r.Get<WORD>();
        t.weight = r.Get<WORD>();
        t.italic = r.Get<BYTE>();
        t.charset = r.Get<BYTE>();
        t.face = r.String();
    }
    for (WORD i = 0; i < count && r.ok(); ++i) {
        // Each item starts on a DWORD boundary, while the strings before it can end on any word.
        r.AlignDword();
        TemplateItem item;
        r.Get<DWORD>();  // help id
        item.exStyle = r.Get<DWORD>();
        item.style = r.Get<DWORD>();
        item.x = r.Get<short>();
        item.y = r.Get<short>();
        item.cx = r.Get<short>();
        item.cy = r.Get<short>();
        item.id = r.Get<DWORD>();
        item.cls = PredefinedClass(r.NameOrOrdinal());
        item.text = r.NameOrOrdinal();
        // The item ends with a byte count and that many bytes of creation data, which are stepped
        // over to reach the next item.
        r.Skip(r.Get<WORD>());
        t.items.push_back(item);
    }
    // An item cut short may already be in the list, so a truncated template is rejected as a
    // whole.
    if (!r.ok())
        return std::nullopt;
    return t;
}

// Mapped as data only: none of the file's code runs and its imports are not loaded.
ResourceFile::ResourceFile(const std::string& path)
    : m_hModule(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
{
}

ResourceFile::~ResourceFile()
{
    if (m_hModule)
        FreeLibrary(m_hModule);
}

std::optional<std::vector<BYTE>> ResourceFile::Find(LPCSTR type, int id, WORD lang) const
{
    // Asks for this exact language.
    HRSRC res = FindResourceExA(m_hModule, type, MAKEINTRESOURCEA(id), lang);
    if (!res)
        return std::nullopt;
    HGLOBAL mem = LoadResource(m_hModule, res);
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(mem));
    if (!bytes)
        return std::nullopt;
    // Copied, because the bytes lie in the mapped module, which the destructor unmaps.
    return std::vector<BYTE>(bytes, bytes + SizeofResource(m_hModule, res));
}

namespace {
BOOL CALLBACK CollectLang(HMODULE, LPCSTR, LPCSTR, WORD lang, LONG_PTR param)
{
    reinterpret_cast<std::vector<WORD>*>(param)->push_back(lang);
    return TRUE;
}
}  // namespace

std::vector<WORD> ResourceFile::Languages(LPCSTR type, int id) const
{
    std::vector<WORD> langs;
    EnumResourceLanguagesA(m_hModule, type, MAKEINTRESOURCEA(id), CollectLang, reinterpret_cast<LONG_PTR>(&langs));
    return langs;
}

// ---- probe ---------------------------------------------------------------

ProbeResult ProbeDialog(HWND dialog)
{
    // Runs the probe DLL inside the dialog's process by hooking its thread, and takes the answer
    // back through a named shared section. If the DLL, the section, the hook or the answer fails,
    // the result keeps its initial values.
    ProbeResult result;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dll = self;
    // The probe DLL is expected in the folder of the running test program; the + 1 keeps the
    // backslash.
    dll = dll.substr(0, dll.find_last_of('\\') + 1) + "qlx_e2e_probe.dll";
    HMODULE module = LoadLibraryA(dll.c_str());
    if (!module)
        return result;
    auto proc = reinterpret_cast<HOOKPROC>(GetProcAddress(module, QLX_PROBE_PROC));
    // Backed by the paging file and found by name from the other process. It is made before the
    // hook is set, so it exists by the time the hook first runs.
    HANDLE section
        = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ProbeReport), QLX_PROBE_SECTION);
    auto* report = section
        ? static_cast<ProbeReport*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, sizeof(ProbeReport)))
        : nullptr;
    const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    HHOOK hook = proc && report ? SetWindowsHookExA(WH_GETMESSAGE, proc, module, thread) : nullptr;
    if (hook) {
        // Cleared before the first post, since a section that is still open elsewhere could hold
        // an earlier report with done set.
        std::memset(report, 0, sizeof *report);
        // Registering the same string gives the same message number in both processes.
        const UINT message = RegisterWindowMessageA(QLX_PROBE_MESSAGE);
        // Repeat the post: the hook reaches the thread with its next message.
        result.answered = WaitUntil(
            [&] {
                PostMessageA(dialog, message, 0, 0);
                Sleep(50);
                return report->done != 0;
            },
            10000);
        if (result.answered) {
            result.bigIcon = reinterpret_cast<HICON>(static_cast<UINT_PTR>(report->bigIcon));
            result.smallIcon = reinterpret_cast<HICON>(static_cast<UINT_PTR>(report->smallIcon));
            result.dragIcon = reinterpret_cast<HICON>(static_cast<UINT_PTR>(report->dragIcon));
            result.iconWidth = report->iconWidth;
            result.iconHeight = report->iconHeight;
            result.fontHeight = report->fontHeight;
            // The array may be filled to its end without a terminator, so the length is bounded by
            // its size.
            result.fontFace = std::string(report->fontFace, strnlen(report->fontFace, LF_FACESIZE));
            result.labelTextWidth = report->labelTextWidth;
            result.labelWidth = report->labelWidth;
            result.logPixelsY = report->logPixelsY;
            result.hasMarlett = report->hasMarlett != 0;
            result.realizedFace = std::string(report->realizedFace, strnlen(report->realizedFace, LF_FACESIZE));
        }
        // The hook goes before FreeLibrary, because its procedure lives in that module.
        UnhookWindowsHookEx(hook);
    }
    if (report)
        UnmapViewOfFile(report);
    if (section)
        CloseHandle(section);
    FreeLibrary(module);
    return result;
}

// ---- the setup process ---------------------------------------------------

SetupProcess::~SetupProcess()
{
    // A test that stops halfway does not leave its process running.
    Close();
}

// Ends the process as well as closing its handles. Each handle is checked by itself, since Attach
// sets no thread handle; zeroing the structure makes a second call harmless.
void SetupProcess::Close()
{
    Kill();
    if (m_pi.hProcess)
        CloseHandle(m_pi.hProcess);
    if (m_pi.hThread)
        CloseHandle(m_pi.hThread);
    m_pi = {};
}

bool SetupProcess::Start(const std::string& exe, const std::string& cwd)
{
    // One object follows one process, so starting another ends the one before.
    Close();
    // The quotes keep a path with spaces together as the program's first argument. CreateProcess
    // takes a writable buffer, hence the local string.
    std::string cmd = "\"" + exe + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    return CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
               cwd.empty() ? nullptr : cwd.c_str(), &si, &m_pi)
        != FALSE;
}

// No separate program name is passed, so the system takes it from the start of the command line,
// and a path with spaces has to come quoted.
bool SetupProcess::Run(const std::string& commandLine, const std::string& cwd)
{
    Close();
    std::string cmd = commandLine;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    return CreateProcessA(
               nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si, &m_pi)
        != FALSE;
}

bool SetupProcess::Attach(DWORD pid)
{
    Close();
    // These rights serve the waits, Kill and ExitCode. An attached process is ended by Close just
    // like a started one.
    m_pi.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!m_pi.hProcess)
        return false;
    m_pi.dwProcessId = pid;
    return true;
}

DWORD SetupProcess::ExitCode() const
{
    // Still STILL_ACTIVE when no process is held or it has not ended, so the code means something
    // only after WaitExit has succeeded.
    DWORD code = STILL_ACTIVE;
    if (m_pi.hProcess)
        GetExitCodeProcess(m_pi.hProcess, &code);
    return code;
}

bool SetupProcess::Running() const
{
    // Asks the handle, not the exit code, since a program may itself exit with the value of
    // STILL_ACTIVE.
    return m_pi.hProcess && WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT;
}

bool SetupProcess::WaitExit(DWORD ms)
{
    return m_pi.hProcess && WaitForSingleObject(m_pi.hProcess, ms) == WAIT_OBJECT_0;
}

void SetupProcess::Kill()
{
    if (!Running())
        return;
    // Termination is only started by this call. Waiting for it matters because the process's files
    // stay in use until it is gone. An exit code of 99 marks a process ended here.
    TerminateProcess(m_pi.hProcess, 99);
    WaitForSingleObject(m_pi.hProcess, kExitTimeoutMs);
}

HWND SetupProcess::FindDialog(bool visibleOnly) const
{
    for (HWND h : TopLevelWindows(pid()))
        if (ClassOf(h) == "#32770" && !IsMessageBox(h) && (!visibleOnly || IsWindowVisible(h)))
            return h;
    return nullptr;
}

HWND SetupProcess::WaitDialog(DWORD ms)
{
    HWND dialog = nullptr;
    // Also stops when the process has ended, so a crash at start does not use up the whole
    // timeout. Null means either that or a timeout.
    WaitUntil([&] { return (dialog = FindDialog(true)) != nullptr || !Running(); }, ms);
    return dialog;
}

std::optional<MessageBoxInfo> SetupProcess::CurrentMessageBox() const
{
    for (HWND h : TopLevelWindows(pid()))
        if (IsWindowVisible(h) && IsMessageBox(h))
            return ReadMessageBox(h);
    return std::nullopt;
}

std::optional<MessageBoxInfo> SetupProcess::WaitMessageBox(DWORD ms)
{
    std::optional<MessageBoxInfo> box;
    WaitUntil([&] { return (box = CurrentMessageBox()).has_value() || !Running(); }, ms);
    return box;
}

// Presses the button only if the box shows exactly the expected text. What was read goes to seen
// before any check, so a caller can report it when this returns false.
bool SetupProcess::Answer(const std::string& text, int button, std::string* seen)
{
    auto box = WaitMessageBox();
    if (seen)
        *seen = box ? box->text : std::string("(no message box)");
    if (!box || box->text != text)
        return false;
    HWND hwnd = GetDlgItem(box->hwnd, button);
    if (!hwnd)
        return false;
    Click(hwnd);
    // Some boxes are destroyed and others only hidden, so either one counts as closed.
    return WaitUntil([&] { return !IsWindow(box->hwnd) || !IsWindowVisible(box->hwnd); }, kWindowTimeoutMs);
}

std::vector<DWORD> ChildProcesses(DWORD pid)
{
    std::vector<DWORD> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless the size is filled in.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == pid && entry.th32ProcessID != pid)
            children.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return children;
}

std::string ProcessImagePath(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return "";
    char path[MAX_PATH] = "";
    // In: the room in the buffer. Out: the length without the terminator.
    DWORD size = MAX_PATH;
    const bool ok = QueryFullProcessImageNameA(process, 0, path, &size) != FALSE;
    CloseHandle(process);
    return ok ? std::string(path, size) : "";
}

// ---- files ---------------------------------------------------------------

bool FileExists(const std::string& path)
{
    const DWORD attrs = GetFileAttributesA(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirExists(const std::string& path)
{
    const DWORD attrs = GetFileAttributesA(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::vector<BYTE>> ReadBytes(const std::string& path)
{
    // Sharing for writing lets a file be read while another process still has it open for that.
    HANDLE file = CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<BYTE> bytes(GetFileSize(file, nullptr));
    DWORD got = 0;
    // An empty file is a success with no bytes, unlike a missing one, and needs no read. A short
    // read counts as a failure.
    const bool ok = bytes.empty()
        || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
    CloseHandle(file);
    if (!ok)
        return std::nullopt;
    return bytes;
}

bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    // Replaces an existing file; the folder must already be there.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    const bool ok = bytes.empty()
        || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size());
    CloseHandle(file);
    return ok;
}

std::optional<FILETIME> WriteTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return data.ftLastWriteTime;
}

std::vector<std::string> ListDir(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(JoinPath(dir, "*").c_str(), &fd);
    // A missing folder gives the same empty list as an empty one; use DirExists to tell them
    // apart.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = fd.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    // The order of enumeration depends on the file system, so names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
}

// True means that nothing is left at the path, so a path that never existed is a success.
bool RemoveTree(const std::string& path)
{
    const DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        // DeleteFile refuses a read-only file.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        return DeleteFileA(path.c_str()) != FALSE;
    }
    // Results of the children are not checked one by one: whatever stays behind makes
    // RemoveDirectory fail, as it takes only empty folders.
    for (const std::string& name : ListDir(path))
        RemoveTree(JoinPath(path, name));
    return RemoveDirectoryA(path.c_str()) != FALSE;
}

std::string FormatFileTime(const FILETIME& ft)
{
    SYSTEMTIME st;
    FileTimeToSystemTime(&ft, &st);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u UTC", st.wYear, st.wMonth, st.wDay, st.wHour,
        st.wMinute, st.wSecond, st.wMilliseconds);
    return text;
}

// Noon on 25 June 1998 in the machine's current time zone, as UTC: two hours ahead of UTC gives
// 10:00. File times are kept in UTC, so the value depends on where the test runs.
FILETIME FixedInstallTime()
{
    SYSTEMTIME local = {};
    local.wYear = 1998;
    local.wMonth = 6;
    local.wDay = 25;
    local.wHour = 12;
    SYSTEMTIME utc = {};
    TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
    FILETIME ft = {};
    SystemTimeToFileTime(&utc, &ft);
    return ft;
}

namespace {
ULONGLONG ToU64(DWORD high, DWORD low)
{
    // Widened before the shift, which a 32-bit value could not hold: high 1 and low 0 give
    // 4294967296.
    return (ULONGLONG(high) << 32) | low;
}

void Walk(const std::string& dir, const std::vector<std::string>& skip, TreeSnapshot* out)
{
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(JoinPath(dir, "*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = fd.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string path = JoinPath(dir, name);
        // Paths are compared whole and without regard to case, so skip entries must start with the
        // root as it was passed in. A skipped folder takes everything below it along.
        if (std::find_if(
                skip.begin(), skip.end(), [&](const std::string& s) { return lstrcmpiA(s.c_str(), path.c_str()) == 0; })
            != skip.end())
            continue;
        FileEntry e;
        e.dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.size = e.dir ? 0 : ToU64(fd.nFileSizeHigh, fd.nFileSizeLow);
        // A folder's time changes with every file made in it; its entries say more.
        e.writeTime = e.dir ? 0 : ToU64(fd.ftLastWriteTime.dwHighDateTime, fd.ftLastWriteTime.dwLowDateTime);
        (*out)[path] = e;
        // A junction or link is recorded but not entered, since it can lead back to a folder above
        // and never end.
        if (e.dir && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            Walk(path, skip, out);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
}
}  // namespace

TreeSnapshot SnapshotTree(const std::string& root, const std::vector<std::string>& skip)
{
    TreeSnapshot snapshot;
    Walk(root, skip, &snapshot);
    return snapshot;
}

// Files are compared by size and write time, not by content. Lines for removed and changed paths
// come first, in path order, then those for added ones.
std::vector<std::string> DiffTrees(const TreeSnapshot& before, const TreeSnapshot& after)
{
    std::vector<std::string> diff;
    for (const auto& [path, e] : before) {
        auto it = after.find(path);
        if (it == after.end())
            diff.push_back("removed " + path);
        else if (it->second.size != e.size || it->second.writeTime != e.writeTime)
            diff.push_back("changed " + path);
    }
    for (const auto& [path, e] : after)
        if (!before.count(path))
            diff.push_back("added " + path);
    return diff;
}

// ---- registry ------------------------------------------------------------

std::string RegValue::Text() const
{
    // Ends at the first zero byte, or at the end of the data when there is none; of a multi-string
    // only the first string is returned.
    const auto nul = std::find(data.begin(), data.end(), BYTE(0));
    return std::string(data.begin(), nul);
}

std::optional<RegValue> ReadValue(HKEY root, const std::string& key, const char* name)
{
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
        return std::nullopt;
    RegValue value;
    DWORD size = 0;
    // The first call only asks for the size, the second fetches the data, and the last resize
    // keeps just what was delivered.
    LONG rc = RegQueryValueExA(h, name, nullptr, &value.type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        value.data.resize(size);
        rc = RegQueryValueExA(h, name, nullptr, &value.type, value.data.data(), &size);
        value.data.resize(size);
    }
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

bool WriteValue(HKEY root, const std::string& key, const char* name, const RegValue& value)
{
    HKEY h;
    // Creates the key, and any missing keys above it, when it is not there yet.
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExA(h, name, 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

bool WriteString(HKEY root, const std::string& key, const char* name, const std::string& text)
{
    RegValue value;
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    // The stored size of a REG_SZ counts its terminator: "abc" is written as four bytes.
    value.data.push_back(0);
    return WriteValue(root, key, name, value);
}

bool DeleteValue(HKEY root, const std::string& key, const char* name)
{
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS)
        return true;
    const LONG rc = RegDeleteValueA(h, name);
    RegCloseKey(h);
    // A value that was not there counts as deleted, so cleanup can run twice.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool DeleteKeyTree(HKEY root, const std::string& key)
{
    const LONG rc = RegDeleteTreeA(root, key.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return false;
    // The tree call may have removed the key itself already, so a failed delete is still a success
    // if the key no longer exists.
    return RegDeleteKeyA(root, key.c_str()) == ERROR_SUCCESS || !KeyExists(root, key);
}

bool KeyExists(HKEY root, const std::string& key)
{
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

namespace {
// Two digits a byte, high half first: the bytes 0A FF give "0aff".
std::string Hex(const BYTE* data, DWORD size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (DWORD i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

// Flattens a key into map entries: a subkey becomes "path\sub" = "key", and a value "path\[name]"
// = "type:hex", so a REG_DWORD x of 1 reads "4:01000000". The brackets keep a value apart from a
// subkey of the same name. A skipped subkey is still listed by its parent; only its contents are
// left out.
void WalkKey(HKEY h, const std::string& path, const std::vector<std::string>& skip, RegSnapshot* out)
{
    for (const std::string& s : skip)
        if (lstrcmpiA(s.c_str(), path.c_str()) == 0)
            return;
    DWORD keys = 0, maxKey = 0, values = 0, maxName = 0, maxData = 0;
    if (RegQueryInfoKeyA(
            h, nullptr, nullptr, nullptr, &keys, &maxKey, nullptr, &values, &maxName, &maxData, nullptr, nullptr)
        != ERROR_SUCCESS) {
        (*out)[path + "\\?"] = "unreadable";
        return;
    }
    // The reported maximum name lengths leave out the terminator, so there is room for it. One
    // buffer serves both value and subkey names.
    std::vector<char> name(std::max(maxKey, maxName) + 2);
    std::vector<BYTE> data(maxData + 2);
    for (DWORD i = 0; i < values; ++i) {
        // Both lengths are overwritten by each call, so they are set back to the full buffer size
        // every time round.
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD dataLen = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG rc = RegEnumValueA(h, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
        if (rc != ERROR_SUCCESS) {
            (*out)[path + "\\[#" + std::to_string(i) + "]"] = "error " + std::to_string(rc);
            continue;
        }
        (*out)[path + "\\[" + std::string(name.data(), nameLen) + "]"]
            = std::to_string(type) + ":" + Hex(data.data(), dataLen);
    }
    std::vector<std::string> subkeys;
    for (DWORD i = 0; i < keys; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        if (RegEnumKeyExA(h, i, name.data(), &nameLen, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            subkeys.emplace_back(name.data(), nameLen);
    }
    for (const std::string& sub : subkeys) {
        (*out)[path + "\\" + sub] = "key";
        HKEY child;
        // A subkey that cannot be opened stays in the snapshot by name, without its contents.
        if (RegOpenKeyExA(h, sub.c_str(), 0, KEY_READ, &child) == ERROR_SUCCESS) {
            WalkKey(child, path + "\\" + sub, skip, out);
            RegCloseKey(child);
        }
    }
}
}  // namespace

// Paths begin with the key as passed in, and skip entries must be written the same way. A key that
// does not exist gives an empty snapshot, so one created later shows up as added entries.
RegSnapshot SnapshotRegistry(HKEY root, const std::string& key, const std::vector<std::string>& skip)
{
    RegSnapshot snapshot;
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return snapshot;
    WalkKey(h, key, skip, &snapshot);
    RegCloseKey(h);
    return snapshot;
}

// Since each entry's text includes the type, a value rewritten with the same bytes but another
// type is reported as changed.
std::vector<std::string> DiffRegistry(const RegSnapshot& before, const RegSnapshot& after)
{
    std::vector<std::string> diff;
    for (const auto& [path, value] : before) {
        auto it = after.find(path);
        if (it == after.end())
            diff.push_back("removed " + path);
        else if (it->second != value)
            diff.push_back("changed " + path);
    }
    for (const auto& [path, value] : after)
        if (!before.count(path))
            diff.push_back("added " + path);
    return diff;
}

// ---- shell links ---------------------------------------------------------

namespace {
// Releases its interface at the end of the scope, so each early return in ReadLink cleans up.
// Copying one would release the interface twice.
template <class T> struct ComPtr {
    T* p = nullptr;
    ~ComPtr()
    {
        if (p)
            p->Release();
    }
};
}  // namespace

// COM must already be initialized on the calling thread, or creating the link object fails and the
// result is empty.
std::optional<LinkInfo> ReadLink(const std::string& path)
{
    if (!FileExists(path))
        return std::nullopt;
    ComPtr<IShellLinkA> link;
    if (FAILED(CoCreateInstance(
            CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, reinterpret_cast<void**>(&link.p))))
        return std::nullopt;
    ComPtr<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))))
        return std::nullopt;
    // IPersistFile takes wide paths only.
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    if (FAILED(file.p->Load(wide, STGM_READ)))
        return std::nullopt;
    LinkInfo info;
    char text[MAX_PATH] = "";
    // SLGP_RAWPATH gives the target as stored, with any environment variables left unexpanded.
    if (SUCCEEDED(link.p->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)))
        info.target = text;
    // The buffer is shared, so it is emptied to keep the target from passing for a description.
    text[0] = 0;
    if (SUCCEEDED(link.p->GetDescription(text, MAX_PATH)))
        info.description = text;
    return info;
}

}  // namespace e2e
