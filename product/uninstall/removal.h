// Removes one installation of the product: the files the setup program put
// into the install directory, the two shortcuts and the two registry records,
// each only when it belongs to that directory. Nothing here talks to the
// user; the caller reports what was left.
#pragma once

#include <windows.h>

// What a removal pass could not take away.
class CRemovalReport {
public:
    enum { kMaxItems = 12, kItemSize = MAX_PATH + 96 };

    CRemovalReport()
        : m_nItems(0)
        , m_bFolderKept(false)
    {
    }

    // Records "pszPrefix pszWhat" as an item that is still there.
    void Add(const char* pszPrefix, const char* pszWhat);
    bool IsComplete() const { return m_nItems == 0; }

    int m_nItems;
    char m_szItems[kMaxItems][kItemSize];
    // The directory stays because it holds files that are not the product's.
    bool m_bFolderKept;
};

// pszInstallDir is the directory the product was installed to; one trailing
// backslash does not matter. A record stays as long as the program it points
// at is still there, so that a later run can finish the work.
void RemoveInstallation(const char* pszInstallDir, CRemovalReport* pReport);
