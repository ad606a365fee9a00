#include "install/install_dir.h"

#include "install/extract.h"
#include "win/ansi_path.h"

CString InstallDirFromTyped(const CString& typed)
{
    const CString dir = typed.Left(AnsiLengthWithoutTrailingBackslash(typed));
    if (dir.IsEmpty() || AnsiIsAbsolutePath(dir))
        return dir;
    // The size asked for includes the NUL; the current directory may change
    // between the two calls, so a second shortfall keeps the text as typed.
    const DWORD nSize = ::GetFullPathNameA(dir, 0, nullptr, nullptr);
    if (nSize == 0)
        return dir;
    CString full;
    const DWORD nLength = ::GetFullPathNameA(dir, nSize, full.GetBuffer(static_cast<int>(nSize)), nullptr);
    if (nLength == 0 || nLength >= nSize)
        return dir;
    full.ReleaseBuffer(static_cast<int>(nLength));
    return full;
}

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
