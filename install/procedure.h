// The install procedure's own work on the disk before the files: the
// install directory. The setup dialog runs the procedure's steps in their
// order and asks what is to be asked.
#pragma once

#include "framework/afxstr.h"
#include "win/held_folder.h"

// What making the install directory came to.
enum EInstallDir {
    kInstallDirCreated,    // made now
    kInstallDirReinstall,  // there already, and the recorded installation's own: a reinstall goes on into it
    kInstallDirExists,     // there already, and it may hold another program's files: the user is asked
    kInstallDirFailed,     // cannot be made ("Cannot create directory")
    kInstallDirRefused,    // a path the installation cannot use ("Invalid Path"): nothing is made
};

// Makes dir, its last level only, and holds it in *pFolder for the rest of
// the installation: the object made (or found) is the one held, and every
// entry is made through it. The folder's path() is dir as the system made it
// (trailing spaces and dots dropped), the path the records name. A dir whose
// files would not fit MAX_PATH, whose entries' final paths the system cannot
// give, or that names a folder no ordinary path reaches ("\\?\C:\QLX.") is
// refused before anything is made. An existing dir is the recorded
// installation's own only on a reinstall (bFreshInstall FALSE) and when
// recordedDir names the held folder, however either is typed.
EInstallDir CreateInstallDir(const CString& dir, BOOL bFreshInstall, const CString& recordedDir, CHeldFolder* pFolder);
