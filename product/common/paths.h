// Paths are plain ANSI texts of at most MAX_PATH bytes with their NUL.
#pragma once

#include <windows.h>

// Writes pszDir, a backslash (unless pszDir ends with one, as a root does)
// and pszName to pszOut (nSize bytes). Returns false, leaving pszOut empty,
// when the result does not fit.
bool JoinPath(char* pszOut, size_t nSize, const char* pszDir, const char* pszName);

// The directory of the running program, without a trailing backslash unless
// it is a drive's root ("C:\"); empty on failure.
bool GetModuleDirectory(char* pszOut, size_t nSize);

// Whether pszPath names the entry pszName (any letter case) of the existing
// directory pszDir. The directories are compared by what the file system
// says they are, so the entry itself need not exist and the two may be
// spelt in any way that leads to the same folder.
bool IsEntryOf(const char* pszPath, const char* pszDir, const char* pszName);

// The program a command line starts: the text inside its first pair of double
// quotes, or the whole line when it is not quoted. Empty when it does not fit.
void GetCommandProgram(const char* pszCommand, char* pszOut, size_t nSize);
