// What pressing OK does on the disk before the files: the install
// directory, one level only. Nothing already there is undone or touched.
#include "install/procedure.h"

#include "install/extract.h"

EInstallDir CreateInstallDir(const CString& dir, BOOL bFreshInstall, const CString& recordedDir, CHeldFolder* pFolder)
{
    if (CheckInstallDirFits(dir) != kInstallOk)
        return kInstallDirRefused;
    const EHeldFolder held = pFolder->Make(dir, LongestInstalledName());
    switch (held) {
    case kHeldMade:
        // The system's own name of it must fit as the typed one did.
        if (CheckInstallDirFits(pFolder->path()) != kInstallOk) {
            pFolder->Release(true);
            return kInstallDirRefused;
        }
        return kInstallDirCreated;
    case kHeldExisting:
        // A reinstall goes on into the recorded installation's own
        // directory, however it is typed; any other directory may hold
        // another program's files.
        if (CheckInstallDirFits(pFolder->path()) != kInstallOk) {
            pFolder->Release(false);
            return kInstallDirRefused;
        }
        return bFreshInstall || recordedDir.IsEmpty() || !pFolder->IsNamedBy(recordedDir) ? kInstallDirExists
                                                                                          : kInstallDirReinstall;
    case kHeldRefused:
        return kInstallDirRefused;
    default:
        return kInstallDirFailed;
    }
}
