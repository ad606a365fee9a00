// Uninstall.exe itself, started as the Uninstall record's command starts it.
#include <shlobj.h>
#include <shlwapi.h>

#include "installation_test.h"

namespace {

const DWORD kTimeoutMs = 20000;
const char kCopyPattern[] = "qlx-uninstall-*";

std::vector<std::string> HelperCopies()
{
    char szTemp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, szTemp);
    std::vector<std::string> copies;
    for (const std::string& name : FolderEntries(szTemp)) {
        if (::PathMatchSpecA(name.c_str(), kCopyPattern))
            copies.push_back(name);
    }
    return copies;
}

class UninstallerTest : public CInstallationTest {
protected:
    // The real Desktop and Programs folders: the desktop process that a
    // message box starts under Wine rewrites their values, so stand-ins
    // would not last. Asking for the folders writes the same values now.
    UninstallerTest()
    {
        char szFolder[MAX_PATH];
        ::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, nullptr, 0, szFolder);
        ::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS | CSIDL_FLAG_CREATE, nullptr, 0, szFolder);
        m_desktop = ReadString(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop");
        m_programs = ReadString(HKEY_CURRENT_USER, kShellFoldersKey, "Programs");
        for (const std::string* pFolder : { &m_desktop, &m_programs }) {
            std::string link = In(*pFolder, kLinkName);
            m_savedLinks.push_back(PathExists(link) ? ReadBytes(link) : std::string());
        }
        m_copiesBefore = HelperCopies();
    }
    ~UninstallerTest() override
    {
        const std::string* folders[] = { &m_desktop, &m_programs };
        for (size_t i = 0; i < 2; ++i) {
            std::string link = In(*folders[i], kLinkName);
            ::DeleteFileA(link.c_str());
            if (!m_savedLinks[i].empty())
                WriteBytes(link, m_savedLinks[i]);
        }
    }

    void SetUp() override
    {
        ASSERT_FALSE(m_desktop.empty());
        ASSERT_FALSE(m_programs.empty());
        InstallFiles(m_dir, { kMainProgram, kHelpFile, kContentsFile });
        ASSERT_TRUE(::CopyFileA(ProductFile(kUninstaller).c_str(), In(m_dir, kUninstaller).c_str(), FALSE));
        WriteRecords(m_dir);
        MakeLinkTo(m_desktop, In(m_dir, kMainProgram));
        MakeLinkTo(m_programs, In(m_dir, kMainProgram));
    }

    // Starts Uninstall.exe and returns its question.
    HWND StartAndAsk(CChildProcess* pUninstaller)
    {
        std::string command = "\"" + In(m_dir, kUninstaller) + "\"";
        EXPECT_EQ(command, ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"));
        if (!pUninstaller->Start(command, m_dir))
            return nullptr;
        return WaitForWindow(pUninstaller->Id(), 0, "#32770", kProductName, kTimeoutMs);
    }

    // Where the copy asks for its own deletion at the next restart.
    CRegistrySnapshot m_pendingRenames { HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager" };
    std::string m_desktop;
    std::string m_programs;
    std::vector<std::string> m_savedLinks;
    std::vector<std::string> m_copiesBefore;
};

TEST_F(UninstallerTest, YesRemovesEverythingItselfIncluded)
{
    CChildProcess uninstaller;
    HWND hQuestion = StartAndAsk(&uninstaller);
    ASSERT_NE(nullptr, hQuestion);
    EXPECT_NE(std::string::npos, StaticTexts(hQuestion).find(m_dir));
    PressButton(hQuestion, IDYES);
    ASSERT_EQ(0u, uninstaller.Wait(kTimeoutMs));

    // The rest is the work of the copy, which says so in a box of its own.
    HWND hReport = WaitForWindow(0, uninstaller.Id(), "#32770", kProductName, kTimeoutMs);
    ASSERT_NE(nullptr, hReport);
    CChildProcess helper;
    ASSERT_TRUE(helper.Attach(WindowProcessId(hReport)));
    std::string helperImage = helper.ImagePath();
    EXPECT_NE(std::string::npos, helperImage.find("qlx-uninstall-")) << helperImage;
    EXPECT_EQ("Quorlax for Text was removed from your computer.", StaticTexts(hReport));
    PressButton(hReport, IDOK);
    EXPECT_EQ(0u, helper.Wait(kTimeoutMs));

    EXPECT_FALSE(PathExists(m_dir));
    EXPECT_FALSE(PathExists(In(m_desktop, kLinkName)));
    EXPECT_FALSE(PathExists(In(m_programs, kLinkName)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    // The copy goes with its last handle, a moment after its process.
    for (int i = 0; i < 100 && PathExists(helperImage); ++i)
        ::Sleep(50);
    EXPECT_FALSE(PathExists(helperImage));
    EXPECT_EQ(m_copiesBefore, HelperCopies());
}

TEST_F(UninstallerTest, NoRemovesNothing)
{
    CChildProcess uninstaller;
    HWND hQuestion = StartAndAsk(&uninstaller);
    ASSERT_NE(nullptr, hQuestion);
    PressButton(hQuestion, IDNO);
    ASSERT_EQ(0u, uninstaller.Wait(kTimeoutMs));

    EXPECT_EQ(4u, FolderEntries(m_dir).size());
    EXPECT_TRUE(PathExists(In(m_desktop, kLinkName)));
    EXPECT_TRUE(PathExists(In(m_programs, kLinkName)));
    EXPECT_EQ(m_dir, ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_EQ(m_copiesBefore, HelperCopies());
}

}  // namespace
