#include "product/common/paths.h"

#include <string.h>

#include "win/ansi_path.h"
#include "win/file_id.h"

bool JoinPath(char* pszOut, size_t nSize, const char* pszDir, const char* pszName)
{
    size_t nDir = strlen(pszDir);
    size_t nName = strlen(pszName);
    // A root ("C:\") already ends with its backslash.
    const size_t nSeparator = AnsiEndsWithBackslash(pszDir) ? 0 : 1;
    if (nDir + nSeparator + nName + 1 > nSize) {
        pszOut[0] = '\0';
        return false;
    }
    memcpy(pszOut, pszDir, nDir);
    if (nSeparator)
        pszOut[nDir] = '\\';
    memcpy(pszOut + nDir + nSeparator, pszName, nName + 1);
    return true;
}

bool GetModuleDirectory(char* pszOut, size_t nSize)
{
    DWORD nLength = ::GetModuleFileNameA(nullptr, pszOut, static_cast<DWORD>(nSize));
    if (nLength == 0 || nLength >= nSize) {
        pszOut[0] = '\0';
        return false;
    }
    char* pszSlash = AnsiFindLastBackslash(pszOut);
    if (!pszSlash) {
        pszOut[0] = '\0';
        return false;
    }
    pszSlash[1] = '\0';
    AnsiStripTrailingBackslash(pszOut);
    return true;
}

// The program an Uninstall command starts: the text inside its first pair
// of double quotes, or the whole command when it is not quoted.
void GetCommandProgram(const char* pszCommand, char* pszOut, size_t nSize)
{
    while (*pszCommand == ' ')
        ++pszCommand;
    size_t nLength;
    if (*pszCommand == '"') {
        ++pszCommand;
        const char* pszEnd = strchr(pszCommand, '"');
        nLength = pszEnd ? static_cast<size_t>(pszEnd - pszCommand) : strlen(pszCommand);
    } else {
        nLength = strlen(pszCommand);
        while (nLength && pszCommand[nLength - 1] == ' ')
            --nLength;
    }
    if (nLength >= nSize)
        nLength = 0;
    memcpy(pszOut, pszCommand, nLength);
    pszOut[nLength] = '\0';
}

bool IsEntryOf(const char* pszPath, const char* pszDir, const char* pszName)
{
    char szParent[MAX_PATH + 1];
    size_t nLength = strlen(pszPath);
    if (nLength >= MAX_PATH)
        return false;
    memcpy(szParent, pszPath, nLength + 1);
    char* pszSeparator = nullptr;
    for (char* p = szParent; *p; p = ::CharNextA(p)) {
        if (*p == '\\' || *p == '/')
            pszSeparator = p;
    }
    if (!pszSeparator || lstrcmpiA(pszSeparator + 1, pszName) != 0)
        return false;
    // The parent of "\QLX.exe" or "C:\QLX.exe" is a root, which keeps its backslash.
    if (pszSeparator == szParent || pszSeparator[-1] == ':')
        ++pszSeparator;
    *pszSeparator = '\0';
    return SameFileObject(szParent, pszDir);
}
