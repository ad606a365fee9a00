// The product's files as this build made them, by which Uninstall.exe knows
// a file of the product's name for the product's own. The build writes the
// table (kBuiltFiles in product_digests.h, by built_files.cmake) from the
// files it packed. Uninstall.exe is not in it: a program cannot carry its own
// digest, so it is compared with the running program's file instead.
#pragma once

#include <windows.h>

enum { kSha256Size = 32 };

struct CBuiltFile {
    const char* pszName;
    DWORD nSize;
    BYTE digest[kSha256Size];
};
