// The registry records the setup program reads and writes, each taking what
// it needs and touching nothing else: the lookup of a previous
// installation, the current user's Desktop and Programs folders, and the
// App Paths and Uninstall records of an installation in dir. No failure is
// reported: a lookup that cannot read gives nothing, a writer that cannot
// open or create its key writes nothing.
#pragma once

#include "framework/afxstr.h"

// The "Path" value of the App Paths record; empty when there is none.
CString ReadPreviousInstallDir();

// The Shell Folders values "Desktop" and "Programs"; each output is left as
// it was when its value cannot be read.
void ReadShellFolderPaths(CString& desktop, CString& programs);

// The App Paths record of the main program installed in dir, and the
// Uninstall record of the product installed there.
void WriteAppPathRecord(const CString& dir);
void WriteUninstallRecord(const CString& dir);
