// Removes one installation of the product: the files the setup program put
// into the install directory, the two shortcuts and the two registry records,
// each only when it is the product's and belongs to that directory, by the
// tables of removal.cpp over what findings.h finds. Nothing here talks to
// the user; the caller reports what was left. An item counts as gone only
// when looking again shows it gone.
#pragma once

#include <windows.h>

// What a removal pass left in place.
class CRemovalReport {
public:
    enum { kMaxItems = 12, kItemSize = 2 * MAX_PATH + 96 };

    CRemovalReport()
        : m_nItems(0)
        , m_bInstalled(true)
    {
        m_szNote[0] = '\0';
    }

    // Adds the text pszFormat (a wsprintfA format of three strings) of an
    // item that is still there.
    void Add(const char* pszFormat, const char* pszPrefix, const char* pszWhat, const char* pszDetail);
    // Sets the note that follows "removed", in the same way.
    void Note(const char* pszFormat, const char* pszPrefix, const char* pszWhat, const char* pszDetail);
    bool IsComplete() const { return m_bInstalled && m_nItems == 0; }
    // The directory stays because it holds files that are not the product's.
    bool IsFolderKept() const { return m_szNote[0] != '\0'; }

    int m_nItems;
    char m_szItems[kMaxItems][kItemSize];
    char m_szNote[kItemSize];
    // False when nothing in or about the directory was the product's: then
    // nothing was touched.
    bool m_bInstalled;
};

// Whether anything of the product is in pszInstallDir or names it: a record,
// a shortcut to its QLX.exe, or a file of a product name that is the
// product's own. pszOwnImage is the running uninstaller's own file, whose
// bytes an Uninstall.exe of the product has.
bool HasProductIn(const char* pszInstallDir, const char* pszOwnImage);

// pszInstallDir is the directory to remove the product from; one trailing
// backslash does not matter. While anything of the product stays, the
// records naming the directory and Uninstall.exe stay too, so that setup
// still finds the installation and Uninstall again can finish the work; the
// Uninstall record goes before Uninstall.exe, and Uninstall.exe stays while
// that record names it.
void RemoveInstallation(const char* pszInstallDir, const char* pszOwnImage, CRemovalReport* pReport);
