// Paths are plain ANSI texts of at most MAX_PATH bytes with their NUL.
#pragma once

#include <windows.h>

// The directory of the running program, without a trailing backslash unless
// it is a drive's root ("C:\"); empty on failure.
bool GetModuleDirectory(char* pszOut, size_t nSize);

// Whether pszPath names the entry pszName (any letter case) of the existing
// directory pszDir. The directories are compared by what the file system
// says they are, so the entry itself need not exist and the two may be
// spelt in any way that leads to the same folder.
bool IsEntryOf(const char* pszPath, const char* pszDir, const char* pszName);
