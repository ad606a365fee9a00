/*
 * Holds the product's names, folders and registry texts, and builds the list of installed files,
 * which must be filled before it is indexed. The static checks stop the build when its limits and
 * the payload format's drift apart.
 */
#include "app/product_identity.h"

#include "payload_format.h"

// The payload tool refuses what this program could not install.
static_assert(kExpandBufferSize == kPayloadMaxExpandedSize, "expansion buffer and payload limit differ");
static_assert(kInstallFileCount == kPayloadMaxMembers, "installed names and payload members differ");

CString g_strMainProgram("QLX.exe");

CStringArray kInstallFiles;

void FillInstallFiles()
{
    static const char* const kNames[kInstallFileCount] = { "QLX.exe", "QLX.hlp", "Uninstall.exe", "QLX.cnt" };
    // Emptied first, because a repeated call would otherwise append the four names again.
    kInstallFiles.RemoveAll();
    for (const char* name : kNames)
        kInstallFiles.Add(name);
}

const char kStagingFileName[] = "qlx.tmp";
const char kProgramFilesFolder[] = "\\Program Files";
const char kDefaultFolder[] = "\\Quorlax";
const char kFallbackInstallDir[] = "C:\\Program Files\\Quorlax";
const char kLinkFileName[] = "\\QLX.lnk";
const char kLinkDescription[] = "Quorlax";
const char kUninstallKeyName[] = "Quorlax Text v1.0";
const char kDisplayName[] = "Quorlax for Text";
const char kUninstallerPath[] = "\\Uninstall.exe";
