// Other programs: started or taken on, watched, answered and ended.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "support/wait.h"
#include "support/window.h"
#include "win/handle.h"

namespace support {

// A program under test, ended with this object if it still runs.
class CProcess {
public:
    CProcess() = default;
    ~CProcess();
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    // Starts exe in cwd; a process started before is ended first.
    bool Start(const std::string& exe, const std::string& cwd);
    // Starts a command line as the shell does, with no application name:
    // the program is the line's first word or quoted text. An empty cwd
    // keeps this program's own.
    bool Run(const std::string& commandLine, const std::string& cwd);
    // Takes on a process that another one started; it is ended with this
    // object like one started here.
    bool Attach(DWORD pid);
    void Close();
    DWORD pid() const { return m_pid; }
    // The process handle (all access when started here); null when none.
    HANDLE handle() const { return m_process.IsValid() ? m_process.m_h : nullptr; }
    bool Running() const;
    bool WaitExit(DWORD ms = kExitTimeoutMs);
    void Kill();
    // The exit code, STILL_ACTIVE while it runs.
    DWORD ExitCode() const;

    // A visible dialog of the process that is not a message box.
    HWND FindDialog(bool visibleOnly) const;
    HWND WaitDialog(DWORD ms = kWindowTimeoutMs);
    // A visible top-level window showing title; nullptr when none came
    // or the process ended first.
    HWND WaitWindow(const std::string& title, DWORD ms = kWindowTimeoutMs);
    std::optional<CMessageBoxInfo> CurrentMessageBox() const;
    std::optional<CMessageBoxInfo> WaitMessageBox(DWORD ms = kWindowTimeoutMs);
    // Waits for a message box showing text, answers it with the button id
    // and waits until it has gone. False when no such box came.
    bool Answer(const std::string& text, int button, std::string* seen = nullptr);

private:
    bool Create(const char* application, std::string commandLine, const std::string& cwd);

    CHandle m_process;
    DWORD m_pid = 0;
};

// The processes that the process pid started and that have not ended,
// those whose program's path begins with imagePrefix (in any letter case)
// when it is given. Wine soon gives an ended process's id to a new one, so
// a process started long before may name an ended pid as its parent: the
// prefix tells the child looked for from such strangers.
std::vector<DWORD> ChildProcesses(DWORD pid, const std::string& imagePrefix = "");
// The full path of a running process's program; "" when it cannot be asked.
std::string ProcessImagePath(DWORD pid);
// A running process that this one started whose program is image (in any
// letter case); 0 when there is none.
DWORD ChildRunning(const std::string& image);
// The running processes whose program's path begins with prefix (in any
// letter case), whoever started them.
std::vector<DWORD> ProcessesRunning(const std::string& prefix);

}  // namespace support
