// Whether two paths name the same file or directory, by what the file system
// proves, not by how they are spelt: the two opened objects must have one
// identity (volume serial number and file index) and the system must give
// their handles one final path. A doubled backslash, a trailing dot, "..", a
// "\\?\" prefix or another drive mapped to the same folder then still lead to
// the same object. Identity alone proves nothing under Wine: drives mapped to
// other Unix file systems often report serial 0, and the first folders of two
// fresh file systems share an index; their final paths tell them apart. When
// anything cannot be obtained, the two are different.
//
// And the one way a program opens an entry of a folder it writes, stamps or
// deletes in: without following a link out of the folder. That check asks
// the open handle only for what it decides by (the final path, the
// attributes, the number of names): the volume serial number, which Wine
// fetches from its mount manager in another process at a millisecond a
// call, is asked for only where two names must be proven one object.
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
// the file index beside its final path.
struct CObjectId {
    BY_HANDLE_FILE_INFORMATION m_info;
    CFileId m_id;
};

inline bool GetObjectId(const char* pszPath, CObjectId* pId)
{
    const CHandle file(OpenToAsk(pszPath));
    return file.IsValid() && ::GetFileInformationByHandle(file.m_h, &pId->m_info)
        && GetHandleFinalPath(file, &pId->m_id);
}

inline bool IsSameObjectId(const CObjectId& a, const CObjectId& b)
{
    return a.m_info.dwVolumeSerialNumber == b.m_info.dwVolumeSerialNumber
        && a.m_info.nFileIndexHigh == b.m_info.nFileIndexHigh && a.m_info.nFileIndexLow == b.m_info.nFileIndexLow
        && IsSameFinalPath(a.m_id.m_szFinalPath, b.m_id.m_szFinalPath);
}

// True only when both exist and are one object. Two names of one file (a
// hard link) have two final paths, and so are different.
inline bool SameFileObject(const char* pszA, const char* pszB)
{
    CObjectId a, b;
    return GetObjectId(pszA, &a) && GetObjectId(pszB, &b) && IsSameObjectId(a, b);
}

// What an entry opened by OpenFolderEntry is.
enum EFolderEntry {
    // Not opened; the last error says why: ERROR_FILE_NOT_FOUND when there is
    // no such entry, ERROR_FILE_EXISTS when CREATE_NEW met one it cannot open
    // (under Wine, a Unix link whose target is missing).
    kEntryNone,
    // A file with this one name, exactly <folder>\<name>.
    kEntryPlainFile,
    // The same, but the file has other names too, perhaps outside the
    // folder: writing or stamping it reaches them, deleting this name does
    // not.
    kEntryHardLink,
    // A symbolic link, junction or mount point (a reparse point), opened as
    // itself (Windows): deleting it removes the link alone.
    kEntryLinkItself,
    // Anything else: a directory, or an entry that leads out of
    // <folder>\<name>, as a Unix link under Wine does (it shows as no reparse
    // point, and the system follows it for every call, DeleteFileA
    // included). Nothing sound can be done through it.
    kEntryElsewhere,
};

