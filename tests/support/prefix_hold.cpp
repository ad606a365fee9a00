// Holds a prefix ready for a run of many programs, the tests: wine-run
// --serve starts it with nothing to write to. The first program of a
// prefix starts Wine's services and its desktop, and they take on that
// program's standard error; a test whose output stays open does not end
// until they do, and the desktop closes a second after its last program,
// to start again with the next. This program starts them, and a copy of it
// stays on the desktop until the wineserver is ended.
#include <windows.h>

int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPSTR lpCmdLine, int /*nCmdShow*/)
{
    GetDesktopWindow();
    if (lstrcmpA(lpCmdLine, "hold") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    char szPath[MAX_PATH];
    char szCommand[MAX_PATH + 8];
    if (!GetModuleFileNameA(nullptr, szPath, MAX_PATH))
        return 1;
    wsprintfA(szCommand, "\"%s\" hold", szPath);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(szPath, szCommand, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
