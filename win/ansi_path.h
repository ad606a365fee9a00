// Paths as texts of the ANSI code page, looked at character by character. In
// a double-byte code page (932, 936, 950) the second byte of a character may
// be 0x5C, the value of a backslash: a path's separators can only be found by
// stepping through its characters, never by looking at one byte.
#pragma once

#include <windows.h>

#include <string.h>

#include <type_traits>

// The last character of psz; psz itself when it is empty.
inline const char* AnsiLastChar(const char* psz)
{
    return ::CharPrevA(psz, psz + lstrlenA(psz));
}

inline bool AnsiEndsWithBackslash(const char* psz)
{
    return *psz && *AnsiLastChar(psz) == '\\';
}

// The last backslash character of psz, or nullptr when it has none.
inline const char* AnsiFindLastBackslash(const char* psz)
{
    const char* pLast = nullptr;
    for (const char* p = psz; *p; p = ::CharNextA(p)) {
        if (*p == '\\')
            pLast = p;
    }
    return pLast;
}

inline char* AnsiFindLastBackslash(char* psz)
{
    return const_cast<char*>(AnsiFindLastBackslash(static_cast<const char*>(psz)));
}

// The last separator character of psz, a backslash or a slash as the file
// system takes either, or nullptr when it has none.
inline const char* AnsiFindLastSeparator(const char* psz)
{
    const char* pLast = nullptr;
    for (const char* p = psz; *p; p = ::CharNextA(p)) {
        if (*p == '\\' || *p == '/')
            pLast = p;
    }
    return pLast;
}

inline char* AnsiFindLastSeparator(char* psz)
{
    return const_cast<char*>(AnsiFindLastSeparator(static_cast<const char*>(psz)));
}

// The one rule for joining a directory and a name: one backslash between
// them. None is added when pszDir ends with one (a root, "C:\\"), and a
// leading backslash of pszName is then dropped.
struct CAnsiJoin {
    const char* pszSeparator;  // "\\" or ""
    const char* pszName;       // what follows it
};

inline CAnsiJoin AnsiJoin(const char* pszDir, const char* pszName)
{
    const bool bDirEnds = AnsiEndsWithBackslash(pszDir);
    if (bDirEnds && *pszName == '\\')
        return { "", pszName + 1 };
    if (bDirEnds || *pszName == '\\')
        return { "", pszName };
    return { "\\", pszName };
}

// pszDir and pszName joined into pszOut (nSize bytes). Returns false,
// leaving pszOut empty, when the result does not fit.
inline bool AnsiJoinPath(char* pszOut, size_t nSize, const char* pszDir, const char* pszName)
{
    const CAnsiJoin join = AnsiJoin(pszDir, pszName);
    const size_t nDir = static_cast<size_t>(lstrlenA(pszDir));
    const size_t nSeparator = static_cast<size_t>(lstrlenA(join.pszSeparator));
    const size_t nName = static_cast<size_t>(lstrlenA(join.pszName));
    if (nDir + nSeparator + nName + 1 > nSize) {
        if (nSize)
            pszOut[0] = '\0';
        return false;
    }
    memcpy(pszOut, pszDir, nDir);
    memcpy(pszOut + nDir, join.pszSeparator, nSeparator);
    memcpy(pszOut + nDir + nSeparator, join.pszName, nName + 1);
    return true;
}

// The same rule for a string type that adds a C string on its right and
// gives its characters as a C string (CString, std::string).
inline const char* AnsiChars(const char* psz)
{
    return psz;
}

template <class Text> auto AnsiChars(const Text& text) -> decltype(text.c_str())
{
    return text.c_str();
}

template <class Text> Text AnsiJoinPath(const Text& dir, const char* pszName)
{
    static_assert(!std::is_array<Text>::value && !std::is_pointer<Text>::value, "a C string has no + to join with");
    const CAnsiJoin join = AnsiJoin(AnsiChars(dir), pszName);
    return dir + join.pszSeparator + join.pszName;
}

// The one rule for splitting a path into its folder and its name, at its
// last separator (a backslash or a slash, as the file system takes either):
// "C:\Dir\QLX.lnk" is the entry "QLX.lnk" of "C:\Dir". A root keeps its
// separator, so that the folder still names it: "C:\" for "C:\QLX.lnk",
// "\" for "\QLX.lnk". A path without a separator has no folder part
// (nFolder 0) and is all name.
struct CAnsiSplit {
    int nFolder;          // the folder part's length: psz's first nFolder bytes
    const char* pszName;  // the name, in psz
};

inline CAnsiSplit AnsiSplitPath(const char* psz)
{
    const char* pSeparator = AnsiFindLastSeparator(psz);
    if (!pSeparator)
        return { 0, psz };
    const bool bRoot = pSeparator == psz || *::CharPrevA(psz, pSeparator) == ':';
    return { static_cast<int>(pSeparator - psz) + (bRoot ? 1 : 0), pSeparator + 1 };
}

// The folder part of psz into pszOut (nSize bytes). Returns false, leaving
// pszOut empty, when psz has no folder part or it does not fit.
inline bool AnsiGetFolderPart(char* pszOut, size_t nSize, const char* psz)
{
    const CAnsiSplit split = AnsiSplitPath(psz);
    const size_t nFolder = static_cast<size_t>(split.nFolder);
    if (nFolder == 0 || nFolder + 1 > nSize) {
        if (nSize)
            pszOut[0] = '\0';
        return false;
    }
    memmove(pszOut, psz, nFolder);
    pszOut[nFolder] = '\0';
    return true;
}

// Whether the trailing backslash of psz is a root's: a drive's ("C:\") or
// the current drive's ("\"). Without it the text would name something else:
// "C:" is the current directory of drive C, "" nothing at all.
inline bool AnsiEndsWithRootBackslash(const char* psz)
{
    if (!AnsiEndsWithBackslash(psz))
        return false;
    const char* pLast = AnsiLastChar(psz);
    return pLast == psz || *::CharPrevA(psz, pLast) == ':';
}

// The length of psz without one trailing backslash character, which a root
// keeps.
inline int AnsiLengthWithoutTrailingBackslash(const char* psz)
{
    const int nLength = lstrlenA(psz);
    if (!AnsiEndsWithBackslash(psz) || AnsiEndsWithRootBackslash(psz))
        return nLength;
    return nLength - 1;
}

inline void AnsiStripTrailingBackslash(char* psz)
{
    psz[AnsiLengthWithoutTrailingBackslash(psz)] = '\0';
}

// Whether psz names the same place from any current directory: a drive and
// its root ("C:\..."), or a UNC or device path ("\\..."). Either separator
// counts, as it does for the file system.
inline bool AnsiIsAbsolutePath(const char* psz)
{
    const auto separator = [](char ch) { return ch == '\\' || ch == '/'; };
    // An ASCII letter is a character of its own in every code page, and so
    // are the colon and the separator after it.
    const char ch = psz[0];
    if (((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) && psz[1] == ':')
        return separator(psz[2]);
    return separator(psz[0]) && separator(psz[1]);
}
