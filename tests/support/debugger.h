// A program run under a debugger of ours that counts the calls by which it
// changes files or the registry and can end it just before one of them: the
// state a kill or a power cut leaves, at a point chosen exactly. It can
// also make that one call fail as the system would, with an error of its
// choosing, or, when the call deletes, report success and leave the entry.
//
// Counted are the program's own calls (the return address lies in its
// image) of the exports that create, write, stamp, move, copy or delete a
// file or folder (CreateFile only with a writing access, disposition or
// delete-on-close; SetFileInformationByHandle whatever it sets), that
// create, set or delete a registry key or value, and
// the shell link's IPersistFile::Save. Breakpoints are set where the code
// runs: on every module's own exports of those names, as its export table
// in the debuggee says, and on Save at the address a link object of this
// process shows, in the same shell32 loaded there. Processes the program
// starts are debugged too and counted each on its own, except the system's
// own programs (under the Windows folder), which run uncounted.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/wait.h"

namespace support {

// One counted call: the function and what it names (a path, a key or value
// name), as far as the debuggee's memory tells.
// deletes: whether it deletes a file, a folder, a key or a value.
struct WatchedCall {
    std::string function;
    std::string what;
    bool deletes = false;
};

// What happens at the point: the run ends just before the call; the call
// does not run and returns the failure it would return with `error` (a BOOL
// FALSE or INVALID_HANDLE_VALUE with error as the thread's last error, the
// error itself as a registry status, or as an HRESULT); or a delete is
// accepted and not done: the call reports success and the entry stays (an
// open with FILE_FLAG_DELETE_ON_CLOSE opens without it).
// Or the run is paused there: the function given to OnPause runs while every
// thread of the debuggee stands still, and then the call runs as it would.
enum class PointAct { kCut, kFail, kAcceptUndone, kPause };

// Where to act: at call number `call` (from 1) of the process-th counted
// process (0 the one started, 1 the first it started, and so on). Call 0
// only counts.
struct CutPoint {
    int process = 0;
    int call = 0;
    PointAct act = PointAct::kCut;
    DWORD error = 0;
};

// The exit code of a process ended at its cut point.
constexpr DWORD kCutExitCode = 0xC07;

class CutDebugger {
public:
    CutDebugger();
    // Ends whatever still runs.
    ~CutDebugger();
    CutDebugger(const CutDebugger&) = delete;
    CutDebugger& operator=(const CutDebugger&) = delete;

    // Starts a command line as the shell does (the program is its first word
    // or quoted text) in cwd, under the debugger on a thread of its own; the
    // caller stays free to drive the program's windows.
    bool Run(const std::string& commandLine, const std::string& cwd, CutPoint at);
    // What a kPause point runs, for the runs that follow.
    void OnPause(std::function<void(const WatchedCall&)> pause);
    // The id of the process-th counted process; 0 when it has not started
    // within ms.
    DWORD WaitProcess(int process, DWORD ms = driver::kWindowTimeoutMs);
    // Whether the run reached its point (and was ended there, for a cut),
    // waiting up to ms for it.
    bool WaitCut(DWORD ms);
    // How the process-th counted process ended; STILL_ACTIVE while it runs
    // or when it never started.
    DWORD ExitCode(int process) const;
    // Waits until every process of the run has ended.
    bool WaitDone(DWORD ms = driver::kExitTimeoutMs);
    // The calls counted so far, per counted process.
    std::vector<std::vector<WatchedCall>> Calls() const;
    // Why the debugger could not watch as it should; "" when it could.
    std::string Error() const;
    // Ends every process of the run that still runs.
    void Stop();

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::function<void(const WatchedCall&)> m_pause;
};

std::string Describe(const WatchedCall& call);

}  // namespace support
