#pragma once

#include <windows.h>

#include "framework/afxstr.h"

// Saves a shell link at linkPath that starts target, with description, and
// returns the result of the save, or of the first call that failed. The
// caller has initialized COM on this thread; the link's folder must exist.
HRESULT CreateShortcutFile(CString target, CString linkPath, CString description);
