// The setup program's names in the forms its engine and its dialog use
// them in, made from the tree's names (product_names.h, records.h), and the
// numbers that bound its work. Every other name the setup program puts on
// disk or into the registry is the tree's own, taken as it is. A name here
// differs from the one it is made from for a reason of its own:
//   g_strMainProgram   kMainProgram as a CString, built at start-up: the
//                      records name the main program by it
//   kInstallFiles      kInstalledFiles as a CStringArray, filled at the
//                      start of each install pass; entry i names member i
//   kDefaultFolder     kProductFolder, after a backslash
//   kLinkFileName      kLinkName, after a backslash
//   kUninstallerPath   kUninstaller, after a backslash
//                      the three as the setup program appends them to a
//                      folder, with their separator; the join rule
//                      (win/ansi_path.h) drops it after a folder that ends
//                      with one, so that a root gets no second one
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

extern const char kDefaultFolder[];
extern const char kLinkFileName[];
extern const char kUninstallerPath[];
// The default directory when the Windows directory cannot be read.
extern const char kFallbackInstallDir[];
