#include "install/install_dir.h"

#include "win/ansi_path.h"
#include "win/file_id.h"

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
