// Whether two paths name the same file or directory, by what the file system
// proves, not by how they are spelt. The final paths of their opened handles
// decide, compared with letter case ignored as the file system ignores it: a
// doubled backslash, a trailing dot, "..", a "\\?\" prefix or another drive
// mapped to the same folder then still lead to one object. The volume serial
// and file index decide nothing: exFAT (exfat-fuse) and smbnetfs give each
// letter-case spelling of one folder its own index, while under Wine drives
// mapped while the wineserver runs report serial 0 and the first folders of
// two fresh file systems share an index. They only tell, for one final path
// reached by one spelling, the object proven from another put at its name
// since, and follow one object across a rename, which changes its final path
// and keeps its index. Two names of one file (a hard link) have two final
// paths, and are two. When anything cannot be obtained, the two are
// different.
//
// Opening, writing and deleting entries of a folder lives in
// win/held_folder.h.
#pragma once

#include <windows.h>

#include "win/handle.h"

// "\\?\", a path of MAX_PATH characters and a name's backslash; a longer
// final path cannot be had, and so proves nothing.
const DWORD kFinalPathMax = MAX_PATH + 8;

// What the entry checks know of one opened file or directory.
struct CFileId {
    DWORD m_dwAttributes;
    // Wide, since the file system compares names in UTF-16: two names that
    // differ may fall to one text in the ANSI code page.
    WCHAR m_szFinalPath[kFinalPathMax];  // "\\?\C:\Dir\Name", letter case as stored
};

// The final path of an open file into pId; false when the system cannot
// give it whole.
inline bool GetHandleFinalPath(const CHandle& file, CFileId* pId)
{
    const DWORD nLength = ::GetFinalPathNameByHandleW(
        file.m_h, pId->m_szFinalPath, kFinalPathMax, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return nLength > 0 && nLength < kFinalPathMax;
}

// The attributes and final path of an open file; false when the system
// cannot give both. *pId is undefined then.
inline bool GetHandleFileId(const CHandle& file, CFileId* pId)
{
    FILE_BASIC_INFO basic;
    if (!::GetFileInformationByHandleEx(file.m_h, FileBasicInfo, &basic, sizeof basic))
        return false;
    pId->m_dwAttributes = basic.FileAttributes;
    return GetHandleFinalPath(file, pId);
}

// Opens an existing file or directory to be asked about, not read or
// written. No access rights are asked for, so a file another program holds
// open without sharing still answers; backup semantics opens directories
// too.
inline HANDLE OpenToAsk(const char* pszPath)
{
    return ::CreateFileA(pszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The attributes and final path of an existing file or directory; false
// when it cannot be opened or asked (it does not exist, or access is
// denied).
inline bool GetFileId(const char* pszPath, CFileId* pId)
{
    const CHandle file(OpenToAsk(pszPath));
    return file.IsValid() && GetHandleFileId(file, pId);
}

// Whether two final paths name one place, letter case ignored as the file
// system ignores it.
inline bool IsSameFinalPath(const WCHAR* pszA, const WCHAR* pszB)
{
    return ::CompareStringOrdinal(pszA, -1, pszB, -1, TRUE) == CSTR_EQUAL;
}

// The whole identity of one opened object: the volume's serial number and
// the file index beside its final path; the final path decides.
struct CObjectId {
    BY_HANDLE_FILE_INFORMATION m_info;
    CFileId m_id;
};

// The identity of the object h has open; false when the system cannot give
// it whole.
inline bool GetOpenedObjectId(const CHandle& h, CObjectId* pId)
{
    return ::GetFileInformationByHandle(h.m_h, &pId->m_info) && GetHandleFinalPath(h, &pId->m_id);
}

inline bool GetObjectId(const char* pszPath, CObjectId* pId)
{
    const CHandle file(OpenToAsk(pszPath));
    return file.IsValid() && ::GetFileInformationByHandle(file.m_h, &pId->m_info)
        && GetHandleFinalPath(file, &pId->m_id);
}

// One final path, letter case ignored; and where both were reached by one
// spelling, one volume serial and file index too, so that another file put
// at the name since (a swap) is told from the one proven. Across spellings
// the index proves nothing (exFAT and smbnetfs give each its own).
inline bool IsSameObjectId(const CObjectId& a, const CObjectId& b)
{
    if (!IsSameFinalPath(a.m_id.m_szFinalPath, b.m_id.m_szFinalPath))
        return false;
    const bool bOneSpelling
        = ::CompareStringOrdinal(a.m_id.m_szFinalPath, -1, b.m_id.m_szFinalPath, -1, FALSE) == CSTR_EQUAL;
    return !bOneSpelling
        || (a.m_info.dwVolumeSerialNumber == b.m_info.dwVolumeSerialNumber
            && a.m_info.nFileIndexHigh == b.m_info.nFileIndexHigh && a.m_info.nFileIndexLow == b.m_info.nFileIndexLow);
}

// True only when both exist and are one object. Two names of one file (a
// hard link) have two final paths, and so are different.
inline bool SameFileObject(const char* pszA, const char* pszB)
{
    CObjectId a, b;
    return GetObjectId(pszA, &a) && GetObjectId(pszB, &b) && IsSameObjectId(a, b);
}
