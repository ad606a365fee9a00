/*
 * Builds the product's names and paths from compile-time constants, and holds a list of installed
 * names that stays empty until FillInstallFiles runs.
 */
#include "identity/product_identity.h"

#include "identity/records.h"
#include "payload_format.h"

// The payload tool refuses what this program could not install.
static_assert(kExpandBufferSize == kPayloadMaxExpandedSize, "expansion buffer and payload limit differ");
static_assert(kInstalledFileCount == kPayloadMaxMembers, "installed names and payload members differ");

CString g_strMainProgram(QLX_MAIN_PROGRAM);

CStringArray kInstallFiles;

void FillInstallFiles()
{
    // Emptied first so that a second call doesn't list the names twice.
    kInstallFiles.RemoveAll();
    for (const char* name : kInstalledFiles)
        kInstallFiles.Add(name);
}

// The leading backslash lets this be appended to a folder path that has none at its end.
const char kDefaultFolder[] = "\\" QLX_PRODUCT_FOLDER;
const char kLinkFileName[] = "\\" QLX_LINK_NAME;
const char kUninstallerPath[] = "\\" QLX_UNINSTALLER;
const char kFallbackInstallDir[] = "C:" QLX_PROGRAM_FILES_FOLDER "\\" QLX_PRODUCT_FOLDER;
