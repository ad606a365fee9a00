// A made-up installation of the product in a scratch folder: its files, the
// two registry records and the two links, with the registry put back as it
// was when the test ends, however it ends.
#pragma once

#include <gtest/gtest.h>
#include <objbase.h>

#include <string>

#include "product/common/product_names.h"
#include "test_support.h"

class CInstallationTest : public ::testing::Test {
protected:
    CInstallationTest()
        : m_com(::CoInitialize(nullptr))
        , m_appPaths(HKEY_LOCAL_MACHINE, kAppPathsKey)
        , m_uninstall(HKEY_LOCAL_MACHINE, kUninstallKey)
        , m_shellFolders(HKEY_CURRENT_USER, kShellFoldersKey)
        , m_dir(m_scratch.MakeSub("Quorlax"))
    {
        DeleteKey(HKEY_LOCAL_MACHINE, kAppPathsKey);
        DeleteKey(HKEY_LOCAL_MACHINE, kUninstallKey);
        // The first link a process makes under Wine writes the real folder
        // values back; that happens here, before a test points them elsewhere.
        EXPECT_EQ(S_OK, MakeLink(m_scratch.Sub("warm-up.lnk"), In(m_dir, kMainProgram)));
        ::DeleteFileA(m_scratch.Sub("warm-up.lnk").c_str());
    }
    ~CInstallationTest() override
    {
        if (SUCCEEDED(m_com))
            ::CoUninitialize();
    }

    std::string In(const std::string& dir, const char* pszName) const { return dir + "\\" + pszName; }

    // Each named file of the product, with made-up contents.
    void InstallFiles(const std::string& dir, std::initializer_list<const char*> names) const
    {
        for (const char* pszName : names)
            WriteBytes(In(dir, pszName), std::string("installed ") + pszName);
    }
    void InstallAllFiles(const std::string& dir) const
    {
        InstallFiles(dir, { kMainProgram, kHelpFile, kUninstaller, kContentsFile });
    }
    // The records as the setup program writes them for dir.
    void WriteAppPath(const std::string& dir) const
    {
        WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, nullptr, In(dir, kMainProgram));
        WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path", dir);
    }
    void WriteUninstallEntry(const std::string& command) const
    {
        WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName", kProductName);
        WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", command);
    }
    void WriteRecords(const std::string& dir) const
    {
        WriteAppPath(dir);
        WriteUninstallEntry("\"" + In(dir, kUninstaller) + "\"");
    }
    void PointShellFolders(const std::string& desktop, const std::string& programs) const
    {
        WriteString(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop", desktop);
        WriteString(HKEY_CURRENT_USER, kShellFoldersKey, "Programs", programs);
    }
    void MakeLinkTo(const std::string& folder, const std::string& target) const
    {
        ASSERT_EQ(S_OK, MakeLink(In(folder, kLinkName), target));
    }

    HRESULT m_com;
    CRegistrySnapshot m_appPaths;
    CRegistrySnapshot m_uninstall;
    CRegistrySnapshot m_shellFolders;
    CScratchDir m_scratch;
    std::string m_dir;
};
