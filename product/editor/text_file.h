// Text files as the editor reads and writes them: bytes of the ANSI code
// page, lines ending in CR LF in the edit control whatever the file used.
#pragma once

#include <windows.h>

#include "win/memory.h"

// Larger files are not what this editor is for, and the edit control
// becomes slow long before.
const DWORD kMaxTextFileSize = 16 * 1024 * 1024;

// Writes nIn bytes of text to pOut, which has room for 2 * nIn bytes, with
// every line end made CR LF: a CR LF pair stays one line end, a lone CR and
// a lone LF each become one. Returns the number of bytes written.
DWORD ToCrLfLineEnds(const char* pIn, DWORD nIn, char* pOut);

enum EReadResult { kReadOk, kReadFailed, kReadTooLarge, kReadNotText };

// Reads a text file into pText, NUL-terminated, its line ends made CR LF.
// A file holding a NUL byte is not text. On kReadFailed the last error says
// why.
EReadResult ReadTextFile(const char* pszPath, CGlobalMemory* pText);

// Replaces the file at pszPath by nLength bytes of pData, or leaves it as it
// was: the data goes to a new file in the same folder, reaches the disk, and
// then takes the old file's place. False with the last error set when
// anything failed; no new file is then left behind.
bool WriteWholeFile(const char* pszPath, const char* pData, DWORD nLength);
