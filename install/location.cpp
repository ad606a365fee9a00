// Where to install when there is no previous installation: a default
// derived from the Windows directory. The dialog proposes a previous
// installation's directory itself, after asking whether to reinstall.
#include "install/location.h"

#include "identity/product_identity.h"
#include "win/ansi_path.h"

namespace {

const UINT kWindowsDirBufferSize = 261;

}  // namespace

CString DefaultInstallDir(LPCSTR lpszWindowsDir, UINT nLength)
{
    // The buffer's content is undefined when the directory could not be read.
    if (nLength == 0 || nLength >= kWindowsDirBufferSize)
        return CString(kFallbackInstallDir);
    const CString windir(lpszWindowsDir, static_cast<int>(nLength));
    CString drive = windir.Left(2);
    drive.MakeUpper();
    CString base = windir;
    if (drive.GetLength() == 2 && drive[0] >= 'A' && drive[0] <= 'Z' && drive[1] == ':')
        base = AnsiJoinPath(drive, kProgramFilesFolder);
    return AnsiJoinPath(base, kDefaultFolder);
}

CString DefaultInstallDir()
{
    char szWindowsDir[kWindowsDirBufferSize];
    const UINT nLength = ::GetWindowsDirectoryA(szWindowsDir, kWindowsDirBufferSize);
    return DefaultInstallDir(szWindowsDir, nLength);
}
