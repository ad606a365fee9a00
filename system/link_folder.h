// The folders a link may go into. A Shell Folders value is the user's to
// write, and the setup program may run with more rights than the user: a
// value is taken only when it names, in the ordinary form, an absolute
// folder that belongs neither to the system nor to the installation.
#pragma once

#include <windows.h>

#include "win/file_id.h"

// What a folder path is, for a link to go into it.
enum ELinkFolder {
    kLinkFolderUsable,
    kLinkFolderRelative,    // what a current directory makes of it: "", ".", "Desktop", "C:Desktop", "\Desktop"
    kLinkFolderDevicePath,  // "\\.\..." or "\\?\...": a device or a verbatim path
    kLinkFolderDotted,      // a name of dots only (".", ".."), or one ending with a dot or a space
    kLinkFolderNotFolder,   // no text the system can take, or an existing object that is no folder
    kLinkFolderRoot,        // a drive's or a share's root
    kLinkFolderSystem,      // the Windows folder, a system folder, a Program Files folder
    kLinkFolderInstallDir,  // the install directory
};

// The folders no link goes into, taken once: the Windows folder, the system
// folders (the 32-bit one of a 64-bit system and its alias for the native
// one included), the Program Files folders of both registry views, and the
// install directory. Each is known by its text made full and, where it
// exists, by its final path.
class CLinkFolderRules {
public:
    // pszInstallDir may be empty: no install directory is kept out then.
    explicit CLinkFolderRules(const char* pszInstallDir);
    CLinkFolderRules(const CLinkFolderRules&) = delete;
    CLinkFolderRules& operator=(const CLinkFolderRules&) = delete;

    // Decides by the text first, then by what the folder is where it exists
    // (its final path against each kept folder's), and by its text made
    // full where it does not.
    ELinkFolder Classify(const char* pszFolder) const;

private:
    enum { kMaxKept = 16 };
    struct CKept {
        WCHAR m_szFull[kFinalPathMax];  // the text made full, without a trailing backslash but a root's
        bool m_bHasId;
        CFileId m_id;
        ELinkFolder m_kind;  // kLinkFolderSystem or kLinkFolderInstallDir
    };

    void Keep(const char* pszPath, ELinkFolder kind);
    void KeepProgramFiles(REGSAM view);

    CKept m_kept[kMaxKept];
    int m_nKept;
};
