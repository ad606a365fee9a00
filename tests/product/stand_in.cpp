// A program of someone else's that the product's tests put where the
// uninstaller might start it. Started at all, it writes "ran" into the file
// that QLX_STAND_IN_MARK names. Started as "stranger TARGET DIR", it starts
// TARGET as a stranger would, with a /finish line for DIR and handles of
// its own, and ends with TARGET's exit code (259 when TARGET did not end
// within 20 s and was ended).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    char szMark[MAX_PATH];
    const DWORD nMark = GetEnvironmentVariableA("QLX_STAND_IN_MARK", szMark, sizeof szMark);
    if (nMark && nMark < sizeof szMark) {
        HANDLE hMark = CreateFileA(szMark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD nWritten;
        WriteFile(hMark, "ran", 3, &nWritten, nullptr);
        CloseHandle(hMark);
    }
    if (argc != 4 || strcmp(argv[1], "stranger") != 0)
        return 0;
    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    HANDLE hSelf;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &hSelf,
        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0);
    HANDLE hReady = CreateEventA(&inherit, TRUE, FALSE, nullptr);
    HANDLE hImage = CreateFileA(argv[2], GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        &inherit, OPEN_EXISTING, 0, nullptr);
    char szCommand[3 * MAX_PATH];
    snprintf(szCommand, sizeof szCommand, "\"%s\" /finish %lu %lu %lu \"%s\"", argv[2],
        static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(hSelf)),
        static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(hReady)),
        static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(hImage)), argv[3]);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(argv[2], szCommand, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 2;
    // Ended at once, as the uninstaller's first process ends once its copy
    // is ready: the target may then go on alone.
    const HANDLE waits[] = { hReady, process.hProcess };
    if (WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0)
        return 3;
    DWORD dwExit = 259;
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 259);
    else
        GetExitCodeProcess(process.hProcess, &dwExit);
    return static_cast<int>(dwExit);
}
