// DLLs from the system folder only. Windows looks for a DLL that is not one
// of its KnownDLLs in the program's own folder first, and setup.exe is
// started from the user's Downloads, where any web page or program of the
// user's can leave a file; the uninstaller's copy runs from the temporary
// folder. So every program of ours imports KnownDLLs alone, takes any other
// DLL from the system folder by this owner, and first of all has the system
// search nothing but the system folder for the DLLs loaded later, those the
// system's own DLLs load included.
#pragma once

#include <windows.h>

#include "win/ansi_path.h"

// Whether this system takes the LOAD_LIBRARY_SEARCH_ flags: Windows 7 does
// only with an update, which also brings AddDllDirectory.
inline bool HasDllSearchFlags()
{
    return ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "AddDllDirectory") != nullptr;
}

// The first call of every program: the DLLs loaded from now on are looked
// for in the system folder alone, not in the program's folder, the current
// one or PATH. Where SetDefaultDllDirectories is missing, SetDllDirectoryA("")
// at least takes the current folder out of the search.
inline void LoadDllsFromSystemFolderOnly()
{
    typedef BOOL(WINAPI * FSetDefaultDllDirectories)(DWORD);
    const auto pSetDefault = reinterpret_cast<FSetDefaultDllDirectories>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories"));
    if (!pSetDefault || !pSetDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        ::SetDllDirectoryA("");
}

// Owner of a DLL of the system folder, loaded from there and nowhere else;
// freed when the owner goes away.
class CSystemLibrary {
public:
    constexpr CSystemLibrary()
        : m_h(nullptr)
    {
    }
    CSystemLibrary(const CSystemLibrary&) = delete;
    CSystemLibrary& operator=(const CSystemLibrary&) = delete;
    ~CSystemLibrary() { Free(); }

    // pszName is a file name ("lz32.dll"). Where the search flags are
    // missing, the DLL is named by its full path in the system folder, and
    // the DLLs it imports are looked for beside it first. False when it
    // cannot be loaded; the last error says why.
    bool Load(const char* pszName)
    {
        Free();
        if (HasDllSearchFlags()) {
            m_h = ::LoadLibraryExA(pszName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        } else {
            char szSystem[MAX_PATH];
            char szPath[MAX_PATH];
            const UINT nSystem = ::GetSystemDirectoryA(szSystem, sizeof szSystem);
            if (nSystem == 0 || nSystem >= sizeof szSystem || !AnsiJoinPath(szPath, sizeof szPath, szSystem, pszName)) {
                ::SetLastError(ERROR_BAD_PATHNAME);
                return false;
            }
            m_h = ::LoadLibraryExA(szPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        }
        return m_h != nullptr;
    }
    void Free()
    {
        if (m_h)
            ::FreeLibrary(m_h);
        m_h = nullptr;
    }

    // The export pszName as a pointer of the caller's type, in *ppFunction;
    // false, and nullptr there, when the DLL has no such export.
    template <class F> bool Find(const char* pszName, F* ppFunction) const
    {
        *ppFunction = m_h ? reinterpret_cast<F>(::GetProcAddress(m_h, pszName)) : nullptr;
        return *ppFunction != nullptr;
    }

    HMODULE m_h;
};
