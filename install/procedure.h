// The install procedure's own work on the disk before the files: the
// install directory. The setup dialog runs the procedure's steps in their
// order and asks what is to be asked.
#pragma once

#include "framework/afxstr.h"

// What making the install directory came to.
enum EInstallDir {
    kInstallDirCreated,    // made now
    kInstallDirReinstall,  // there already, and the recorded installation's own: a reinstall goes on into it
    kInstallDirExists,     // there already, and it may hold another program's files: the user is asked
    kInstallDirFailed,     // cannot be made ("Cannot create directory")
};

// Makes dir, its last level only. An existing dir is the recorded
// installation's own only on a reinstall (bFreshInstall FALSE) and when it
// is the object recordedDir names, however either is typed.
EInstallDir CreateInstallDir(const CString& dir, BOOL bFreshInstall, const CString& recordedDir);
