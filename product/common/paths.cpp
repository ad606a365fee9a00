/*
 * Finds the running program's folder, and matches a path against a folder's entry: the name as
 * text, the parent by file system identity.
 */
#include "product/common/paths.h"

#include <string.h>

#include "win/ansi_path.h"
#include "win/file_id.h"

bool GetModuleDirectory(char* pszOut, size_t nSize)
{
    DWORD nLength = ::GetModuleFileNameA(nullptr, pszOut, static_cast<DWORD>(nSize));
    // A length that reaches nSize means the path was cut short.
    if (nLength == 0 || nLength >= nSize) {
        pszOut[0] = '\0';
        return false;
    }
    char* pszSlash = AnsiFindLastBackslash(pszOut);
    if (!pszSlash) {
        pszOut[0] = '\0';
        return false;
    }
    // Cutting after the backslash keeps a root whole: C:\QLX.exe gives C:\, while C:\dir\QLX.exe
    // gives C:\dir\, which then loses its last backslash.
    pszSlash[1] = '\0';
    AnsiStripTrailingBackslash(pszOut);
    return true;
}

bool IsEntryOf(const char* pszPath, const char* pszDir, const char* pszName)
{
    char szParent[MAX_PATH + 1];
    size_t nLength = strlen(pszPath);
    if (nLength >= MAX_PATH)
        return false;
    memcpy(szParent, pszPath, nLength + 1);
    char* pszSeparator = AnsiFindLastSeparator(szParent);
    if (!pszSeparator || lstrcmpiA(pszSeparator + 1, pszName) != 0)
        return false;
    // The parent of "\QLX.exe" or "C:\QLX.exe" is a root, which keeps its backslash.
    if (pszSeparator == szParent || pszSeparator[-1] == ':')
        ++pszSeparator;
    *pszSeparator = '\0';
    return SameFileObject(szParent, pszDir);
}
