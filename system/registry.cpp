// The registry records: the App Paths record, which is also how a later run
// finds an earlier installation, the Uninstall record, and the current
// user's Shell Folders key.
#include "system/registry.h"

#include "identity/product_identity.h"
#include "identity/records.h"
#include "system/reg_key_chain.h"
#include "win/ansi_path.h"

namespace {

const DWORD kPathBufferSize = 261;
const DWORD kFolderBufferSize = 260;

}  // namespace

CString ReadPreviousInstallDir()
{
    CString result;
    CRegKeyChain chain;
    if (!chain.Open(HKEY_LOCAL_MACHINE, kAppPathsChain))
        return result;
    CRegKey key;
    // Opened, not created, so that looking for an installation never adds a key.
    if (key.Open(chain.Last(), g_strMainProgram) != ERROR_SUCCESS)
        return result;
    // The status can be ignored: a failed read leaves result empty, which is the answer for no
    // installation.
    RegQueryString(key.m_hKey, kInstallDirValue, kPathBufferSize, result);
    return result;
}

void ReadShellFolderPaths(CString& desktop, CString& programs)
{
    CRegKeyChain chain;
    if (!chain.Open(HKEY_CURRENT_USER, kShellFoldersChain))
        return;
    // The two reads are independent, so a missing first value does not prevent the second from
    // being read.
    RegQueryString(chain.Last(), kDesktopValue, kFolderBufferSize, desktop);
    RegQueryString(chain.Last(), kProgramsValue, kFolderBufferSize, programs);
}

void WriteAppPathRecord(const CString& dir)
{
    CRegKeyChain chain;
    if (!chain.Open(HKEY_LOCAL_MACHINE, kAppPathsChain))
        return;
    CRegKey key;
    // Only this last key is created; the chain above it must already exist. An existing key is
    // reused and its values overwritten.
    if (key.Create(chain.Last(), g_strMainProgram) != ERROR_SUCCESS)
        return;
    key.SetString(kProgramPathValue, AnsiJoinPath(dir, g_strMainProgram));
    // ReadPreviousInstallDir looks up this same value under the same key, so change both together.
    key.SetString(kInstallDirValue, dir);
}

void WriteUninstallRecord(const CString& dir)
{
    CRegKeyChain chain;
    if (!chain.Open(HKEY_LOCAL_MACHINE, kUninstallChain))
        return;
    CRegKey key;
    if (key.Create(chain.Last(), kUninstallKeyName) != ERROR_SUCCESS)
        return;
    key.SetString(kDisplayNameValue, kDisplayName);
    // The uninstaller's path is built under dir first, then turned into the command that is
    // stored.
    key.SetString(kUninstallCommandValue, UninstallCommand(AnsiJoinPath(dir, kUninstallerPath)));
}