// Opens the entry pszName (a name, not a path) of the folder whose identity
// is folder, by the folder's final path, never following a reparse point.
// dwCreation is OPEN_EXISTING, or CREATE_NEW, which fails on any entry of
// that name, a link included. *pFile holds the handle for a plain file, a
// hard link and a reparse point (so that the caller may delete a link as
// itself, with DeleteOpenedFile); it is closed otherwise.
inline EFolderEntry OpenFolderEntry(
    const CFileId& folder, const char* pszName, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, CHandle* pFile)
{
    pFile->Close();
    WCHAR szPath[kFinalPathMax];
    int nFolder = lstrlenW(folder.m_szFinalPath);
    if (nFolder == 0 || nFolder >= static_cast<int>(kFinalPathMax) - 1) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return kEntryNone;
    }
    lstrcpyW(szPath, folder.m_szFinalPath);
    // A root's final path ("\\?\C:\") ends with its backslash already.
    if (szPath[nFolder - 1] != L'\\')
        szPath[nFolder++] = L'\\';
    // The analyzer does not know that lstrlenA and lstrcpynA read and write
    // up to the terminating NUL, and takes a caller's name joined by them as
    // unset: a false warning.
    // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Branch)
    if (!*pszName
        || !::MultiByteToWideChar(
            CP_ACP, MB_ERR_INVALID_CHARS, pszName, -1, szPath + nFolder, kFinalPathMax - nFolder)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return kEntryNone;
    }

    pFile->Attach(::CreateFileW(
        szPath, dwAccess, dwShare, nullptr, dwCreation, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!pFile->IsValid())
        return kEntryNone;
    CFileId entry;
    EFolderEntry kind = kEntryElsewhere;
    if (GetHandleFileId(*pFile, &entry) && IsSameFinalPath(entry.m_szFinalPath, szPath)) {
        FILE_STANDARD_INFO standard;
        if (entry.m_dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            kind = kEntryLinkItself;
        else if (!(entry.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY)
            && ::GetFileInformationByHandleEx(pFile->m_h, FileStandardInfo, &standard, sizeof standard))
            kind = standard.NumberOfLinks > 1 ? kEntryHardLink : kEntryPlainFile;
    }
    if (kind == kEntryElsewhere)
        pFile->Close();
    return kind;
}

// Deletes the entry file was opened as, through its handle: a link opened
// as itself goes, not what it leads to. The handle needs DELETE access; the
// name goes when the last handle to it is closed.
inline bool DeleteOpenedFile(const CHandle& file)
{
    FILE_DISPOSITION_INFO disposition = { TRUE };
    return ::SetFileInformationByHandle(file.m_h, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// What opening an entry to write it as the folder's own file came to.
enum EEntryOutput {
    kOutputOpened,    // *pFile holds the folder's own plain file
    kOutputFailed,    // the last error says why
    kOutputRefused,   // a name that could not be made the folder's own
    kOutputLeadsOut,  // an entry that leads out of the folder, left as it is
};

// Opens the entry pszName of folder to write it whole, checked before
// anything is changed. An existing plain file is opened for writing with
// GENERIC_WRITE | DELETE, and emptied when bEmpty says so. A link the system
// removes as itself (a reparse point, one name of a hard-linked file) is
// deleted and a new file made in its place with dwNewAccess; a new file is
// made where there is none. An entry that leads out of the folder, as a Unix
// link under Wine does (a dangling one included), cannot be deleted as
// itself: it is left as it is, for the caller to refuse or replace by a
// rename.
inline EEntryOutput OpenFolderEntryToWrite(
    const CFileId& folder, const char* pszName, DWORD dwNewAccess, bool bEmpty, CHandle* pFile)
{
    switch (OpenFolderEntry(folder, pszName, GENERIC_WRITE | DELETE, 0, OPEN_EXISTING, pFile)) {
    case kEntryPlainFile:
        return !bEmpty || ::SetEndOfFile(pFile->m_h) ? kOutputOpened : kOutputFailed;
    case kEntryHardLink:
    case kEntryLinkItself:
        if (!DeleteOpenedFile(*pFile))
            return kOutputRefused;
        pFile->Close();
        break;
    case kEntryNone:
        if (::GetLastError() != ERROR_FILE_NOT_FOUND)
            return kOutputFailed;
        break;
    case kEntryElsewhere:
        return kOutputLeadsOut;
    }
    switch (OpenFolderEntry(folder, pszName, dwNewAccess, 0, CREATE_NEW, pFile)) {
    case kEntryPlainFile:
        return kOutputOpened;
    case kEntryNone: {
        // Something is there that cannot be opened as a file: a link whose
        // target is missing, which a new file would be created through.
        const DWORD dwError = ::GetLastError();
        return dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS ? kOutputLeadsOut : kOutputFailed;
    }
    default:
        return kOutputRefused;
    }
}
