// What setup.exe writes for the uninstaller and the system to read: the
// registry records, the uninstall command and the links, in one shape
// shared by the writer and every reader.
//
//   HKEY_LOCAL_MACHINE  SOFTWARE\Microsoft\Windows\CurrentVersion
//     App Paths\QLX.exe           (default)        C:\dir\QLX.exe
//                                 Path             C:\dir
//     Uninstall\Quorlax Text v1.0 DisplayName      Quorlax for Text
//                                 UninstallString  "C:\dir\Uninstall.exe"
//   HKEY_CURRENT_USER   Software\Microsoft\Windows\CurrentVersion\Explorer
//     Shell Folders               Desktop, Programs: the folders that get
//                                 a link QLX.lnk each
//
// Like the names it is built from, it needs nothing but the language.
#pragma once

#include <string.h>

#include "identity/product_names.h"

// Each key name once; the paths below and the chains the setup program
// opens one name at a time are built from them.
#define QLX_KEY_MACHINE_SOFTWARE "SOFTWARE"
#define QLX_KEY_USER_SOFTWARE "Software"
#define QLX_KEY_MICROSOFT "Microsoft"
#define QLX_KEY_WINDOWS "Windows"
#define QLX_KEY_CURRENT_VERSION "CurrentVersion"
#define QLX_KEY_APP_PATHS "App Paths"
#define QLX_KEY_UNINSTALL "Uninstall"
#define QLX_KEY_EXPLORER "Explorer"
#define QLX_KEY_SHELL_FOLDERS "Shell Folders"
// The setup program has always opened the key with a lower-case f. Registry
// names compare without regard to case, so it is the same key; what it
// opens stays as it was, byte for byte.
#define QLX_KEY_SHELL_FOLDERS_AS_SETUP_OPENS "Shell folders"

#define QLX_CURRENT_VERSION_KEY \
    QLX_KEY_MACHINE_SOFTWARE "\\" QLX_KEY_MICROSOFT "\\" QLX_KEY_WINDOWS "\\" QLX_KEY_CURRENT_VERSION
#define QLX_USER_EXPLORER_KEY \
    QLX_KEY_USER_SOFTWARE "\\" QLX_KEY_MICROSOFT "\\" QLX_KEY_WINDOWS "\\" QLX_KEY_CURRENT_VERSION "\\" QLX_KEY_EXPLORER

// Under HKEY_LOCAL_MACHINE: the parents of the two records, and the records.
const char kAppPathsParentKey[] = QLX_CURRENT_VERSION_KEY "\\" QLX_KEY_APP_PATHS;
const char kUninstallParentKey[] = QLX_CURRENT_VERSION_KEY "\\" QLX_KEY_UNINSTALL;
const char kAppPathsKey[] = QLX_CURRENT_VERSION_KEY "\\" QLX_KEY_APP_PATHS "\\" QLX_MAIN_PROGRAM;
const char kUninstallKey[] = QLX_CURRENT_VERSION_KEY "\\" QLX_KEY_UNINSTALL "\\" QLX_UNINSTALL_KEY_NAME;
// Under HKEY_CURRENT_USER: where the Desktop and Programs folders are named.
// The uninstaller also reads the User Shell Folders key, which setup.exe
// never opens, to tell a system folder.
const char kShellFoldersKey[] = QLX_USER_EXPLORER_KEY "\\" QLX_KEY_SHELL_FOLDERS;
const char kUserShellFoldersKey[] = QLX_USER_EXPLORER_KEY "\\User " QLX_KEY_SHELL_FOLDERS;

// The setup program's chains, to the parent of each record.
#define QLX_CURRENT_VERSION_CHAIN QLX_KEY_MACHINE_SOFTWARE, QLX_KEY_MICROSOFT, QLX_KEY_WINDOWS, QLX_KEY_CURRENT_VERSION
const char* const kAppPathsChain[] = { QLX_CURRENT_VERSION_CHAIN, QLX_KEY_APP_PATHS };
const char* const kUninstallChain[] = { QLX_CURRENT_VERSION_CHAIN, QLX_KEY_UNINSTALL };
const char* const kShellFoldersChain[] = { QLX_KEY_USER_SOFTWARE, QLX_KEY_MICROSOFT, QLX_KEY_WINDOWS,
    QLX_KEY_CURRENT_VERSION, QLX_KEY_EXPLORER, QLX_KEY_SHELL_FOLDERS_AS_SETUP_OPENS };

// The App Paths record: the main program's full path as its default value,
// and the install directory.
const char* const kProgramPathValue = nullptr;
const char kInstallDirValue[] = "Path";
// The Uninstall record.
const char kDisplayNameValue[] = "DisplayName";
const char kUninstallCommandValue[] = "UninstallString";
// The Shell Folders values the links go into.
const char kDesktopValue[] = "Desktop";
const char kProgramsValue[] = "Programs";

// The bare file name of both links, in the Desktop and Programs folders.
#define QLX_LINK_NAME "QLX.lnk"
const char kLinkName[] = QLX_LINK_NAME;

// The uninstall command: the uninstaller's full path in double quotes, so
// that a path with blanks cannot be taken for a shorter program followed by
// arguments. Text is any string type that adds a C string on either side.
template <class Text> Text UninstallCommand(const Text& program)
{
    return "\"" + program + "\"";
}

// The program a command line starts: the text inside its first pair of
// double quotes, or the whole line (without surrounding blanks) when it is
// not quoted. pszOut (nSize bytes) is empty when it does not fit.
inline void GetCommandProgram(const char* pszCommand, char* pszOut, size_t nSize)
{
    while (*pszCommand == ' ')
        ++pszCommand;
    size_t nLength;
    if (*pszCommand == '"') {
        ++pszCommand;
        const char* pszEnd = strchr(pszCommand, '"');
        nLength = pszEnd ? static_cast<size_t>(pszEnd - pszCommand) : strlen(pszCommand);
    } else {
        nLength = strlen(pszCommand);
        while (nLength && pszCommand[nLength - 1] == ' ')
            --nLength;
    }
    if (nLength >= nSize)
        nLength = 0;
    memcpy(pszOut, pszCommand, nLength);
    pszOut[nLength] = '\0';
}
