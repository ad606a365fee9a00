// What the file system and the registry show of the product in and about
// one install directory: each item of the product's names is found to be
// one thing or another, from what the opened entry, its bytes or the
// record's values prove, never from a name alone. Nothing here changes
// anything or decides what is done; removal.cpp does.
#pragma once

#include <windows.h>

#include "win/handle.h"
#include "win/held_folder.h"

// Whether two names are one name, letter case aside, as the file system
// and the registry compare them.
bool IsName(const char* pszName, const char* pszOther);

// A file of a product name in the install directory.
enum class EFileFound {
    kAbsent,
    kOurs,        // byte for byte the one this build made (Uninstall.exe: the running uninstaller's bytes)
    kNamed,       // the uninstaller's own file, while the Uninstall record names it or a file that may be it
    kChanged,     // a plain file of a product file's name with other bytes
    kUsers,       // a plain file of the staging file's name that no pass of the setup program left
    kLinkItself,  // a link, opened as itself
    kElsewhere,   // a link that cannot be opened as itself
    kSubfolder,   // a folder of that name
    kBusy,        // in use or denied: what it is cannot be told now
    kCount
};

// The file pszName of dir, opened with dwAccess and dwShare into *pFile
// when it can be opened as itself. pszOwnImage is the running uninstaller's
// own file. A folder that is not held shows no entry as itself: one that
// its path lists is busy.
EFileFound ExamineFile(const CHeldFolder& dir, const char* pszName, const char* pszOwnImage, DWORD dwAccess,
    DWORD dwShare, CHandle* pFile);

// The same for dir's Uninstall.exe, opened without delete sharing, and
// kNamed instead of kOurs while the Uninstall record, as it is now, names
// it: by the proof of one object, by one final path in any letter case (a
// file system that gives each spelling its own file index), or by a file
// that cannot be opened for deleting while this one is held (two folders
// leading to one file, whose final paths differ). Whatever the proofs say,
// an uninstaller a record names is never taken for another.
EFileFound ExamineUninstaller(const CHeldFolder& dir, const char* pszOwnImage, DWORD dwAccess, CHandle* pFile);

// A shortcut of the product's name in the Desktop or Programs folder.
enum class ELinkFound {
    kAbsent,
    kOurs,       // a shell link that starts the install directory's QLX.exe
    kOther,      // a shell link that starts another file
    kUnproven,   // a file that cannot be read as a link to a file: a link to no file, one too long, none at all
    kItself,     // a file-system link, opened as itself
    kElsewhere,  // a file-system link that cannot be opened as itself
    kBusy,       // in use, denied, or in a folder that cannot be told
    kCount
};

// The link of the product's name in folder, opened with dwAccess into
// *pLink when it can be opened as itself; the file it starts in pszTarget
// (MAX_PATH bytes), empty when none is known. COM is initialized.
ELinkFound ExamineLink(const CHeldFolder& folder, const char* pszDir, DWORD dwAccess, CHandle* pLink, char* pszTarget);

// The folders the shell could have taken the Desktop and Programs folders
// from, and so the setup program its links' folders: the current user's
// Shell Folders and User Shell Folders values (REG_EXPAND_SZ expanded),
// each as the folder of the link the setup program's join rule names in it
// ("C:" names "C:\"), one of each spelling; only those that name an
// absolute path. Up to kMaxLinkFolders of them, MAX_PATH bytes each, into
// pszFolders; returns how many.
enum { kMaxLinkFolders = 4 };
int ReadLinkFolders(char (*pszFolders)[MAX_PATH]);

// What a registry record of the product's name says about the directory.
enum class ERecordFound {
    kAbsent,
    kHere,   // names the directory
    kOther,  // names another installation whose program is there
    kStale,  // names nothing, or a program that is not there
    kCount
};

// The App Paths and the Uninstall record; what they name in pszNames
// (MAX_PATH bytes).
ERecordFound AppPathRecord(const char* pszDir, char* pszNames);
ERecordFound UninstallRecord(const char* pszDir, char* pszNames);

// Whether the key under HKEY_LOCAL_MACHINE is there; true also when that
// cannot be told.
bool MachineKeyExists(const char* pszKey);

// What a folder lists besides "." and "..": nothing (also when the folder
// is gone), names among ppszNames (nNames of them, any letter case) alone,
// or other entries too; or that the listing cannot be had.
enum class EListing { kNothing, kOnlyThose, kOthers, kUnknown };
EListing ListFolder(const CHeldFolder& dir, const char* const* ppszNames, int nNames);

// Whether dir lists an entry pszName (a name without wildcards), whatever
// it is or leads to: true also when the listing cannot be had.
bool HasEntry(const CHeldFolder& dir, const char* pszName);

// Whether the file h has open holds the bytes of the file at pszOther.
bool SameBytes(HANDLE h, const char* pszOther);

// Whether the folder is there; true also when that cannot be told.
bool FolderExists(const char* pszPath);

// The install directory itself, once the rest of the product was removed.
enum class EFolderFound {
    kGone,
    kStanding,          // the system or the user has it anyway
    kUsers,             // no record named it, and it held more than the product's own files
    kHoldsOthers,       // it lists an entry that was not the product's own
    kHoldsTheProducts,  // it lists entries of the product's own alone
    kEmpty,             // it lists nothing, or cannot be listed (its delete is pending)
    kCount
};

// pszDir: the folder's path as the pass was given it; bNamed: a record of
// the product named it; bOnlyTheProducts: it listed the
// product's own files and nothing else when the pass began, ppszOwnNames
// (nOwnNames): their names. A folder the system or the user has anyway,
// whatever the product put into it, is a drive root, the Windows, system,
// temporary or Program Files folder, or a shell folder of the user or of
// all users.
EFolderFound ExamineInstallFolder(const CHeldFolder& dir, const char* pszDir, bool bNamed, bool bOnlyTheProducts,
    const char* const* ppszOwnNames, int nOwnNames);
