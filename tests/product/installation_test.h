// A made-up installation of the product in a scratch folder: its built
// files, the two registry records and the two links, with the registry put back as it
// was when the test ends, however it ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "identity/records.h"
#include "product_test.h"
#include "win/com.h"

class InstallationTest : public ::testing::Test {
protected:
    InstallationTest()
        : m_appPaths(HKEY_LOCAL_MACHINE, kAppPathsKey)
        , m_uninstall(HKEY_LOCAL_MACHINE, kUninstallKey)
        , m_shellFolders(HKEY_CURRENT_USER, kShellFoldersKey)
        , m_userShellFolders(HKEY_CURRENT_USER, kUserShellFoldersKey)
        , m_dir(m_scratch.MakeSub("Quorlax"))
    {
        DeleteKeyTree(HKEY_LOCAL_MACHINE, kAppPathsKey);
        DeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallKey);
        // The first link a process makes under Wine writes the real folder
        // values back; that happens here, before a test points them elsewhere.
        EXPECT_TRUE(m_appPaths.ok() && m_uninstall.ok() && m_shellFolders.ok() && m_userShellFolders.ok())
            << "cannot save the records";
        EXPECT_TRUE(DirExists(m_dir)) << m_dir;
        EXPECT_TRUE(WriteLink(m_scratch.Sub("warm-up.lnk"), { In(m_dir, kMainProgram), QLX_LINK_DESCRIPTION }));
        ::DeleteFileA(m_scratch.Sub("warm-up.lnk").c_str());
    }
    std::string In(const std::string& dir, const char* name) const { return JoinPath(dir, name); }

    // Each named file of the product, as this build made it.
    void InstallFiles(const std::string& dir, std::initializer_list<const char*> names) const
    {
        for (const char* name : names)
            ASSERT_TRUE(::CopyFileA(ProductFile(name).c_str(), In(dir, name).c_str(), FALSE)) << name;
    }
    void InstallAllFiles(const std::string& dir) const
    {
        InstallFiles(dir, { kMainProgram, kHelpFile, kUninstaller, kContentsFile });
    }
    // The records as the setup program writes them for dir.
    void WriteAppPath(const std::string& dir) const
    {
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, kProgramPathValue, In(dir, kMainProgram)));
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, kInstallDirValue, dir));
    }
    void WriteUninstallEntry(const std::string& command) const
    {
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, kDisplayNameValue, kDisplayName));
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallCommandValue, command));
    }
    void WriteRecords(const std::string& dir) const
    {
        WriteAppPath(dir);
        WriteUninstallEntry(UninstallCommand(In(dir, kUninstaller)));
    }
    // Both keys the shell takes the folders from name the same folders.
    void PointShellFolders(const std::string& desktop, const std::string& programs) const
    {
        for (const char* key : { kShellFoldersKey, kUserShellFoldersKey }) {
            ASSERT_TRUE(WriteString(HKEY_CURRENT_USER, key, kDesktopValue, desktop));
            ASSERT_TRUE(WriteString(HKEY_CURRENT_USER, key, kProgramsValue, programs));
        }
    }
    void MakeLinkTo(const std::string& folder, const std::string& target) const
    {
        ASSERT_TRUE(WriteLink(In(folder, kLinkName), { target, QLX_LINK_DESCRIPTION }));
    }

    CComInit m_com;
    CSavedKey m_appPaths;
    CSavedKey m_uninstall;
    CSavedKey m_shellFolders;
    CSavedKey m_userShellFolders;
    CScratchDir m_scratch;
    std::string m_dir;
};
