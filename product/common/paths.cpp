#include "product/common/paths.h"

#include <string.h>

#include "win/ansi_path.h"

bool JoinPath(char* pszOut, size_t nSize, const char* pszDir, const char* pszName)
{
    size_t nDir = strlen(pszDir);
    size_t nName = strlen(pszName);
    if (nDir + 1 + nName + 1 > nSize) {
        pszOut[0] = '\0';
        return false;
    }
    memcpy(pszOut, pszDir, nDir);
    pszOut[nDir] = '\\';
    memcpy(pszOut + nDir + 1, pszName, nName + 1);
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

void StripTrailingBackslash(char* pszPath)
{
    AnsiStripTrailingBackslash(pszPath);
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

namespace {

// Upper case, forward slashes as backslashes, one trailing backslash dropped.
// A path too long for the buffer has no canonical form.
bool Canonical(char* pszOut, size_t nSize, const char* pszPath)
{
    size_t nLength = strlen(pszPath);
    if (nLength >= nSize)
        return false;
    memcpy(pszOut, pszPath, nLength + 1);
    for (char* p = pszOut; *p; ++p) {
        if (*p == '/')
            *p = '\\';
    }
    StripTrailingBackslash(pszOut);
    ::CharUpperBuffA(pszOut, static_cast<DWORD>(strlen(pszOut)));
    return true;
}

bool SameText(const char* pszA, const char* pszB)
{
    char szA[MAX_PATH];
    char szB[MAX_PATH];
    return Canonical(szA, sizeof szA, pszA) && Canonical(szB, sizeof szB, pszB) && strcmp(szA, szB) == 0;
}

}  // namespace

bool SamePath(const char* pszA, const char* pszB)
{
    if (SameText(pszA, pszB))
        return true;
    char szLongA[MAX_PATH];
    char szLongB[MAX_PATH];
    DWORD nA = ::GetLongPathNameA(pszA, szLongA, sizeof szLongA);
    DWORD nB = ::GetLongPathNameA(pszB, szLongB, sizeof szLongB);
    return nA && nA < sizeof szLongA && nB && nB < sizeof szLongB && SameText(szLongA, szLongB);
}
