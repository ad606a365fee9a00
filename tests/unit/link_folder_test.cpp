// Which folders a link may go into: a Shell Folders value the user wrote is
// taken only as an absolute folder path in the ordinary form that names no
// folder of the system's or of the installation's, however it is spelt.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/paths.h"
#include "system/link_folder.h"

namespace {

using support::JoinPath;

struct CLinkFolderCase {
    const char* pszName;
    std::string folder;
    ELinkFolder expected;
};

std::string WindowsDir()
{
    char szDir[MAX_PATH];
    const UINT n = GetWindowsDirectoryA(szDir, MAX_PATH);
    return n > 0 && n < MAX_PATH ? szDir : "";
}

std::string SystemDir()
{
    char szDir[MAX_PATH];
    const UINT n = GetSystemDirectoryA(szDir, MAX_PATH);
    return n > 0 && n < MAX_PATH ? szDir : "";
}

std::string Upper(std::string text)
{
    for (char& ch : text)
        ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    return text;
}

// "C:\windows" as "C:\WINDOWS~1"-like short name, or as it is where the
// system makes none.
std::string ShortName(const std::string& path)
{
    char szShort[MAX_PATH];
    const DWORD n = GetShortPathNameA(path.c_str(), szShort, MAX_PATH);
    return n > 0 && n < MAX_PATH ? szShort : path;
}

class LinkFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.ok());
        ASSERT_FALSE(m_windows.empty());
        ASSERT_FALSE(m_system.empty());
        m_install = m_scratch.MakeSub("Install");
        m_desktop = m_scratch.MakeSub("Desktop");
        m_file = JoinPath(m_scratch.path(), "file.txt");
        ASSERT_TRUE(support::WriteText(m_file, "text"));
    }
    void Check(const CLinkFolderRules& rules, const std::vector<CLinkFolderCase>& cases)
    {
        for (const CLinkFolderCase& c : cases) {
            SCOPED_TRACE(c.pszName);
            EXPECT_EQ(c.expected, rules.Classify(c.folder.c_str())) << c.folder;
        }
    }

    support::CScratchDir m_scratch;
    const std::string m_windows = WindowsDir();
    const std::string m_system = SystemDir();
    std::string m_install, m_desktop, m_file;
};

TEST_F(LinkFolderTest, OnlyAnOrdinaryFolderOfTheUsersIsTaken)
{
    const CLinkFolderRules rules(m_install.c_str());
    const std::string drive = m_windows.substr(0, 2);     // "C:"
    const std::string windowsName = m_windows.substr(3);  // "windows"
    Check(rules,
        {
            { "a folder of the user's", m_desktop, kLinkFolderUsable },
            { "the same, with a slash", drive + "/" + m_desktop.substr(3), kLinkFolderUsable },
            { "a folder not made yet", JoinPath(m_scratch.path(), "Later\\Desktop"), kLinkFolderUsable },
            { "nothing", "", kLinkFolderRelative },
            { "the current folder", ".", kLinkFolderRelative },
            { "a name", "Desktop", kLinkFolderRelative },
            { "a drive's current folder", drive, kLinkFolderRelative },
            { "relative to a drive's current folder", drive + "Desktop", kLinkFolderRelative },
            { "rooted on the current drive", "\\" + windowsName, kLinkFolderRelative },
            { "a device path", "\\\\.\\" + m_windows, kLinkFolderDevicePath },
            { "a verbatim path", "\\\\?\\" + m_windows, kLinkFolderDevicePath },
            { "a verbatim path with slashes", "//?/" + m_windows, kLinkFolderDevicePath },
            { "a parent's name", JoinPath(m_scratch.path(), "x\\..\\Desktop"), kLinkFolderDotted },
            { "into the Windows folder by its parent", drive + "\\x\\..\\" + windowsName, kLinkFolderDotted },
            { "the folder's own name", JoinPath(m_desktop, "."), kLinkFolderDotted },
            { "a trailing dot", m_desktop + ".", kLinkFolderDotted },
            { "a trailing space", m_windows + " ", kLinkFolderDotted },
            { "a file", m_file, kLinkFolderNotFolder },
            { "a drive's root", drive + "\\", kLinkFolderRoot },
            { "a drive's root with a slash", drive + "/", kLinkFolderRoot },
            { "the Unix drive's root", "Z:\\", kLinkFolderRoot },
            { "a share's root", "\\\\server\\share", kLinkFolderRoot },
            { "a share's root with its backslash", "\\\\server\\share\\", kLinkFolderRoot },
            { "the Windows folder", m_windows, kLinkFolderSystem },
            { "the Windows folder in capitals", Upper(m_windows), kLinkFolderSystem },
            { "the Windows folder with its backslash", m_windows + "\\", kLinkFolderSystem },
            { "the Windows folder with a doubled backslash", drive + "\\\\" + windowsName, kLinkFolderSystem },
            { "the Windows folder by its short name", ShortName(m_windows), kLinkFolderSystem },
            { "the Windows folder through the Unix drive", support::ThroughUnixDrive(m_windows), kLinkFolderSystem },
            { "the system folder", m_system, kLinkFolderSystem },
            { "the native system folder's alias", JoinPath(m_windows, "Sysnative"), kLinkFolderSystem },
            { "the install directory", m_install, kLinkFolderInstallDir },
            { "the install directory in capitals", Upper(m_install) + "\\", kLinkFolderInstallDir },
        });
}

