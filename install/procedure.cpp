// What pressing OK does on the disk before the files: the install
// directory, one level only. Nothing already there is undone or touched.
#include "install/procedure.h"

#include "win/file_id.h"

EInstallDir CreateInstallDir(const CString& dir, BOOL bFreshInstall, const CString& recordedDir)
{
    if (!::CreateDirectoryA(dir, nullptr)) {
        if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            // A reinstall goes on into the recorded installation's own
            // directory, however it is typed; any other directory may hold
            // another program's files.
            const BOOL bAsk = bFreshInstall || !SameFileObject(dir, recordedDir);
            return bAsk ? kInstallDirExists : kInstallDirReinstall;
        } else {
            return kInstallDirFailed;
        }
    }
    return kInstallDirCreated;
}
