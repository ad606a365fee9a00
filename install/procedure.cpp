// What pressing OK does: the whole installation, in one fixed order, stopping
// at the first failure it reports. Nothing already written is undone.
#include "app/setup_dlg.h"
#include "identity/product_identity.h"
#include "install/install_dir.h"
#include "win/ansi_path.h"
#include "win/com.h"
#include "win/file_id.h"

void CSetupDlg::OnInstall()
{
    if (m_bInstalled) {
        CDialog::OnCancel();
        return;
    }

    CString desktop, programs;
    ReadShellFolders(desktop, programs);

    CString typed;
    m_editInstallDir.GetWindowText(typed);
    const CString dir = InstallDirFromTyped(typed);

    if (!::CreateDirectoryA(dir, nullptr)) {
        if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            // A reinstall goes on into the recorded installation's own
            // directory, however it is typed; any other directory may hold
            // another program's files. m_strInstallDir is still the record.
            const BOOL bAsk = m_bFreshInstall || !SameFileObject(dir, m_strInstallDir);
            if (bAsk && AfxMessageBox("Directory already exixts\r\nContinue?", MB_YESNO) != IDYES)
                return;
        } else {
            AfxMessageBox("Cannot create directory", MB_OK);
            return;
        }
    }

    if (!ExtractPayload(dir))
        return;

    EnterFinishedState();

    {
        // COM for the links and the records; a failed initialization is not
        // examined, and not balanced by an uninitialization either.
        const CComInit com;
        const CString target = AnsiJoinPath(dir, kInstallFiles[0]);
        // Without a folder path the link would land in the root of the current
        // drive; it is left out instead.
        if (!desktop.IsEmpty())
            CreateShortcut(target, desktop + kLinkFileName, kLinkDescription);
        if (!programs.IsEmpty())
            CreateShortcut(target, programs + kLinkFileName, kLinkDescription);
        m_strInstallDir = dir;
        RegisterAppPath();
        RegisterUninstall();
    }

    m_bInstalled = TRUE;
}
