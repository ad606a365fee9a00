#pragma once

#include "framework/afxstr.h"

// The directory to install into, from the text the user typed: one trailing
// backslash dropped (a root's stays), and a directory that is not absolute
// made absolute against the current directory, as the file system would
// resolve it now. The records then name a place any later reader finds. An
// empty text stays empty.
CString InstallDirFromTyped(const CString& typed);
