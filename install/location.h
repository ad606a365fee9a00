#pragma once

#include "framework/afxstr.h"

// The default install directory for a Windows directory of nLength
// characters (0 when it could not be read): "\Program Files\Quorlax" on the
// Windows directory's drive, or inside the Windows directory itself when it
// does not start with a drive letter.
CString DefaultInstallDir(LPCSTR lpszWindowsDir, UINT nLength);

// The same for this system's Windows directory, read now.
CString DefaultInstallDir();
