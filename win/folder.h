// A folder known by its identity and final path, so that an entry can be
// told to lie in it and not elsewhere, and the one way a program that
// deletes in a folder deletes an entry and looks again.
#pragma once

#include <windows.h>

#include <string.h>

#include "win/ansi_path.h"
#include "win/file_id.h"
#include "win/handle.h"
#include "win/held_folder.h"

// What an entry of a folder is, opened without following a link.
enum EEntryKind {
    kKindAbsent,
    kKindFile,        // a plain file of the folder (or one name of a hard-linked one)
    kKindLinkItself,  // a link, opened as itself: deleting it deletes the link
    kKindElsewhere,   // leads out of the folder, or to nothing: a link the system does not show as one
    kKindSubfolder,
    kKindBusy,  // there, but it cannot be opened as asked
};

class CFolder {
public:
    CFolder()
        : m_bOpen(false)
        , m_id()
    {
        m_szPath[0] = '\0';
    }

    // Takes pszPath (one trailing backslash does not matter) as the folder's
    // path, and its identity when it is an existing folder that the system
    // can give one for. False when it cannot: the path is kept for naming,
    // and then no entry can be opened; one that is listed is busy.
    bool Open(const char* pszPath)
    {
        m_bOpen = false;
        m_szPath[0] = '\0';
        if (strlen(pszPath) >= sizeof m_szPath)
            return false;
        lstrcpyA(m_szPath, pszPath);
        AnsiStripTrailingBackslash(m_szPath);
        CFileId id;
        m_held.Close();
        if (!m_szPath[0] || !GetFileId(m_szPath, &id) || !(id.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        m_id = id;
        m_bOpen = true;
        Hold();
        return true;
    }
    bool IsOpen() const { return m_bOpen; }

    // Lets go of the folder, so that it may be removed; its entries are
    // still opened by its final path.
    void Release() const { m_held.Close(); }

    // pszName in this folder, in pszPath (MAX_PATH bytes).
    bool Path(const char* pszName, char* pszPath) const { return AnsiJoinPath(pszPath, MAX_PATH, m_szPath, pszName); }

    EEntryKind OpenEntry(const char* pszName, DWORD dwAccess, DWORD dwShare, CHandle* pEntry) const
    {
        pEntry->Close();
        if (m_bOpen) {
            switch (OpenFolderEntry(m_id, pszName, dwAccess, dwShare, OPEN_EXISTING, pEntry)) {
            case kEntryPlainFile:
            case kEntryHardLink:
                return kKindFile;
            case kEntryLinkItself:
                return kKindLinkItself;
            case kEntryElsewhere:
                return IsSubfolder(pszName) ? kKindSubfolder : kKindElsewhere;
            case kEntryNone:
                break;
            }
            if (!IsGone(::GetLastError()))
                return IsSubfolder(pszName) ? kKindSubfolder : kKindBusy;
        }
        // A link to nothing is listed, but cannot be opened.
        if (!Lists(pszName, false))
            return kKindAbsent;
        return m_bOpen ? kKindElsewhere : kKindBusy;
    }

    // Whether the folder lists an entry pszName (a name without wildcards),
    // whatever it is or leads to: true also when the listing cannot be had.
    bool HasEntry(const char* pszName) const { return Lists(pszName, true); }

    const char* path() const { return m_szPath; }

    static bool IsGone(DWORD dwError)
    {
        return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND || dwError == ERROR_NO_MORE_FILES;
    }

private:
    // Whether the listing shows pszName; bUnknown when it cannot be had.
    bool Lists(const char* pszName, bool bUnknown) const
    {
        char szPath[MAX_PATH];
        if (!m_szPath[0])
            return false;
        if (!Path(pszName, szPath))
            return bUnknown;
        WIN32_FIND_DATAA found;
        HANDLE hFind = ::FindFirstFileA(szPath, &found);
        if (hFind == INVALID_HANDLE_VALUE)
            return IsGone(::GetLastError()) ? false : bUnknown;
        ::FindClose(hFind);
        return true;
    }

    // A folder of that name, or a link to one: either way nothing of the
    // product, and nothing is done to it.
    bool IsSubfolder(const char* pszName) const
    {
        char szPath[MAX_PATH];
        DWORD dwAttributes = Path(pszName, szPath) ? ::GetFileAttributesA(szPath) : INVALID_FILE_ATTRIBUTES;
        return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    // Holds the folder without delete sharing while the program works in
    // it, so that it can be neither moved nor replaced meanwhile: the handle
    // is the folder's identity, looked at again. A folder that cannot be
    // held so (another program holds it without sharing) is worked in
    // unheld, as its entries are proven one by one.
    void Hold()
    {
        CHandle held(::CreateFileA(m_szPath, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        CFileId id;
        if (held.IsValid() && GetHandleFileId(held, &id) && IsSameFinalPath(id.m_szFinalPath, m_id.m_szFinalPath))
            m_held.Attach(held.Detach());
    }

    bool m_bOpen;
    char m_szPath[MAX_PATH];
    CFileId m_id;
    mutable CHandle m_held;
};
