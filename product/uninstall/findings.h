// What the file system and the registry show of the product in and about
// one install directory: each item of the product's names is found to be
// one thing or another, from what the opened entry, its bytes or the
// record's values prove, never from a name alone. Nothing here changes
// anything or decides what is done; removal.cpp does.
#pragma once

#include <windows.h>

#include "win/folder.h"
#include "win/handle.h"

// A file of a product name in the install directory.
enum EFileFound {
    kFileAbsent,
    kFileOurs,        // byte for byte the one this build made (Uninstall.exe: the running uninstaller's bytes)
    kFileChanged,     // a plain file of a product file's name with other bytes
    kFileUsers,       // a plain file of the staging file's name that no pass of the setup program left
    kFileLinkItself,  // a link, opened as itself
    kFileElsewhere,   // a link that cannot be opened as itself
    kFileSubfolder,   // a folder of that name
    kFileBusy,        // in use or denied: what it is cannot be told now
    kFileFoundCount
};

// The file pszName of dir, opened with dwAccess into *pFile when it can be
// opened as itself. pszOwnImage is the running uninstaller's own file.
EFileFound ExamineFile(
    const CFolder& dir, const char* pszName, const char* pszOwnImage, DWORD dwAccess, CHandle* pFile);

// A shortcut of the product's name in the Desktop or Programs folder.
enum ELinkFound {
    kLinkAbsent,
    kLinkOurs,       // a shell link that starts the install directory's QLX.exe
    kLinkOther,      // a shell link that starts another file
    kLinkUnproven,   // a file that cannot be read as a link to a file: a link to no file, one too long, none at all
    kLinkItself,     // a file-system link, opened as itself
    kLinkElsewhere,  // a file-system link that cannot be opened as itself
    kLinkBusy,       // in use, denied, or in a folder that cannot be told
    kLinkFoundCount
};

// The link of the product's name in folder, opened with dwAccess into
// *pLink when it can be opened as itself; the file it starts in pszTarget
// (MAX_PATH bytes), empty when none is known. COM is initialized.
ELinkFound ExamineLink(const CFolder& folder, const char* pszDir, DWORD dwAccess, CHandle* pLink, char* pszTarget);

// What a registry record of the product's name says about the directory.
enum ERecordFound {
    kRecordAbsent,
    kRecordHere,   // names the directory
    kRecordOther,  // names another installation whose program is there
    kRecordStale,  // names nothing, or a program that is not there
    kRecordFoundCount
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
enum EListing { kListsNothing, kListsOnlyThose, kListsOthers, kListsUnknown };
EListing ListFolder(const CFolder& dir, const char* const* ppszNames, int nNames);

// Whether the file h has open holds the bytes of the file at pszOther.
bool SameBytes(HANDLE h, const char* pszOther);

// Whether the folder is there; true also when that cannot be told.
bool FolderExists(const char* pszPath);

// The install directory itself.
enum EFolderFound {
    kFolderStanding,  // the system or the user has it anyway
    kFolderUsers,     // no record names it, and it held more than the product's own files
    kFolderOurs,      // a record names it, or it held the product's own files and nothing else
    kFolderFoundCount
};

// bNamed: a record of the product names it; bOnlyTheProducts: it listed the
// product's own files and nothing else when the pass began. A folder the
// system or the user has anyway, whatever the product put into it, is a
// drive root, the Windows, system, temporary or Program Files folder, or a
// shell folder of the user or of all users.
EFolderFound ExamineInstallFolder(const char* pszDir, bool bNamed, bool bOnlyTheProducts);
