// Whether two paths name the same file or directory, by what the file system
// says (volume serial number and file index), not by how they are spelt: a
// doubled backslash, a trailing dot, "..", a "\\?\" prefix or another drive
// mapped to the same folder all lead to the same object.
#pragma once

#include <windows.h>

// The identity of an existing file or directory; false when it cannot be
// opened or asked (it does not exist, or access is denied).
inline bool GetFileId(const char* pszPath, BY_HANDLE_FILE_INFORMATION* pInfo)
{
    // No access rights are asked for, so a file another program holds open
    // without sharing still answers; backup semantics opens directories too.
    const HANDLE hFile = ::CreateFileA(pszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    const BOOL bInfo = ::GetFileInformationByHandle(hFile, pInfo);
    ::CloseHandle(hFile);
    return bInfo != FALSE;
}

inline bool IsSameFileId(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

// True only when both exist and are one object.
inline bool SameFileObject(const char* pszA, const char* pszB)
{
    BY_HANDLE_FILE_INFORMATION a, b;
    return GetFileId(pszA, &a) && GetFileId(pszB, &b) && IsSameFileId(a, b);
}