// Every Program Files folder the registry names, in either view, and the
// 32-bit system folder of a 64-bit system, where there are such.
TEST_F(LinkFolderTest, ProgramFilesAndTheOtherSystemFolderAreKeptOut)
{
    const CLinkFolderRules rules("");
    std::vector<CLinkFolderCase> cases;
    const char* const values[] = { "ProgramFilesDir", "ProgramFilesDir (x86)", "ProgramW6432Dir" };
    for (const REGSAM view : { KEY_WOW64_32KEY, KEY_WOW64_64KEY }) {
        HKEY hKey;
        if (RegOpenKeyExA(
                HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE | view, &hKey)
            != ERROR_SUCCESS)
            continue;
        for (const char* value : values) {
            char szFolder[MAX_PATH] = "";
            DWORD cb = sizeof szFolder - 1;
            if (RegQueryValueExA(hKey, value, nullptr, nullptr, reinterpret_cast<BYTE*>(szFolder), &cb) == ERROR_SUCCESS
                && szFolder[0])
                cases.push_back({ value, szFolder, kLinkFolderSystem });
        }
        RegCloseKey(hKey);
    }
    ASSERT_FALSE(cases.empty()) << "the registry names no Program Files folder";
    char szWow64[MAX_PATH];
    const UINT n = GetSystemWow64DirectoryA(szWow64, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        cases.push_back({ "the 32-bit system folder", szWow64, kLinkFolderSystem });
    Check(rules, cases);
}

// A link to the Windows folder is the Windows folder: only what the folder is
// tells it, not its text.
TEST_F(LinkFolderTest, AFolderThatLeadsToASystemFolderIsKeptOut)
{
    const std::string link = JoinPath(m_scratch.path(), "Leads");
    const support::CUnixLink leads(link, m_windows);
    ASSERT_TRUE(leads.ok());
    const CLinkFolderRules rules("");
    Check(rules, { { "a link to the Windows folder", link, kLinkFolderSystem } });
}

// An install directory that is not made yet is known by its text.
TEST_F(LinkFolderTest, AnInstallDirectoryNotMadeYetIsKeptOutByItsText)
{
    const std::string later = JoinPath(m_scratch.path(), "Later\\QLX");
    const CLinkFolderRules rules(later.c_str());
    Check(rules,
        {
            { "as typed", later, kLinkFolderInstallDir },
            { "in capitals, with its backslash", Upper(later) + "\\", kLinkFolderInstallDir },
            { "another folder", m_desktop, kLinkFolderUsable },
        });
}

}  // namespace
