// The install directory: the text the user typed made into the directory
// to install into, and that directory made, one level only. The setup
// dialog runs the steps in their order and asks what is to be asked.
#pragma once

#include "framework/afxstr.h"

// The directory to install into, from the text the user typed: one trailing
// backslash dropped (a root's stays), and a directory that is not absolute
// made absolute against the current directory, as the file system would
// resolve it now. The records then name a place any later reader finds. An
// empty text stays empty.
CString InstallDirFromTyped(const CString& typed);

// What making the install directory came to.
enum EInstallDir {
    kInstallDirCreated,    // made now
    kInstallDirReinstall,  // there already, and the recorded installation's own: a reinstall goes on into it
    kInstallDirExists,     // there already, and it may hold another program's files: the user is asked
    kInstallDirFailed,     // cannot be made ("Cannot create directory")
};

// Makes dir, its last level only; nothing already there is undone or
// touched. An existing dir is the recorded installation's own only on a
// reinstall (bFreshInstall FALSE) and when it is the object recordedDir
// names, however either is typed.
EInstallDir CreateInstallDir(const CString& dir, BOOL bFreshInstall, const CString& recordedDir);
