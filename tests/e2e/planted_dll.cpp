// A DLL planted under a system DLL's name where a program might look for
// it. Whatever process loads it says so in a file beside it, the DLL's own
// path and ".loaded", one line per process with that process's program.
// Its LZ32 functions fail, so that a program importing them finds them and
// goes on to its own message instead of to a missing function.
// Lean: <windows.h> would declare the LZ32 functions as imports, which this
// DLL defines and exports.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

void LeaveTrace(HINSTANCE hModule)
{
    char szTrace[MAX_PATH + 16];
    char szProgram[MAX_PATH];
    const DWORD nModule = ::GetModuleFileNameA(hModule, szTrace, MAX_PATH);
    const DWORD nProgram = ::GetModuleFileNameA(nullptr, szProgram, sizeof szProgram);
    if (nModule == 0 || nModule >= MAX_PATH || nProgram == 0 || nProgram >= sizeof szProgram)
        return;
    lstrcatA(szTrace, ".loaded");
    HANDLE hTrace = ::CreateFileA(szTrace, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hTrace == INVALID_HANDLE_VALUE)
        return;
    DWORD nWritten;
    ::WriteFile(hTrace, szProgram, nProgram, &nWritten, nullptr);
    ::WriteFile(hTrace, "\r\n", 2, &nWritten, nullptr);
    ::CloseHandle(hTrace);
}

const INT kLzError = -1;

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID /*pReserved*/)
{
    if (dwReason == DLL_PROCESS_ATTACH)
        LeaveTrace(hModule);
    return TRUE;
}

__declspec(dllexport) INT WINAPI LZInit(INT /*hFile*/)
{
    return kLzError;
}

__declspec(dllexport) INT WINAPI LZOpenFileA(LPSTR /*pszFile*/, LPOFSTRUCT /*pOpen*/, WORD /*wStyle*/)
{
    return kLzError;
}

__declspec(dllexport) INT WINAPI LZRead(INT /*hFile*/, LPSTR /*pBuffer*/, INT /*nCount*/)
{
    return kLzError;
}

__declspec(dllexport) VOID WINAPI LZClose(INT /*hFile*/)
{
}

}  // extern "C"
