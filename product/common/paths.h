// Paths are plain ANSI texts of at most MAX_PATH bytes with their NUL.
#pragma once

#include <windows.h>

// Writes pszDir, a backslash and pszName to pszOut (nSize bytes). Returns
// false, leaving pszOut empty, when the result does not fit.
bool JoinPath(char* pszOut, size_t nSize, const char* pszDir, const char* pszName);

// The directory of the running program, without a trailing backslash unless
// it is a drive's root ("C:\"); empty on failure.
bool GetModuleDirectory(char* pszOut, size_t nSize);

// Drops one trailing backslash, but not the one of a drive's root ("C:\").
void StripTrailingBackslash(char* pszPath);

// Whether two paths name the same file: letter case and one trailing
// backslash do not count, nor do short (8.3) and long forms of existing paths.
bool SamePath(const char* pszA, const char* pszB);

// The program a command line starts: the text inside its first pair of double
// quotes, or the whole line when it is not quoted. Empty when it does not fit.
void GetCommandProgram(const char* pszCommand, char* pszOut, size_t nSize);
