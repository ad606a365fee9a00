// Removes one installation of the product: the files the setup program put
// into the install directory, the two shortcuts and the two registry records,
// each only when it belongs to that directory. Nothing here talks to the
// user; the caller reports what was left.
#pragma once

#include <windows.h>

// What a removal pass left in place.
class CRemovalReport {
public:
    enum { kMaxItems = 12, kItemSize = MAX_PATH + 96 };

    CRemovalReport()
        : m_nItems(0)
        , m_bInstalled(true)
        , m_bFolderKept(false)
    {
    }

    // Records "pszPrefix pszWhat" as an item that is still there.
    void Add(const char* pszPrefix, const char* pszWhat);
    bool IsComplete() const { return m_bInstalled && m_nItems == 0; }

    int m_nItems;
    char m_szItems[kMaxItems][kItemSize];
    // False when no installation record names the directory: then nothing
    // was touched.
    bool m_bInstalled;
    // The directory stays because it holds files that are not the product's.
    bool m_bFolderKept;
};

// Whether the App Paths or the Uninstall record names pszInstallDir (an
// existing directory, however either is spelt) as the product's directory.
bool IsInstalledIn(const char* pszInstallDir);

// pszInstallDir is the directory the product was installed to; one trailing
// backslash does not matter. Nothing is removed unless a record names it.
// While anything of the product stays, Uninstall.exe and the Uninstall record
// stay too, so that running it again can finish the work. The directory
// itself goes only when it is empty and is not a folder that the system or
// the user has anyway (a drive root, the Windows folder, a shell folder).
void RemoveInstallation(const char* pszInstallDir, CRemovalReport* pReport);
