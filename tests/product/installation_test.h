// A made-up installation of the product in a scratch folder: its built
// files, the two registry records and the two links, with the registry put back as it
// was when the test ends, however it ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "product/common/product_names.h"
#include "product_test.h"
#include "win/com.h"

class CInstallationTest : public ::testing::Test {
protected:
    CInstallationTest()
        : m_appPaths(HKEY_LOCAL_MACHINE, kAppPathsKey)
        , m_uninstall(HKEY_LOCAL_MACHINE, kUninstallKey)
        , m_shellFolders(HKEY_CURRENT_USER, kShellFoldersKey)
        , m_dir(m_scratch.MakeSub("Quorlax"))
    {
        DeleteKeyTree(HKEY_LOCAL_MACHINE, kAppPathsKey);
        DeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallKey);
        // The first link a process makes under Wine writes the real folder
        // values back; that happens here, before a test points them elsewhere.
        EXPECT_TRUE(m_appPaths.ok() && m_uninstall.ok() && m_shellFolders.ok()) << "cannot save the records";
        EXPECT_TRUE(DirExists(m_dir)) << m_dir;
        EXPECT_TRUE(WriteLink(m_scratch.Sub("warm-up.lnk"), { In(m_dir, kMainProgram), QLX_LINK_DESCRIPTION }));
        ::DeleteFileA(m_scratch.Sub("warm-up.lnk").c_str());
    }
    std::string In(const std::string& dir, const char* pszName) const { return dir + "\\" + pszName; }

    // Each named file of the product, as this build made it.
    void InstallFiles(const std::string& dir, std::initializer_list<const char*> names) const
    {
        for (const char* pszName : names)
            ASSERT_TRUE(::CopyFileA(ProductFile(pszName).c_str(), In(dir, pszName).c_str(), FALSE)) << pszName;
    }
    void InstallAllFiles(const std::string& dir) const
    {
        InstallFiles(dir, { kMainProgram, kHelpFile, kUninstaller, kContentsFile });
    }
    // The records as the setup program writes them for dir.
    void WriteAppPath(const std::string& dir) const
    {
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, nullptr, In(dir, kMainProgram)));
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path", dir));
    }
    void WriteUninstallEntry(const std::string& command) const
    {
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName", kProductName));
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", command));
    }
    void WriteRecords(const std::string& dir) const
    {
        WriteAppPath(dir);
        WriteUninstallEntry("\"" + In(dir, kUninstaller) + "\"");
    }
    void PointShellFolders(const std::string& desktop, const std::string& programs) const
    {
        ASSERT_TRUE(WriteString(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop", desktop));
        ASSERT_TRUE(WriteString(HKEY_CURRENT_USER, kShellFoldersKey, "Programs", programs));
    }
    void MakeLinkTo(const std::string& folder, const std::string& target) const
    {
        ASSERT_TRUE(WriteLink(In(folder, kLinkName), { target, QLX_LINK_DESCRIPTION }));
    }

    CComInit m_com;
    SavedKey m_appPaths;
    SavedKey m_uninstall;
    SavedKey m_shellFolders;
    ScratchDir m_scratch;
    std::string m_dir;
};
