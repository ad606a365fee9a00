#include "driver/process.h"

#include <tlhelp32.h>

namespace driver {

Process::~Process()
{
    Close();
}

void Process::Close()
{
    Kill();
    m_process.Close();
    m_pid = 0;
}

bool Process::Create(const char* application, std::string commandLine, const std::string& cwd)
{
    Close();
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(application, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
            cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    m_process.Attach(pi.hProcess);
    m_pid = pi.dwProcessId;
    return true;
}

bool Process::Start(const std::string& exe, const std::string& cwd)
{
    return Create(exe.c_str(), "\"" + exe + "\"", cwd);
}

bool Process::Run(const std::string& commandLine, const std::string& cwd)
{
    return Create(nullptr, commandLine, cwd);
}

bool Process::Attach(DWORD pid)
{
    Close();
    m_process.Attach(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!m_process.IsValid())
        return false;
    m_pid = pid;
    return true;
}

DWORD Process::ExitCode() const
{
    DWORD code = STILL_ACTIVE;
    if (handle())
        GetExitCodeProcess(handle(), &code);
    return code;
}

bool Process::Running() const
{
    return handle() && WaitForSingleObject(handle(), 0) == WAIT_TIMEOUT;
}

bool Process::WaitExit(DWORD ms)
{
    return handle() && WaitForSingleObject(handle(), ms) == WAIT_OBJECT_0;
}

void Process::Kill()
{
    if (!Running())
        return;
    TerminateProcess(handle(), 99);
    WaitForSingleObject(handle(), kExitTimeoutMs);
}

HWND Process::FindDialog(bool visibleOnly) const
{
    for (HWND h : TopLevelWindows(pid()))
        if (ClassOf(h) == "#32770" && !IsMessageBox(h) && (!visibleOnly || IsWindowVisible(h)))
            return h;
    return nullptr;
}

HWND Process::WaitDialog(DWORD ms)
{
    HWND dialog = nullptr;
    WaitUntil([&] { return (dialog = FindDialog(true)) != nullptr || !Running(); }, ms);
    return dialog;
}

HWND Process::WaitWindow(const std::string& title, DWORD ms)
{
    HWND window = nullptr;
    WaitUntil([&] { return (window = WindowTitled(pid(), title)) != nullptr || !Running(); }, ms);
    return window;
}

std::optional<MessageBoxInfo> Process::CurrentMessageBox() const
{
    for (HWND h : TopLevelWindows(pid()))
        if (IsWindowVisible(h) && IsMessageBox(h))
            return ReadMessageBox(h);
    return std::nullopt;
}

std::optional<MessageBoxInfo> Process::WaitMessageBox(DWORD ms)
{
    std::optional<MessageBoxInfo> box;
    WaitUntil([&] { return (box = CurrentMessageBox()).has_value() || !Running(); }, ms);
    return box;
}

bool Process::Answer(const std::string& text, int button, std::string* seen)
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
    return WaitUntil([&] { return !IsWindow(box->hwnd) || !IsWindowVisible(box->hwnd); }, kWindowTimeoutMs);
}

namespace {

bool StartsWith(const std::string& text, const std::string& prefix)
{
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
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.m_h, &entry); more; more = Process32Next(snapshot.m_h, &entry)) {
        if (entry.th32ProcessID == parent || (parent && entry.th32ParentProcessID != parent))
            continue;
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
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameA(process.m_h, 0, path, &size))
        return "";
    return std::string(path, size);
}

DWORD ChildRunning(const std::string& image)
{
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
