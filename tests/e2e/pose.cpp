// qlx_e2e_pose STATE: brings setup.exe (QLX_SETUP) to STATE and holds it
// there for a screenshot. STATE is one of editing, reinstall (the question
// about a previous installation), exists (the question about an existing
// directory) and finished. Prints "ready LEFT TOP RIGHT BOTTOM", the screen
// rectangle of setup.exe's visible windows, then waits for a line (or the
// end) on standard input, closes setup.exe and puts the prefix back.
#include <cstdio>
#include <cstring>

#include "scenario.h"
#include "win/com.h"

using namespace e2e;

namespace {

bool Pose(CProcess& setup, const CBuildPaths& paths, const std::string& state)
{
    if (state == "reinstall")
        WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, kInstallDirValue, kDefaultDir);
    if (state == "exists")
        CreateDirectoryA(kDefaultDir, nullptr);
    if (!setup.Start(paths.setupExe, kWorkDir))
        return false;
    if (state == "reinstall")
        return setup.WaitMessageBox().has_value();
    CSetupDialog dialog { setup.WaitDialog() };
    if (!dialog.hwnd)
        return false;
    if (state == "editing")
        return true;
    Click(dialog.Ok());
    const COutcome outcome = WaitOutcome(setup, dialog);
    return state == "exists" ? outcome.kind == COutcome::kMessageBox : outcome.kind == COutcome::kFinished;
}

// The topmost window is made the foreground window, as a click on it would.
// A program started by another draws its first windows with the caption of
// an inactive one even so, and Wine draws the caption again only when the
// state changes: it is told both, in turn.
bool Activate(const CProcess& setup)
{
    for (HWND h : TopLevelWindows(setup.pid())) {
        if (!IsWindowVisible(h))
            continue;
        SetForegroundWindow(h);
        SendMessageA(h, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(h, WM_NCACTIVATE, TRUE, 0);
        return WaitUntil([&] { return GetForegroundWindow() == h; }, kWindowTimeoutMs);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string state = argc > 1 ? argv[1] : "editing";
    if (state != "editing" && state != "reinstall" && state != "exists" && state != "finished") {
        std::fprintf(stderr, "usage: qlx_e2e_pose [editing|reinstall|exists|finished]\n");
        return 2;
    }
    const CComInit com;
    const CBuildPaths paths = PathsFromEnvironment();
    CPrefixState prefix;
    prefix.Begin();
    CProcess setup;
    int status = 1;
    if (Pose(setup, paths, state) && Activate(setup)) {
        Sleep(500);  // let the last window paint
        RECT all = {};
        for (HWND h : TopLevelWindows(setup.pid())) {
            RECT r;
            if (IsWindowVisible(h) && GetWindowRect(h, &r))
                UnionRect(&all, &all, &r);
        }
        std::printf("ready %ld %ld %ld %ld\n", all.left, all.top, all.right, all.bottom);
        std::fflush(stdout);
        char line[16];
        DWORD got = 0;
        ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof line, &got, nullptr);
        status = 0;
    } else {
        std::fprintf(stderr, "qlx_e2e_pose: setup.exe did not reach the state %s\n", state.c_str());
    }
    setup.Close();
    prefix.End();
    return status;
}
