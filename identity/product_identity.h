// Every name the setup program puts on disk or into the registry, and the
// numbers that bound its work: the one bridge from the tree's identity
// (identity/product_names.h, identity/records.h) to the setup program's own
// names. Where the two differ, the setup program's name is made from:
//   g_strMainProgram   kMainProgram
//   kInstallFiles      kInstalledFiles
//   kLinkFileName      kLinkName, after a backslash
//   kUninstallerPath   kUninstaller, after a backslash
//   kDefaultFolder     kProductFolder, after a backslash
//   kUninstallKeyName  QLX_UNINSTALL_KEY_NAME
// Everywhere else one thing has one name, the identity's.
#pragma once

#include "framework/afxstr.h"
#include "identity/product_names.h"

extern CString g_strMainProgram;

// Installed file names; entry i is made from payload member i. Filled at
// the start of each install pass by FillInstallFiles.
extern CStringArray kInstallFiles;
void FillInstallFiles();

const unsigned kExpandBufferSize = 700000;

// 25 June 1998, 12:00:00 local time.
const int kFixedFileYear = 1998;
const int kFixedFileMonth = 6;
const int kFixedFileDay = 25;
const int kFixedFileHour = 12;

extern const char kProgramFilesFolder[];
extern const char kDefaultFolder[];
// Used when the Windows directory cannot be read.
extern const char kFallbackInstallDir[];
extern const char kLinkFileName[];
extern const char kLinkDescription[];
extern const char kUninstallKeyName[];
extern const char kUninstallerPath[];
