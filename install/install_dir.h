#pragma once

#include "framework/afxstr.h"

// The directory to install into, from the text the user typed: one trailing
// backslash dropped (a root's stays), and a directory that is not absolute
// made absolute against the current directory, as the file system would
// resolve it now. The records then name a place any later reader finds. An
// empty text stays empty.
CString InstallDirFromTyped(const CString& typed);

// dir and name joined by one backslash: none is added when dir already ends
// with one (a root, "C:\"), and a leading backslash of name is then dropped.
CString JoinInstallPath(const CString& dir, LPCSTR name);
