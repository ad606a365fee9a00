// setup.exe's OK click in plain Win32, shared by the limit (bare.exe, in its
// dialog) and the physical row (physical.exe, in one running process): the
// same steps through the same calls as setup.exe's engine makes them, with
// nothing of the class library and no C++ library. It asks nothing and shows
// no message; a step that fails returns false and leaves what it wrote.
#pragma once

#include <windows.h>

#include "win/held_folder.h"

// The size of every text buffer; wsprintfA writes at most this many
// characters.
const int kClickTextSize = 1024;

// An earlier installation's directory from its App Paths record, as
// setup.exe takes it: a REG_SZ text of an absolute path; empty when there
// is none.
void ReadPreviousInstallDir(char* pszDir);

// The Desktop and Programs folders from the Shell Folders key, opened one
// name at a time as setup.exe opens it, each a folder a link may go into
// by setup.exe's own rules (system/link_folder.h) with pszDir as the install
// directory; a value that cannot be read or is kept out leaves its text
// empty.
void ReadShellFolders(const char* pszDir, char* pszDesktop, char* pszPrograms);

// The typed directory in place: one trailing backslash dropped, and a
// relative path made full, as setup.exe takes the edit control's text.
void InstallDirFromTyped(char* pszDir);

// Makes pszDir, one level, and holds it in *pFolder as setup.exe holds it
// from its making to the last record; a directory that exists already is
// taken and held. False, with nothing held, when it can be neither.
bool CreateInstallDir(const char* pszDir, CHeldFolder* pFolder);

// folder's staging file written as the pass writes it: emptied or made
// new, then the first write and the member's body.
bool StageMember(const CHeldFolder& folder, const BYTE* pBody, DWORD nLength);

// The extraction pass over the payload (nPayload bytes at pPayload) into
// the held folder: each member through the staging file and the shared
// expansion unit into its file, which gets the fixed time; then the
// staging file deleted as the entry it is and looked at again.
bool ExtractPayload(const CHeldFolder& folder, const void* pPayload, DWORD nPayload);

// The two links (a folder that is empty gets none) and the two records,
// with COM initialized around them as setup.exe initializes it.
void WriteLinksAndRecords(const char* pszDir, const char* pszDesktop, const char* pszPrograms);
