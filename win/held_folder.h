// The folder a pass works in, held: made or opened once, and kept open
// without delete sharing until the pass is done, so that no program can move
// it aside or put something else at its name meanwhile. Every entry is
// opened, written, replaced and deleted through the held folder, by the
// final path the system gave for its handle when it was taken (never by the
// typed name again), and each entry opened is checked to be the folder's
// own by its own final path: a program the share mode does not stop (under
// Wine, one on the Unix side) that moves the folder and puts a link at its
// name makes every entry lead elsewhere, and a file made through such a
// name is deleted again at once.
//
// "The same folder" is decided as win/file_id.h says: by the final paths of
// the opened handles, letter case ignored; the index only supports.
//
// And the one home of a folder's entries for every program: an entry opened
// without following a link, written whole, replaced, and deleted through a
// handle asking for DELETE only, then looked at again.
#pragma once

#include <windows.h>

#include <winternl.h>

#include "win/file_id.h"
#include "win/handle.h"

// The longest final path a held folder keeps: Windows gives long final paths
// in the "\\?\" form, and they are taken whole up to this length.
const DWORD kHeldPathMax = 1024;
// What every system gives: "\\?\" and a path of MAX_PATH characters. Wine's
// GetFinalPathNameByHandleW fails (error 234) from 264 characters, whatever
// the buffer, so an entry's final path longer than this is trusted only where
// the system has shown it gives such paths.
const DWORD kShortFinalPathMax = MAX_PATH + 3;

// What an entry opened by CHeldFolder::OpenEntry is.
enum EFolderEntry {
    // Not opened; the last error says why: ERROR_FILE_NOT_FOUND when there is
    // no such entry, ERROR_FILE_EXISTS when CREATE_NEW met one it cannot open
    // (under Wine, a Unix link whose target is missing), ERROR_INVALID_HANDLE
    // when the folder is not held.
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

// The ntdll functions a held folder needs: a directory made and opened in one
// call, so that the object held is the object made.
class CNtFiles {
public:
    using CreateFile = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
    using StatusToError = ULONG(NTAPI*)(NTSTATUS);

    static const CNtFiles& Get()
    {
        static const CNtFiles s_files;
        return s_files;
    }
    bool IsThere() const { return m_pCreate && m_pToError; }

