// The product's names on disk and in the registry, each written once here;
// the records built from them are in records.h. The setup program, the
// editor, the uninstaller, the payload tool and the tests take them from
// this header, and the build reads its file names from
// it, so it needs nothing but the language: no Windows header, no framework,
// and each name a plain literal on a #define line of its own.
#pragma once

#define QLX_MAIN_PROGRAM "QLX.exe"
#define QLX_HELP_FILE "QLX.hlp"
#define QLX_UNINSTALLER "Uninstall.exe"
#define QLX_CONTENTS_FILE "QLX.cnt"
#define QLX_STAGING_FILE_NAME "qlx.tmp"
#define QLX_DISPLAY_NAME "Quorlax for Text"
#define QLX_LINK_DESCRIPTION "Quorlax"
#define QLX_UNINSTALL_KEY_NAME "Quorlax Text v1.0"
// The folder a default installation goes into, under Program Files.
#define QLX_PRODUCT_FOLDER "Quorlax"
// Program Files, after the drive of the Windows directory.
#define QLX_PROGRAM_FILES_FOLDER "\\Program Files"
// How Uninstall.exe's working copies of itself in the temporary folder begin.
#define QLX_UNINSTALL_COPY_PREFIX "qlx-uninstall-"

// The product's name as the user sees it: the Uninstall entry's display
// name, and the title of the product's windows and messages.
const char kDisplayName[] = QLX_DISPLAY_NAME;
const char kMainProgram[] = QLX_MAIN_PROGRAM;
const char kHelpFile[] = QLX_HELP_FILE;
const char kUninstaller[] = QLX_UNINSTALLER;
const char kContentsFile[] = QLX_CONTENTS_FILE;
// Written beside the installed files while a member is expanded.
const char kStagingFileName[] = QLX_STAGING_FILE_NAME;
const char kProductFolder[] = QLX_PRODUCT_FOLDER;
const char kProgramFilesFolder[] = QLX_PROGRAM_FILES_FOLDER;
const char kLinkDescription[] = QLX_LINK_DESCRIPTION;
const char kUninstallKeyName[] = QLX_UNINSTALL_KEY_NAME;
const char kUninstallCopyPrefix[] = QLX_UNINSTALL_COPY_PREFIX;

// In payload order: member i is installed under entry i. The build reads
// this line for the order in which it packs the payload.
const char* const kInstalledFiles[] = { kMainProgram, kHelpFile, kUninstaller, kContentsFile };
const int kInstalledFileCount = sizeof kInstalledFiles / sizeof *kInstalledFiles;
