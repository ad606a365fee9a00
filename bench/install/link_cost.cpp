// What the shell link object costs a process in working set: the growth
// from creating, filling and saving one link, in a process that already
// uses USER32 as a dialog program does, and the time it takes. Prints
// "result link_cost_ws BYTES" and "result link_cost_ms MS".
//   link_cost LINK_PATH
#include <windows.h>

#include <objbase.h>
#include <psapi.h>
#include <shlobj.h>

#include <cstdio>

namespace {

SIZE_T PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakWorkingSetSize;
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

    ::CoInitialize(nullptr);
    IShellLinkA* pLink = nullptr;
    HRESULT hr = ::CoCreateInstance(
        CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, reinterpret_cast<void**>(&pLink));
    if (SUCCEEDED(hr)) {
        char self[MAX_PATH];
        ::GetModuleFileNameA(nullptr, self, MAX_PATH);
        pLink->SetPath(self);
        pLink->SetDescription("Quorlax");
        IPersistFile* pFile = nullptr;
        hr = pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pFile));
        if (SUCCEEDED(hr)) {
            WCHAR wszPath[MAX_PATH];
            ::MultiByteToWideChar(CP_ACP, 0, argv[1], -1, wszPath, MAX_PATH);
            hr = pFile->Save(wszPath, TRUE);
            pFile->Release();
        }
        pLink->Release();
    }
    ::CoUninitialize();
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
