// Where to install: the directory of a previous installation, after the
// user agreed to reinstall, or a default derived from the Windows directory.
#include "install/location.h"

#include "app/setup_dlg.h"
#include "identity/product_identity.h"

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
        base = drive + kProgramFilesFolder;
    return base + kDefaultFolder;
}

void CSetupDlg::ProposeInstallDir()
{
    m_strInstallDir = FindPreviousInstallation();
    if (!m_strInstallDir.IsEmpty()) {
        m_bFreshInstall = FALSE;
        if (AfxMessageBox("A previous Installation Found\r\nReinstall?", MB_YESNO) != IDYES)
            EndDialog(IDCANCEL);
        return;
    }
    char szWindowsDir[kWindowsDirBufferSize];
    const UINT nLength = ::GetWindowsDirectoryA(szWindowsDir, kWindowsDirBufferSize);
    m_bFreshInstall = TRUE;
    m_strInstallDir = DefaultInstallDir(szWindowsDir, nLength);
}