    // NtCreateFile of the NT path pszName ("\\??\\C:\\Dir");
    // INVALID_HANDLE_VALUE with the last error set when it fails.
    HANDLE Create(const WCHAR* pszName, ACCESS_MASK access, ULONG nShare, ULONG nDisposition, ULONG nOptions) const
    {
        if (!IsThere()) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        UNICODE_STRING name;
        const int nLength = lstrlenW(pszName);
        if (nLength == 0 || nLength > 32000) {
            ::SetLastError(ERROR_INVALID_NAME);
            return INVALID_HANDLE_VALUE;
        }
        name.Buffer = const_cast<PWSTR>(pszName);
        name.Length = static_cast<USHORT>(nLength * sizeof(WCHAR));
        name.MaximumLength = name.Length;
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        IO_STATUS_BLOCK status = {};
        HANDLE h = nullptr;
        const NTSTATUS result = m_pCreate(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status,
            nullptr, FILE_ATTRIBUTE_NORMAL, nShare, nDisposition, nOptions | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
        if (result < 0) {
            ::SetLastError(m_pToError(result));
            return INVALID_HANDLE_VALUE;
        }
        return h;
    }

private:
    CNtFiles()
        : m_pCreate(nullptr)
        , m_pToError(nullptr)
    {
        // ntdll is in every process, loaded before any of the program's code.
        const HMODULE hNtdll = ::GetModuleHandleA("ntdll.dll");
        if (hNtdll) {
            m_pCreate = reinterpret_cast<CreateFile>(reinterpret_cast<void*>(::GetProcAddress(hNtdll, "NtCreateFile")));
            m_pToError = reinterpret_cast<StatusToError>(
                reinterpret_cast<void*>(::GetProcAddress(hNtdll, "RtlNtStatusToDosError")));
        }
    }

    CreateFile m_pCreate;
    StatusToError m_pToError;
};

// The final path of an open handle into szPath (kHeldPathMax characters);
// its length, 0 when the system cannot give it whole.
inline DWORD GetLongFinalPath(HANDLE h, WCHAR (&szPath)[kHeldPathMax])
{
    const DWORD nLength = ::GetFinalPathNameByHandleW(h, szPath, kHeldPathMax, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return nLength < kHeldPathMax ? nLength : 0;
}

// Whether two open handles are one object: their final paths decide, letter
// case ignored (see win/file_id.h for why the index does not).
inline bool IsSameOpenedObject(HANDLE hA, HANDLE hB)
{
    WCHAR szA[kHeldPathMax], szB[kHeldPathMax];
    return GetLongFinalPath(hA, szA) && GetLongFinalPath(hB, szB) && IsSameFinalPath(szA, szB);
}

// Whether two paths name one existing file or folder, by the rule above.
inline bool IsSameObjectByPath(const char* pszA, const char* pszB)
{
    const CHandle a(OpenToAsk(pszA));
    const CHandle b(OpenToAsk(pszB));
    return a.IsValid() && b.IsValid() && IsSameOpenedObject(a.m_h, b.m_h);
}

// The path the system makes of a typed one, in szFull (wide, kHeldPathMax
// characters): a relative path resolved against the current directory, and
// each name's trailing spaces and dots dropped, as Win32 drops them. A
// "\\?\" or "\\.\" form is taken only when the system would make the same
// name of it without the prefix: "\\?\C:\QLX." names a folder no ordinary
// path reaches, and is refused. False, with the last error set, when the
// text is refused or cannot be converted.
inline bool MakeSystemPath(const char* pszTyped, WCHAR (&szFull)[kHeldPathMax])
{
    WCHAR szTyped[kHeldPathMax];
    if (!*pszTyped || !::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pszTyped, -1, szTyped, kHeldPathMax)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const WCHAR* pszOrdinary = szTyped;
    WCHAR szUnc[kHeldPathMax];
    const bool bPrefixed = szTyped[0] == L'\\' && szTyped[1] == L'\\' && (szTyped[2] == L'?' || szTyped[2] == L'.')
        && szTyped[3] == L'\\';
    if (bPrefixed) {
        pszOrdinary = szTyped + 4;
        if (::CompareStringOrdinal(pszOrdinary, 4, L"UNC\\", 4, TRUE) == CSTR_EQUAL) {
            szUnc[0] = L'\\';
            lstrcpynW(szUnc + 1, pszOrdinary + 3, kHeldPathMax - 1);
            pszOrdinary = szUnc;
        }
    }
    const DWORD nFull = ::GetFullPathNameW(pszOrdinary, kHeldPathMax, szFull, nullptr);
    if (nFull == 0 || nFull >= kHeldPathMax) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (bPrefixed) {
        // The prefix keeps every name as it is: only a text the system would
        // not change reaches what an ordinary path reaches.
        WCHAR szStripped[kHeldPathMax];
        lstrcpynW(szStripped, pszOrdinary, kHeldPathMax);
        int n = lstrlenW(szStripped);
        while (n > 3 && szStripped[n - 1] == L'\\')
            szStripped[--n] = L'\0';
        if (lstrcmpW(szStripped, szFull) != 0) {
            ::SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    }
    return true;
}

// What making or opening the held folder came to.
enum EHeldFolder {
    kHeldMade,       // made now by this pass, and held
    kHeldExisting,   // there already, and held
    kHeldMissing,    // not there (Open only)
    kHeldNotFolder,  // the name is taken by something that is not a folder
    kHeldRefused,    // the text names a folder no ordinary path reaches, or one whose entries' final paths the
                     // system cannot give: nothing is made
    kHeldFailed,     // cannot be made or opened; the last error says why
};

// Whether a delete clears a read-only file's attribute first (a template
// argument, so that a program that never asks for it carries none of it).
enum EReadOnly { kKeepReadOnly, kClearReadOnly };

// What deleting an entry through the held folder came to, looked at again.
enum EHeldDelete {
    kDeletedNow,      // it was there and is gone
    kDeleteAbsent,    // there was none
    kDeleteLeadsOut,  // an entry that leads out of the folder: left as it is
    kDeleteStays,     // asked, and it is still there; or not asked, since it is no longer the object proven
};

class CHeldFolder {
    friend class CFolderListing;

public:
    CHeldFolder()
        : m_bMade(false)
        , m_nFinal(0)
    {
        m_szPath[0] = '\0';
        m_szFinal[0] = L'\0';
    }
    CHeldFolder(const CHeldFolder&) = delete;
    CHeldFolder& operator=(const CHeldFolder&) = delete;

    // Makes the folder pszTyped names (its last level only) and holds the
    // object made, in one call: no other object can take its place between
    // the making and the holding. An existing folder is held as it is.
    // nLongestEntry is the longest entry name (in characters) the pass will
    // make in it: when the system cannot be trusted to give the final path
    // of such an entry, kHeldRefused, and nothing is made.
    EHeldFolder Make(const char* pszTyped, int nLongestEntry) { return Take(pszTyped, nLongestEntry, true, false); }

    // Holds the existing folder pszTyped names. bToRemove: the pass will
    // remove the folder itself (RemoveHeld), and holds it with DELETE access
    // for that, or without when another program's handle does not share it
    // (a process whose current directory it is): the removal is refused then.
    EHeldFolder Open(const char* pszTyped, int nLongestEntry, bool bToRemove = false)
    {
        return Take(pszTyped, nLongestEntry, false, bToRemove);
    }

    bool IsHeld() const { return m_folder.IsValid(); }
    // Whether this pass made the folder.
    bool WasMade() const { return m_bMade; }
    HANDLE handle() const { return m_folder.m_h; }
    // The folder as the system made it: the ANSI path the records name.
    const char* path() const { return m_szPath; }
    // Its final path, "\\?\C:\Dir", as the system gave it when it was taken.
    const WCHAR* finalPath() const { return m_szFinal; }

    // Lets the folder go; when this pass made it and it is still empty, it
    // is removed (a refusal leaves nothing made), through the held handle,
    // which a made folder holds with DELETE access for that.
    void Release(bool bRemoveIfMade)
    {
        if (bRemoveIfMade && m_bMade && m_folder.IsValid())
            DeleteOpenedFile(m_folder);
        m_folder.Close();
        m_bMade = false;
    }

    // Asks that the held folder itself go, once its entries are gone,
    // through the held handle (Make's of a folder it made, or Open's with
    // bToRemove), and lets it go. The folder goes when the last handle to it
    // closes, which may be another program's, so only looking again tells.
    // False, and the folder still held, when the system refuses (it holds an
    // entry, or the handle may not delete).
    bool RemoveHeld()
    {
        if (!IsHeld() || !DeleteOpenedFile(m_folder))
            return false;
        m_folder.Close();
        m_bMade = false;
        return true;
    }

    // Whether the entry pszName is a folder, or leads to one (a link the
    // system follows): nothing of a file's, whatever it holds.
    bool LeadsToFolder(const char* pszName) const
    {
        WCHAR szPath[kHeldPathMax];
        if (!ListedPath(pszName, szPath))
            return false;
        const DWORD dwAttributes = ::GetFileAttributesW(szPath);
        return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    // Whether pszPath names the held folder now, by the rule at the top.
    bool IsNamedBy(const char* pszPath) const
    {
        const CHandle other(OpenToAsk(pszPath));
        return IsHeld() && other.IsValid() && IsSameOpenedObject(other.m_h, m_folder.m_h);
    }

    // Whether the entries of the folder, up to nLongestEntry characters,
    // have final paths the system gives.
    bool FitsEntries(int nLongestEntry) const
    {
        return m_nFinal + 1 + static_cast<DWORD>(nLongestEntry) <= kShortFinalPathMax || m_nFinal > kShortFinalPathMax;
    }

    // Opens the entry pszName (a name, not a path) of the held folder by the
    // folder's final path, never following a reparse point, and tells what
    // it is (EFolderEntry): a plain file (one name), a hard link, a
    // link opened as itself, or something that leads out of the folder (a
    // Unix link under Wine, a directory, or any entry when the folder's name
    // now leads elsewhere: the final path of each entry is checked against
    // the held folder's). dwCreation is OPEN_EXISTING or CREATE_NEW. A file
    // this call made and then refuses is deleted again, through its handle.
    EFolderEntry OpenEntry(const char* pszName, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, CHandle* pFile) const
    {
        pFile->Close();
        WCHAR szPath[kHeldPathMax];
        if (!EntryFinalPath(pszName, szPath))
            return kEntryNone;
        const bool bCreate = dwCreation == CREATE_NEW;
        pFile->Attach(::CreateFileW(szPath, dwAccess | (bCreate ? DELETE : 0), dwShare, nullptr, dwCreation,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!pFile->IsValid())
            return kEntryNone;
        const EFolderEntry kind = Classify(*pFile, szPath);
        if (kind == kEntryElsewhere) {
            if (bCreate)
                DeleteOpenedFile(*pFile);
            pFile->Close();
        }
        return kind;
    }

    // Opens the entry pszName of the held folder to write it whole, checked before
    // anything is changed. An existing plain file is opened for writing with
    // GENERIC_WRITE | DELETE, and emptied when bEmpty says so. A link the system
    // removes as itself (a reparse point, one name of a hard-linked file) is
    // deleted and a new file made in its place with dwNewAccess; a new file is
    // made where there is none. An entry that leads out of the folder, as a Unix
    // link under Wine does (a dangling one included), cannot be deleted as
    // itself: it is left as it is, for the caller to refuse or replace by a
    // rename.
    EEntryOutput OpenEntryToWrite(const char* pszName, DWORD dwNewAccess, bool bEmpty, CHandle* pFile) const
    {
        switch (OpenEntry(pszName, GENERIC_WRITE | DELETE, 0, OPEN_EXISTING, pFile)) {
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
        switch (OpenEntry(pszName, dwNewAccess, 0, CREATE_NEW, pFile)) {
        case kEntryPlainFile:
            return kOutputOpened;
        case kEntryNone: {
            const DWORD dwError = ::GetLastError();
            return dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS ? kOutputLeadsOut : kOutputFailed;
        }
        default:
            return kOutputRefused;
        }
    }

    // Deletes the entry pszName, itself and nothing it leads to, then looks
    // again. The entry is proven by a handle of its own, which is closed;
    // the delete goes through a second handle that asks for DELETE alone and
    // is asked nothing else: a Samba share (smbnetfs) refuses to unlink a
    // file while a handle that was read or queried holds it, and Wine drops
    // that error. A link opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) is
    // deleted as the link. Given proven, the entry is deleted only while it
    // is still that object, proven when it was found (IsSameObjectId), and
    // stays otherwise. kClearReadOnly: a file the system will not delete as
    // it is (a read-only one) loses that attribute first, through a handle
    // of its own, and gets it back when the delete is refused.
    template <EReadOnly readOnly = kKeepReadOnly> EHeldDelete DeleteEntry(const char* pszName) const
    {
        return Delete<readOnly, false>(pszName, nullptr);
    }
    template <EReadOnly readOnly = kKeepReadOnly>
    EHeldDelete DeleteEntry(const char* pszName, const CObjectId& proven) const
    {
        return Delete<readOnly, true>(pszName, &proven);
    }

    // pszName as an entry of the folder by its final path, for a rename
    // within it; false when it does not fit.
    bool EntryFinalPath(const char* pszName, WCHAR (&szPath)[kHeldPathMax]) const
    {
        if (!IsHeld()) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        return JoinEntry(m_szFinal, m_nFinal, pszName, szPath);
    }

private:
    // How often, and how far apart, a delete is asked again while its entry
    // stays: a second in all.
    static const int kDeleteTries = 40;
    static const DWORD kDeleteTryMs = 25;

    // DeleteEntry's one body: the proof compared when bProven, the read-only
    // attribute cleared when readOnly says so; neither is there otherwise.
    template <EReadOnly readOnly, bool bProven> EHeldDelete Delete(const char* pszName, const CObjectId* pProven) const
    {
        const DWORD dwShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        WCHAR szPath[kHeldPathMax];
        {
            CHandle proof;
            switch (OpenEntry(pszName, 0, dwShareAll, OPEN_EXISTING, &proof)) {
            case kEntryNone:
                return ::GetLastError() == ERROR_FILE_NOT_FOUND ? kDeleteAbsent : kDeleteStays;
            case kEntryElsewhere:
                return kDeleteLeadsOut;
            default:
                break;
            }
            CObjectId now;
            if (bProven && !(GetOpenedObjectId(proof, &now) && IsSameObjectId(*pProven, now)))
                return kDeleteStays;
        }
        if (!EntryFinalPath(pszName, szPath))
            return kDeleteStays;
        // Asked again for a moment while the entry stays: a share lets go of
        // a handle closed a moment ago only when its server has heard of it
        // (a FUSE file system's release comes after the close returns).
        for (int nTry = 0;; ++nTry) {
            bool bAsked;
            {
                const CHandle entry(::CreateFileW(
                    szPath, DELETE, dwShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
                bAsked = entry.IsValid() && DeleteOpenedFile(entry);
            }
            if (readOnly == kClearReadOnly && !bAsked)
                DeleteClearingReadOnly(szPath);
            {
                CHandle again;
                if (OpenEntry(pszName, 0, dwShareAll, OPEN_EXISTING, &again) == kEntryNone
                    && ::GetLastError() == ERROR_FILE_NOT_FOUND)
                    return kDeletedNow;
            }
            if (nTry == kDeleteTries)
                return kDeleteStays;
            ::Sleep(kDeleteTryMs);
        }
    }

    // pszName joined to the folder path pszFolder (nFolder characters) in
    // szPath; false when the name is refused or it does not fit.
    static bool JoinEntry(const WCHAR* pszFolder, DWORD nFolder, const char* pszName, WCHAR (&szPath)[kHeldPathMax])
    {
        WCHAR szName[MAX_PATH];
        if (!ToEntryName(pszName, szName))
            return false;
        if (nFolder + 2 + lstrlenW(szName) > kHeldPathMax) {
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        lstrcpyW(szPath, pszFolder);
        DWORD n = nFolder;
        if (szPath[n - 1] != L'\\')
            szPath[n++] = L'\\';
        lstrcpyW(szPath + n, szName);
        return true;
    }

    // The path a listing of pszName goes by: the final path the folder was
    // taken with, or its path when it was never held.
    bool ListedPath(const char* pszName, WCHAR (&szPath)[kHeldPathMax]) const
    {
        if (m_nFinal)
            return JoinEntry(m_szFinal, m_nFinal, pszName, szPath);
        WCHAR szFolder[kHeldPathMax];
        const int nFolder = m_szPath[0]
            ? ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, m_szPath, -1, szFolder, kHeldPathMax)
            : 0;
        if (nFolder <= 1) {
            ::SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        return JoinEntry(szFolder, static_cast<DWORD>(nFolder - 1), pszName, szPath);
    }

    // Deletes the file at szPath through a handle that clears its read-only
    // attribute first, and sets it again when the delete is refused.
    static void DeleteClearingReadOnly(const WCHAR* pszPath)
    {
        const CHandle file(::CreateFileW(pszPath, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        FILE_BASIC_INFO basic;
        if (!file.IsValid() || !::GetFileInformationByHandleEx(file.m_h, FileBasicInfo, &basic, sizeof basic)
            || !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
            return;
        FILE_BASIC_INFO cleared = {};
        cleared.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
        if (!cleared.FileAttributes)
            cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(file.m_h, FileBasicInfo, &cleared, sizeof cleared) || DeleteOpenedFile(file))
            return;
        cleared.FileAttributes = basic.FileAttributes;
        ::SetFileInformationByHandle(file.m_h, FileBasicInfo, &cleared, sizeof cleared);
    }

    // Opens a directory: made (FILE_CREATE) or existing (FILE_OPEN), listed
    // and traversed, shared for reading and writing, never for deleting;
    // with DELETE when made, or when bToRemove and the system lets it.
    EHeldFolder Take(const char* pszTyped, int nLongestEntry, bool bMake, bool bToRemove)
    {
        Release(false);
        m_szPath[0] = '\0';
        m_szFinal[0] = L'\0';
        m_nFinal = 0;
        WCHAR szFull[kHeldPathMax];
        if (!MakeSystemPath(pszTyped, szFull))
            return kHeldRefused;
        // The system's own text, in the ANSI code page, is what the records
        // name: it must come back to the same name.
        BOOL bLost = FALSE;
        if (!::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, szFull, -1, m_szPath, sizeof m_szPath, nullptr, &bLost)
            || bLost) {
            m_szPath[0] = '\0';
            ::SetLastError(ERROR_INVALID_NAME);
            return kHeldRefused;
        }
        // The entries' final paths, judged before anything is made from the
        // parent's: the folder adds its name and a backslash.
        WCHAR szParent[kHeldPathMax];
        lstrcpyW(szParent, szFull);
        int nEnd = lstrlenW(szParent);
        while (nEnd > 0 && szParent[nEnd - 1] == L'\\')
            --nEnd;
        int nParent = nEnd;
        while (nParent > 0 && szParent[nParent - 1] != L'\\')
            --nParent;
        // A root ("C:\") is there, and is not made.
        const int nName = nParent > 0 ? nEnd - nParent : 0;
        if (nName == 0)
            bMake = false;
        szParent[nParent] = L'\0';
        if (nName > 0) {
            const CHandle parent(::CreateFileW(szParent, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            WCHAR szParentFinal[kHeldPathMax];
            const DWORD nParentFinal = parent.IsValid() ? GetLongFinalPath(parent.m_h, szParentFinal) : 0;
            if (parent.IsValid() && !nParentFinal) {
                ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
                return kHeldRefused;
            }
            if (nParentFinal) {
                const DWORD nSep = szParentFinal[nParentFinal - 1] == L'\\' ? 0 : 1;
                const DWORD nEntry = nParentFinal + nSep + nName + 1 + nLongestEntry;
                if (nEntry > kShortFinalPathMax && nParentFinal <= kShortFinalPathMax) {
                    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
                    return kHeldRefused;
                }
            }
        }

        WCHAR szNt[kHeldPathMax + 8];
        const bool bUnc = szFull[0] == L'\\' && szFull[1] == L'\\';
        lstrcpyW(szNt, bUnc ? L"\\??\\UNC" : L"\\??\\");
        lstrcatW(szNt, bUnc ? szFull + 1 : szFull);
        const ACCESS_MASK access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
        const ULONG nShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
        const ULONG nOptions = FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT;
        if (bMake || bToRemove) {
            m_folder.Attach(
                CNtFiles::Get().Create(szNt, access | DELETE, nShare, bMake ? FILE_CREATE : FILE_OPEN, nOptions));
            m_bMade = bMake && m_folder.IsValid();
            if (bMake && !m_bMade && ::GetLastError() != ERROR_ALREADY_EXISTS && ::GetLastError() != ERROR_FILE_EXISTS)
                return kHeldFailed;
        }
        if (!m_folder.IsValid()) {
            m_folder.Attach(CNtFiles::Get().Create(szNt, access, nShare, FILE_OPEN, nOptions));
            if (!m_folder.IsValid()) {
                const DWORD dwError = ::GetLastError();
                if (dwError == ERROR_DIRECTORY)
                    return kHeldNotFolder;
                if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
                    return bMake ? kHeldFailed : kHeldMissing;
                return kHeldFailed;
            }
        }
        m_nFinal = GetLongFinalPath(m_folder.m_h, m_szFinal);
        if (!m_nFinal || !FitsEntries(nLongestEntry)) {
            Release(true);
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return kHeldRefused;
        }
        // The last name as the folder stores it: a folder found again in
        // another letter case (or by its short name) is named as it was made.
        if (nName > 0 && !TakeStoredName(szFull, nParent, nEnd)) {
            Release(true);
            ::SetLastError(ERROR_INVALID_NAME);
            return kHeldRefused;
        }
        if (m_szFinal[m_nFinal - 1] == L'\\' && m_nFinal > 7) {
            // Only a root keeps its backslash ("\\?\C:\").
            m_szFinal[--m_nFinal] = L'\0';
        }
        return m_bMade ? kHeldMade : kHeldExisting;
    }

    // Puts the folder's stored name in place of szFull's last name (the
    // characters from nParent to nEnd) and makes m_szPath of it; false when
    // it cannot be had in the ANSI code page. The parent is listed: Wine
    // answers a search for one name without wildcards with the name as it
    // was asked for, which on a file system that ignores letter case (exFAT,
    // a share) is not the stored one.
    bool TakeStoredName(WCHAR (&szFull)[kHeldPathMax], int nParent, int nEnd)
    {
        WCHAR szName[MAX_PATH], szPattern[kHeldPathMax];
        if (nEnd - nParent < MAX_PATH && nParent + 2 < static_cast<int>(kHeldPathMax)) {
            lstrcpynW(szName, szFull + nParent, nEnd - nParent + 1);
            lstrcpynW(szPattern, szFull, nParent + 1);
            lstrcatW(szPattern, L"*");
            WIN32_FIND_DATAW found;
            const HANDLE hFind = ::FindFirstFileW(szPattern, &found);
            bool bFound = false;
            if (hFind != INVALID_HANDLE_VALUE) {
                do {
                    bFound = IsSameFinalPath(found.cFileName, szName)
                        || (found.cAlternateFileName[0] && IsSameFinalPath(found.cAlternateFileName, szName));
                } while (!bFound && ::FindNextFileW(hFind, &found));
                ::FindClose(hFind);
            }
            const int nStored = bFound ? lstrlenW(found.cFileName) : 0;
            WCHAR szTail[kHeldPathMax];
            lstrcpyW(szTail, szFull + nEnd);
            if (nStored && nParent + nStored + lstrlenW(szTail) < static_cast<int>(kHeldPathMax)) {
                lstrcpyW(szFull + nParent, found.cFileName);
                lstrcatW(szFull, szTail);
            }
        }
        BOOL bLost = FALSE;
        return ::WideCharToMultiByte(
                   CP_ACP, WC_NO_BEST_FIT_CHARS, szFull, -1, m_szPath, sizeof m_szPath, nullptr, &bLost)
            && !bLost;
    }

    // pszName as a wide entry name: not empty, no backslash, slash or
    // colon, not "." or "..".
    static bool ToEntryName(const char* pszName, WCHAR (&szName)[MAX_PATH])
    {
        if (!*pszName || !::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pszName, -1, szName, MAX_PATH)) {
            ::SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        for (const WCHAR* p = szName; *p; ++p) {
            if (*p == L'\\' || *p == L'/' || *p == L':') {
                ::SetLastError(ERROR_INVALID_NAME);
                return false;
            }
        }
        if (!lstrcmpW(szName, L".") || !lstrcmpW(szName, L"..")) {
            ::SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        return true;
    }

    // What the entry opened at szExpected is: the folder's own only when its
    // final path is szExpected, the held folder's and its name.
    static EFolderEntry Classify(const CHandle& file, const WCHAR* pszExpected)
    {
        WCHAR szFinal[kHeldPathMax];
        FILE_BASIC_INFO basic;
        if (!::GetFileInformationByHandleEx(file.m_h, FileBasicInfo, &basic, sizeof basic)
            || !GetLongFinalPath(file.m_h, szFinal) || !IsSameFinalPath(szFinal, pszExpected))
            return kEntryElsewhere;
        if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return kEntryLinkItself;
        FILE_STANDARD_INFO standard;
        if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY
            || !::GetFileInformationByHandleEx(file.m_h, FileStandardInfo, &standard, sizeof standard))
            return kEntryElsewhere;
        return standard.NumberOfLinks > 1 ? kEntryHardLink : kEntryPlainFile;
    }

    CHandle m_folder;
    bool m_bMade;
    char m_szPath[MAX_PATH];
    WCHAR m_szFinal[kHeldPathMax];
    DWORD m_nFinal;
};

// The entries of a folder, one by one, "." and ".." among them: through the
// held handle when the folder is held as the listing starts (the system
// refuses an open of the folder to list it while it is held with DELETE
// access), by its final path as it was taken once it is let go, and by its
// path when it was never held.
class CFolderListing {
public:
    explicit CFolderListing(const CHeldFolder& folder)
        : m_folder(folder)
        , m_bHeld(folder.IsHeld())
        , m_hFind(INVALID_HANDLE_VALUE)
        , m_nOffset(0)
        , m_bFirst(true)
        , m_bEnd(false)
    {
        m_szName[0] = L'\0';
    }
    ~CFolderListing()
    {
        if (m_hFind != INVALID_HANDLE_VALUE)
            ::FindClose(m_hFind);
    }
    CFolderListing(const CFolderListing&) = delete;
    CFolderListing& operator=(const CFolderListing&) = delete;

    // The next entry's name (valid until the next call); nullptr at the
    // end, or when the listing cannot be had: the last error then says why,
    // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_NO_MORE_FILES when
    // the folder is gone or lists nothing more, another when it cannot be
    // listed (as while its delete is pending).
    const WCHAR* Next()
    {
        if (m_bEnd)
            return Ended(ERROR_NO_MORE_FILES);
        return m_bHeld ? NextHeld() : NextByPath();
    }

private:
    const WCHAR* Ended(DWORD dwError)
    {
        m_bEnd = true;
        ::SetLastError(dwError);
        return nullptr;
    }

    const WCHAR* NextHeld()
    {
        if (m_bFirst || m_nOffset == kNoMore) {
            if (!::GetFileInformationByHandleEx(m_folder.handle(),
                    m_bFirst ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo, m_buffer, sizeof m_buffer))
                return Ended(::GetLastError());
            m_bFirst = false;
            m_nOffset = 0;
        }
        const FILE_ID_BOTH_DIR_INFO* pInfo = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(m_buffer + m_nOffset);
        const DWORD nChars = pInfo->FileNameLength / sizeof(WCHAR);
        if (nChars >= MAX_PATH)
            return Ended(ERROR_FILENAME_EXCED_RANGE);
        lstrcpynW(m_szName, pInfo->FileName, nChars + 1);
        m_nOffset = pInfo->NextEntryOffset ? m_nOffset + pInfo->NextEntryOffset : kNoMore;
        return m_szName;
    }

    const WCHAR* NextByPath()
    {
        WIN32_FIND_DATAW found;
        if (m_bFirst) {
            m_bFirst = false;
            WCHAR szPattern[kHeldPathMax];
            if (!m_folder.ListedPath("*", szPattern))
                return Ended(::GetLastError());
            m_hFind = ::FindFirstFileW(szPattern, &found);
            if (m_hFind == INVALID_HANDLE_VALUE)
                return Ended(::GetLastError());
        } else if (!::FindNextFileW(m_hFind, &found)) {
            return Ended(::GetLastError());
        }
        lstrcpynW(m_szName, found.cFileName, MAX_PATH);
        return m_szName;
    }

    static const DWORD kNoMore = 0xFFFFFFFF;
    const CHeldFolder& m_folder;
    const bool m_bHeld;
    HANDLE m_hFind;
    alignas(8) BYTE m_buffer[8192];
    DWORD m_nOffset;
    bool m_bFirst;
    bool m_bEnd;
    WCHAR m_szName[MAX_PATH];
};
