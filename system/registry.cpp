// The registry records: the App Paths record, which is also how a later run
// finds an earlier installation, the Uninstall record, and the current
// user's Shell Folders key.
#include "system/registry.h"

#include "identity/product_identity.h"
#include "identity/records.h"
#include "system/link_folder.h"
#include "system/reg_key_chain.h"
#include "win/ansi_path.h"

namespace {

// The buffers of the two lookups: 261 and 260 bytes of data, and a NUL.
const DWORD kPathBufferSize = 261 + 1;
const DWORD kFolderBufferSize = 260 + 1;

// The Shell Folders value pszName as a folder a link may go into, or an
// empty text: a REG_SZ text as it stands, a REG_EXPAND_SZ one expanded, one
// of any other type counts as missing, and so does one the rules keep out.
CString ReadLinkFolder(HKEY hKey, const char* pszName, const CLinkFolderRules& rules)
{
    char szValue[kFolderBufferSize];
    DWORD dwType = REG_NONE;
    if (RegQueryStringOrEmpty(hKey, pszName, szValue, sizeof szValue, &dwType) != ERROR_SUCCESS)
        return CString();
    CString folder;
    if (dwType == REG_SZ)
        folder = szValue;
    else if (dwType == REG_EXPAND_SZ) {
        // The size asked for counts the NUL; a text that does not fit in the
        // value's own bound counts as missing.
        const DWORD nSize
            = ::ExpandEnvironmentStringsA(szValue, folder.GetBuffer(kFolderBufferSize), kFolderBufferSize);
        folder.ReleaseBuffer(nSize > 0 && nSize <= kFolderBufferSize ? -1 : 0);
    }
    return rules.Classify(folder) == kLinkFolderUsable ? folder : CString();
}

}  // namespace

CString FindPreviousInstallation()
{
    CString result;
    CRegKeyChain chain;
    if (!chain.Open(HKEY_LOCAL_MACHINE, kAppPathsChain))
        return result;
    CRegKey key;
    if (key.Open(chain.Last(), g_strMainProgram) != ERROR_SUCCESS)
        return result;
    CString path;
    DWORD dwType = REG_NONE;
    const LONG lResult = RegQueryStringOrEmpty(
        key.m_hKey, kInstallDirValue, path.GetBuffer(kPathBufferSize), kPathBufferSize, &dwType);
    path.ReleaseBuffer();
    if (lResult != ERROR_SUCCESS)
        return result;
    // Only a record as this program writes it names an earlier installation:
    // a REG_SZ text of an absolute path. A relative one would name whatever
    // folder this run's current directory makes of it, and a number or bytes
    // name no folder at all. A REG_EXPAND_SZ value was not written here, and
    // its text unexpanded is not the place it stands for.
    if (dwType == REG_SZ && AnsiIsAbsolutePath(path))
        result = path;
    return result;
}

void ReadShellFolders(const CString& dir, CString& desktop, CString& programs)
{
    desktop = CString();
    programs = CString();
    CRegKeyChain chain;
    if (!chain.Open(HKEY_CURRENT_USER, kShellFoldersChain))
        return;
    const CLinkFolderRules rules(dir);
    desktop = ReadLinkFolder(chain.Last(), kDesktopValue, rules);
    programs = ReadLinkFolder(chain.Last(), kProgramsValue, rules);
}

void RegisterAppPath(const CString& dir)
{
    CRegKeyChain chain;
    if (!chain.Open(HKEY_LOCAL_MACHINE, kAppPathsChain))
        return;
    CRegKey key;
    if (key.Create(chain.Last(), g_strMainProgram) != ERROR_SUCCESS)
        return;
    key.SetString(kProgramPathValue, AnsiJoinPath(dir, g_strMainProgram));
    key.SetString(kInstallDirValue, dir);
}

void RegisterUninstall(const CString& dir)
{
    CRegKeyChain chain;
    if (!chain.Open(HKEY_LOCAL_MACHINE, kUninstallChain))
        return;
    CRegKey key;
    if (key.Create(chain.Last(), kUninstallKeyName) != ERROR_SUCCESS)
        return;
    key.SetString(kDisplayNameValue, kDisplayName);
    key.SetString(kUninstallCommandValue, UninstallCommand(AnsiJoinPath(dir, kUninstallerPath)));
}
