// Removes one installation of the product: the files the setup program put
// into the install directory, the two shortcuts and the two registry records,
// each only when it is the product's and belongs to that directory. Nothing
// here talks to the user; the caller reports what was left.
//
// A file of a product name is the product's only when it is a plain file in
// the directory, byte for byte the one this build made (Uninstall.exe: the
// same bytes as pszOwnImage, the running uninstaller's own file); nothing is
// ever deleted through a link. Then:
// - a shortcut of the product's name goes only when it is proven to start
//   the directory's QLX.exe; any other stays and is named;
// - a record goes when it names the directory, names nothing, or names a
//   program that is not there; one of another installation stays;
// - the directory goes when it is empty once the product is gone and a
//   record named it or it held the product's own files and nothing else,
//   and never when it is a folder that the system or the user has anyway (a
//   drive root, the Windows folder, a shell folder).
// What the file system and the registry show is in findings.h; each kind of
// item is decided by its table in removal.cpp. After every removal the item
// is looked at again: an item counts as gone only when it is no longer
// there, so that "removed" is never said while a link, a key, a file or the
// folder stays.
#pragma once

#include <windows.h>

// What a removal pass left in place.
class CRemovalReport {
public:
    enum { kMaxItems = 12, kItemSize = 2 * MAX_PATH + 96 };

    CRemovalReport()
        : m_nItems(0)
        , m_bInstalled(true)
        , m_bFolderKept(false)
    {
    }

    // Records "pszPrefix pszWhat pszNote" as an item that is still there.
    void Add(const char* pszPrefix, const char* pszWhat, const char* pszNote = "");
    bool IsComplete() const { return m_bInstalled && m_nItems == 0; }

    int m_nItems;
    char m_szItems[kMaxItems][kItemSize];
    // False when nothing in or about the directory was the product's: then
    // nothing was touched.
    bool m_bInstalled;
    // The directory stays because it holds files that are not the product's.
    bool m_bFolderKept;
};

// Whether anything of the product is in pszInstallDir or names it: a record,
// a shortcut to its QLX.exe, or a file of a product name that is the
// product's own (see above).
bool HasProductIn(const char* pszInstallDir, const char* pszOwnImage);

// pszInstallDir is the directory to remove the product from; one trailing
// backslash does not matter. While anything of the product stays because it
// could not be removed, Uninstall.exe and the records naming the directory
// stay too, so that setup still finds the installation and running Uninstall
// again can finish the work; the Uninstall record always goes before the
// uninstaller's own file, so that no record is left naming a missing
// Uninstall.exe.
void RemoveInstallation(const char* pszInstallDir, const char* pszOwnImage, CRemovalReport* pReport);

// Deletes the uninstaller's copies of itself (kUninstallCopyPrefix...) in
// pszTempDir that no process holds: those of a run cut off before its copy
// was held delete-on-close.
void RemoveStaleCopies(const char* pszTempDir);
