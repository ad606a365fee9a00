// The staging file's expansion by the system's LZ32, the one unit that
// setup.exe and the bench's limit both link: no framework, no C++ library.
#pragma once

#include <windows.h>

#include "install/install_result.h"
#include "win/held_folder.h"

// Whether LZ32's functions are there: taken from the system folder's
// lz32.dll the first time and kept for the process. False, with nothing
// kept, when the DLL cannot be loaded or lacks one of them.
bool LoadLzExpansion();

// Expands the held folder dir's staging file, which holds the member pBody (nLength bytes)
// behind its first write, into pBuffer (kPayloadMaxExpandedSize bytes);
// *pnExpanded receives the number of bytes. Only a member our payloads carry
// that expands to exactly its header's length, more than nothing, is
// accepted; one that would fill the buffer with more to give does not fit.
// The staging file is opened as dir's plain entry or not at all
// (kInstallEntryRefused); it stays as it is whatever the result.
EInstallResult ExpandStaging(const CHeldFolder& dir, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, INT* pnExpanded);
