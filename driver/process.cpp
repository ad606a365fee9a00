/*
 * Starts or attaches to one process at a time and drives its windows from outside. Create and
 * Attach first drop the former process, and dropping means killing: Close and the destructor end a
 * process that still runs, even one that was only attached to. The Wait methods poll a search of
 * the process's windows and give up early once it has exited. The free functions at the end search
 * a snapshot of the system's processes by parent and image path.
 */
#include "driver/process.h"

#include <tlhelp32.h>

namespace driver {

CProcess::~CProcess()
{
    Close();
}

void CProcess::Close()
{
    // Kill needs the handle, so it must come before the handle is closed.
    Kill();
    m_process.Close();
    m_pid = 0;
}

// commandLine is taken by value because CreateProcessA wants a writable buffer. With a null
// application, Windows takes the program from the first part of the command line.
bool CProcess::Create(const char* application, std::string commandLine, const std::string& cwd)
{
    Close();
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(application, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
            cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
        return false;
    // Only the process handle is kept; the thread handle would leak if it were not closed here.
    CloseHandle(pi.hThread);
    m_process.Attach(pi.hProcess);
    m_pid = pi.dwProcessId;
    return true;
}

bool CProcess::Start(const std::string& exe, const std::string& cwd)
{
    // The quotes keep a path with spaces together as the program's first argument.
    return Create(exe.c_str(), "\"" + exe + "\"", cwd);
}

bool CProcess::Run(const std::string& commandLine, const std::string& cwd)
{
    return Create(nullptr, commandLine, cwd);
}

bool CProcess::Attach(DWORD pid)
{
    Close();
    // The three rights serve the waits, Kill and ExitCode, in that order.
    m_process.Attach(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!m_process.IsValid())
        return false;
    m_pid = pid;
    return true;
}

DWORD CProcess::ExitCode() const
{
    // STILL_ACTIVE is the answer both while the process runs and when there is none, so use
    // Running or WaitExit to learn whether it has ended.
    DWORD code = STILL_ACTIVE;
    if (handle())
        GetExitCodeProcess(handle(), &code);
    return code;
}

bool CProcess::Running() const
{
    return handle() && WaitForSingleObject(handle(), 0) == WAIT_TIMEOUT;
}

bool CProcess::WaitExit(DWORD ms)
{
    return handle() && WaitForSingleObject(handle(), ms) == WAIT_OBJECT_0;
}

void CProcess::Kill()
{
    if (!Running())
        return;
    TerminateProcess(handle(), 99);
    // TerminateProcess only starts the termination; the wait lets the process be gone before the
    // caller goes on, for example to delete its files.
    WaitForSingleObject(handle(), kExitTimeoutMs);
}

HWND CProcess::FindDialog(bool visibleOnly) const
{
    // Message boxes have the same window class as dialogs, #32770, so IsMessageBox has to rule
    // them out.
    for (HWND h : TopLevelWindows(pid()))
        if (ClassOf(h) == "#32770" && !IsMessageBox(h) && (!visibleOnly || IsWindowVisible(h)))
            return h;
    return nullptr;
}

HWND CProcess::WaitDialog(DWORD ms)
{
    HWND dialog = nullptr;
    // The predicate stores what it finds, so after a timeout or an exit dialog is still null. It
    // runs at least once, even when ms is 0.
    WaitUntil([&] { return (dialog = FindDialog(true)) != nullptr || !Running(); }, ms);
    return dialog;
}

HWND CProcess::WaitWindow(const std::string& title, DWORD ms)
{
    HWND window = nullptr;
    WaitUntil([&] { return (window = WindowTitled(pid(), title)) != nullptr || !Running(); }, ms);
    return window;
}

std::optional<CMessageBoxInfo> CProcess::CurrentMessageBox() const
{
    for (HWND h : TopLevelWindows(pid()))
        if (IsWindowVisible(h) && IsMessageBox(h))
            return ReadMessageBox(h);
    // A box whose text is not there yet also gives nullopt, through ReadMessageBox, and
    // WaitMessageBox then polls again.
    return std::nullopt;
}

std::optional<CMessageBoxInfo> CProcess::WaitMessageBox(DWORD ms)
{
    std::optional<CMessageBoxInfo> box;
    WaitUntil([&] { return (box = CurrentMessageBox()).has_value() || !Running(); }, ms);
    return box;
}

// Presses button only if the box shows exactly text; otherwise the box stays open and false is
// returned. seen, when given, receives the text found in either case, so that a failed test can
// report it.
bool CProcess::Answer(const std::string& text, int button, std::string* seen)
{
    auto box = WaitMessageBox();
    if (seen)
        *seen = box ? box->text : std::string("(no message box)");
    if (!box || box->text != text)
        return false;
    HWND hwnd = DlgItem(box->hwnd, button);
    if (!hwnd)
        return false;
    Click(hwnd);
    // Click only posts its message, so success is judged by the box being destroyed or hidden.
    return WaitUntil([&] { return !IsWindow(box->hwnd) || !IsWindowVisible(box->hwnd); }, kWindowTimeoutMs);
}

namespace {

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // The size test keeps CompareStringA from reading past the end of text. This is a plain prefix
    // test: "C:\App" also matches "c:\application\a.exe".
    return text.size() >= prefix.size()
        && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(), static_cast<int>(prefix.size()),
               prefix.c_str(), static_cast<int>(prefix.size()))
        == CSTR_EQUAL;
}

// The running processes, but this one, started by parent (any, when 0)
// whose program's path begins with imagePrefix.
std::vector<DWORD> FindProcesses(DWORD parent, const std::string& imagePrefix)
{
    std::vector<DWORD> found;
    CHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid())
        return found;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.m_h, &entry); more; more = Process32Next(snapshot.m_h, &entry)) {
        if (entry.th32ProcessID == parent || (parent && entry.th32ParentProcessID != parent))
            continue;
        // An empty prefix accepts a process without opening it. With a prefix, a process whose
        // path cannot be read yields "" and is left out.
        if (imagePrefix.empty() || StartsWith(ProcessImagePath(entry.th32ProcessID), imagePrefix))
            found.push_back(entry.th32ProcessID);
    }
    return found;
}

}  // namespace

std::vector<DWORD> ChildProcesses(DWORD pid, const std::string& imagePrefix)
{
    return FindProcesses(pid, imagePrefix);
}

std::string ProcessImagePath(DWORD pid)
{
    CHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.IsValid())
        return "";
    char path[MAX_PATH] = "";
    // size goes in as the buffer's capacity and comes back as the path's length without the NUL.
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameA(process.m_h, 0, path, &size))
        return "";
    return std::string(path, size);
}

DWORD ChildRunning(const std::string& image)
{
    // Looks at direct children only and compares the full path, ignoring case, so a bare file name
    // does not match.
    for (DWORD pid : ChildProcesses(GetCurrentProcessId()))
        if (lstrcmpiA(ProcessImagePath(pid).c_str(), image.c_str()) == 0)
            return pid;
    return 0;
}

std::vector<DWORD> ProcessesRunning(const std::string& prefix)
{
    return FindProcesses(0, prefix);
}

}  // namespace driver
