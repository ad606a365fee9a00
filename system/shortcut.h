#pragma once

#include <windows.h>

#include "framework/afxstr.h"

// Saves a shell link at linkPath that starts target, with description, as
// the link folder's own plain file: a link planted at linkPath is replaced
// as the entry it is, never written through, and a folder there stays.
// Returns the result of the write, or of the first call that failed; a link
// not written whole is not left. The caller has initialized COM on this
// thread; the link's folder must exist.
HRESULT CreateShortcut(CString target, CString linkPath, CString description);
