/*
 * Finds the running program's folder, and tests whether a path names a given entry of a folder by
 * comparing folders as file system objects, not as text.
 */
#include "product/common/paths.h"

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
    return AnsiGetFolderPart(pszOut, nSize, pszOut);
}

bool IsEntryOf(const char* pszPath, const char* pszDir, const char* pszName)
{
    char szParent[MAX_PATH];
    return lstrcmpiA(AnsiSplitPath(pszPath).pszName, pszName) == 0
        && AnsiGetFolderPart(szParent, sizeof szParent, pszPath) && SameFileObject(szParent, pszDir);
}
