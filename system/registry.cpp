// The registry records: the App Paths record, which is also how a later run
// finds an earlier installation, the Uninstall record, and the current
// user's Shell Folders key.
#include "app/product_identity.h"
#include "app/setup_dlg.h"
#include "install/install_dir.h"
#include "system/reg_key_chain.h"

namespace {

const LPCSTR kAppPathsChain[] = { "SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "App Paths" };
const LPCSTR kUninstallChain[] = { "SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Uninstall" };
// The Shell Folders key, spelt here with a lower-case f; registry names
// compare without regard to case, so it is the key Windows keeps.
const LPCSTR kShellFoldersChain[]
    = { "Software", "Microsoft", "Windows", "CurrentVersion", "Explorer", "Shell folders" };

const DWORD kPathBufferSize = 261;
const DWORD kFolderBufferSize = 260;

}  // namespace

CString CSetupDlg::FindPreviousInstallation()
{
    CString result;
    CRegKeyChain chain;
    if (!chain.Open(HKEY_LOCAL_MACHINE, kAppPathsChain))
        return result;
    CRegKey key;
    if (key.Open(chain.Last(), g_strMainProgram) != ERROR_SUCCESS)
        return result;
    RegQueryString(key.m_hKey, "Path", kPathBufferSize, result);
    return result;
}

void CSetupDlg::ReadShellFolders(CString& desktop, CString& programs)
{
    CRegKeyChain chain;
    if (!chain.Open(HKEY_CURRENT_USER, kShellFoldersChain))
        return;
    RegQueryString(chain.Last(), "Desktop", kFolderBufferSize, desktop);
    RegQueryString(chain.Last(), "Programs", kFolderBufferSize, programs);
}

void CSetupDlg::RegisterAppPath()
{
    CRegKeyChain chain;
    if (!chain.Open(HKEY_LOCAL_MACHINE, kAppPathsChain))
        return;
    CRegKey key;
    if (key.Create(chain.Last(), g_strMainProgram) != ERROR_SUCCESS)
        return;
    key.SetString(nullptr, JoinInstallPath(m_strInstallDir, g_strMainProgram));
    key.SetString("Path", m_strInstallDir);
}

void CSetupDlg::RegisterUninstall()
{
    CRegKeyChain chain;
    if (!chain.Open(HKEY_LOCAL_MACHINE, kUninstallChain))
        return;
    CRegKey key;
    if (key.Create(chain.Last(), kUninstallKeyName) != ERROR_SUCCESS)
        return;
    key.SetString("DisplayName", kDisplayName);
    // Quoted, so that a path with blanks cannot be taken for a shorter
    // program followed by arguments.
    key.SetString("UninstallString", "\"" + JoinInstallPath(m_strInstallDir, kUninstallerPath) + "\"");
}
