// What the shell link object costs a process in working set: the growth
// from creating, filling and saving one link as setup.exe saves it (the
// bytes of its stream save written as a file), in a process that already
// uses USER32 as a dialog program does, and the time it takes. Prints
// "result link_cost_ws BYTES" and "result link_cost_ms MS".
//   link_cost LINK_PATH
#include <windows.h>

#include <objbase.h>
#include <psapi.h>
#include <shlobj.h>

#include <cstdio>

#include "win/com.h"
#include "win/handle.h"
#include "win/link_bytes.h"
#include "win/memory.h"

namespace {

SIZE_T PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakWorkingSetSize;
}

// Creates, fills and saves one link, with COM initialized for it alone.
HRESULT SaveLink(const char* pszPath)
{
    CComInit com;
    if (FAILED(com.m_hr))
        return com.m_hr;
    CComRef<IShellLinkA> link;
    HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out());
    if (FAILED(hr))
        return hr;
    char self[MAX_PATH];
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    link->SetPath(self);
    link->SetDescription("Quorlax");
    CGlobalMemory bytes;
    DWORD nSize = 0;
    hr = GetLinkBytes(link.p, bytes, &nSize);
    if (FAILED(hr))
        return hr;
    const CHandle file(
        ::CreateFileA(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD nWritten = 0;
    if (!file.IsValid() || !::WriteFile(file.m_h, bytes.m_p, nSize, &nWritten, nullptr))
        return HRESULT_FROM_WIN32(::GetLastError());
    return nWritten == nSize ? S_OK : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: link_cost LINK_PATH\n");
        return 2;
    }
    ::DestroyWindow(::CreateWindowExA(0, "Button", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    const SIZE_T nBefore = PeakWorkingSet();
    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    const HRESULT hr = SaveLink(argv[1]);
    ::QueryPerformanceCounter(&end);
    ::DeleteFileA(argv[1]);
    if (FAILED(hr)) {
        std::fprintf(stderr, "link_cost: the shell link failed: 0x%08lx\n", static_cast<unsigned long>(hr));
        return 1;
    }
    std::printf("result link_cost_ws %lu\n", static_cast<unsigned long>(PeakWorkingSet() - nBefore));
    std::printf(
        "result link_cost_ms %.1f\n", double(end.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart));
    return 0;
}
