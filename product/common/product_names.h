// The names the setup program gives the product on disk and in the registry;
// the editor and the uninstaller must agree with it letter for letter.
#pragma once

const char kProductName[] = "Quorlax for Text";
const char kMainProgram[] = "QLX.exe";
const char kHelpFile[] = "QLX.hlp";
const char kUninstaller[] = "Uninstall.exe";
const char kContentsFile[] = "QLX.cnt";
const char kLinkFileName[] = "QLX.lnk";

// In the order the setup program writes them.
const char* const kInstalledFiles[] = { kMainProgram, kHelpFile, kUninstaller, kContentsFile };
const int kInstalledFileCount = 4;

const char kAppPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QLX.exe";
const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorlax Text v1.0";
const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
