// Paths as texts of the ANSI code page, looked at character by character. In
// a double-byte code page (932, 936, 950) the second byte of a character may
// be 0x5C, the value of a backslash: a path's separators can only be found by
// stepping through its characters, never by looking at one byte.
#pragma once

#include <windows.h>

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
