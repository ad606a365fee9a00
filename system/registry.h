// The registry records the setup program reads and writes, each taking what
// it needs and touching nothing else: the lookup of a previous
// installation, the current user's Desktop and Programs folders, and the
// App Paths and Uninstall records of an installation in dir. No failure is
// reported: a lookup that cannot read gives nothing, a writer that cannot
// open or create its key writes nothing.
#pragma once

#include "framework/afxstr.h"

// The "Path" value of the App Paths record; empty when there is none, or
// when it is not a REG_SZ text of an absolute path.
CString FindPreviousInstallation();

// The Shell Folders values "Desktop" and "Programs", each the folder a link
// may go into (a REG_SZ text, or a REG_EXPAND_SZ one expanded, that
// CLinkFolderRules takes with dir as the install directory), or an empty
// text when it cannot be read or is kept out.
void ReadShellFolders(const CString& dir, CString& desktop, CString& programs);

// The App Paths record of the main program installed in dir, and the
// Uninstall record of the product installed there.
void RegisterAppPath(const CString& dir);
void RegisterUninstall(const CString& dir);
