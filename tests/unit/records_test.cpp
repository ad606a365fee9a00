// The registry records of the setup program, with HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER pointed at scratch keys, so that states Wine cannot
// produce otherwise (a refused key creation) can be set up, and nothing of
// the prefix's own registry changes.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "app/setup_dlg.h"
#include "system/reg_key_chain.h"

namespace {

// Opened under the real HKEY_CURRENT_USER, this key then takes the place of HKEY_LOCAL_MACHINE, so
// the paths below are looked up inside it.
const char kScratch[] = "Software\\QuorlaxRecordsTest";
const char kAppPaths[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

class RecordsTest : public ::testing::Test {
protected:
    // The order matters. Whatever an aborted run left is deleted first, so each test starts with
    // an empty key. The scratch key must be open before its handle can stand in for
    // HKEY_LOCAL_MACHINE.
    void SetUp() override
    {
        ::RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
        ASSERT_EQ(ERROR_SUCCESS, m_scratch.Create(HKEY_CURRENT_USER, kScratch));
        ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_scratch.m_hKey));
        m_dlg.m_strInstallDir = "C:\\Program Files\\Quorlax";
    }
    // A null handle ends an override. Both are lifted before the delete, since with
    // HKEY_CURRENT_USER still redirected the delete would look for the scratch path inside the
    // scratch key and leave the real one behind.
    void TearDown() override
    {
        ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        m_scratch.Close();
        ::RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
    }
    // RegCreateKeyExA also makes the missing keys along the path, so one call can build a whole
    // chain. A key that already exists is just opened, and dwOptions then has no effect. A failed
    // assertion leaves this helper only, not the calling test.
    void MakeKey(const char* path, DWORD dwOptions = REG_OPTION_NON_VOLATILE)
    {
        HKEY hKey;
        ASSERT_EQ(ERROR_SUCCESS,
            ::RegCreateKeyExA(m_scratch.m_hKey, path, 0, nullptr, dwOptions, KEY_ALL_ACCESS, nullptr, &hKey, nullptr));
        ::RegCloseKey(hKey);
    }
    // The value's data and type, or "<missing>".
    std::string Value(const std::string& key, const char* name, DWORD* pType = nullptr)
    {
        char data[1024];
        DWORD cb = sizeof(data), type = 0;
        // A null name reads the key's default value. RRF_NOEXPAND returns REG_EXPAND_SZ text as
        // stored. Data that does not fit the 1024 bytes also ends up as "<missing>".
        if (::RegGetValueA(m_scratch.m_hKey, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, data, &cb)
            != ERROR_SUCCESS)
            return "<missing>";
        if (pType)
            *pType = type;
        // The reported size counts the NUL: 24 characters of "C:\Program Files\Quorlax" give 25. A
        // larger count means bytes were stored after the first NUL.
        EXPECT_EQ(strlen(data) + 1, cb) << "data length of " << key << " " << (name ? name : "(default)");
        return data;
    }
    bool KeyExists(const std::string& key)
    {
        HKEY hKey;
        // A key that exists but cannot be opened counts as absent too.
        if (::RegOpenKeyA(m_scratch.m_hKey, key.c_str(), &hKey) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(hKey);
        return true;
    }

    CRegKey m_scratch;
    CSetupDlg m_dlg;
};

TEST_F(RecordsTest, WrittenRecordsAreFoundByTheNextRun)
{
    // The parent keys have to exist beforehand, because the records are not written when part of
    // the chain is missing (see MissingChainWritesNothing).
    MakeKey(kAppPaths);
    MakeKey(kUninstall);
    // Shows that the path found at the end comes from the two calls below and was not there
    // before.
    EXPECT_STREQ("", m_dlg.FindPreviousInstallation());

    m_dlg.RegisterAppPath();
    m_dlg.RegisterUninstall();

    const std::string appPath = std::string(kAppPaths) + "\\QLX.exe";
    // The records' names and values are spelt out as this test's own oracle.
    const std::string uninstall = std::string(kUninstall) + "\\Quorlax Text v1.0";
    DWORD type = 0;
    // The default value holds the full path of the program, while "Path" holds only its folder,
    // which is what FindPreviousInstallation gives back.
    EXPECT_EQ("C:\\Program Files\\Quorlax\\QLX.exe", Value(appPath, nullptr, &type));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ("C:\\Program Files\\Quorlax", Value(appPath, "Path"));
    EXPECT_EQ("Quorlax for Text", Value(uninstall, "DisplayName"));
    // The quotes are part of the stored text, since the path contains a space.
    EXPECT_EQ("\"C:\\Program Files\\Quorlax\\Uninstall.exe\"", Value(uninstall, "UninstallString"));
    EXPECT_STREQ("C:\\Program Files\\Quorlax", m_dlg.FindPreviousInstallation());
}

TEST_F(RecordsTest, RewritingKeepsOtherValues)
{
    MakeKey((std::string(kAppPaths) + "\\QLX.exe").c_str());
    HKEY hKey;
    // The sizes passed below count the NUL: 5 for "kept" and 7 for the old path.
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyA(m_scratch.m_hKey, (std::string(kAppPaths) + "\\QLX.exe").c_str(), &hKey));
    ::RegSetValueExA(hKey, "Other", 0, REG_SZ, reinterpret_cast<const BYTE*>("kept"), 5);
    ::RegSetValueExA(hKey, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>("D:\\Old"), 7);
    ::RegCloseKey(hKey);

    m_dlg.RegisterAppPath();
    EXPECT_EQ("kept", Value(std::string(kAppPaths) + "\\QLX.exe", "Other"));
    EXPECT_EQ("C:\\Program Files\\Quorlax", Value(std::string(kAppPaths) + "\\QLX.exe", "Path"));
}

TEST_F(RecordsTest, MissingChainWritesNothing)
{
    // The chain ends one key short of CurrentVersion, so this also checks that registering does
    // not create the missing parents.
    MakeKey("SOFTWARE\\Microsoft\\Windows");
    m_dlg.RegisterAppPath();
    m_dlg.RegisterUninstall();
    EXPECT_FALSE(KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
    EXPECT_STREQ("", m_dlg.FindPreviousInstallation());
}

// A key that cannot be created stands for a machine where the user may not
// write under HKEY_LOCAL_MACHINE: nothing is written, nothing fails, and the
// next run finds no previous installation.
TEST_F(RecordsTest, RefusedKeyCreationWritesNothing)
{
    MakeKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    // Windows refuses a lasting key below a volatile one. The parents can therefore be opened as
    // usual, and only the creation of the record's own key fails.
    MakeKey(kAppPaths, REG_OPTION_VOLATILE);
    MakeKey(kUninstall, REG_OPTION_VOLATILE);
    HKEY hProbe;
    // Proves the setup first: if this creation succeeded, the checks below would not be testing a
    // refusal.
    ASSERT_NE(ERROR_SUCCESS,
        ::RegCreateKeyExA(m_scratch.m_hKey, (std::string(kAppPaths) + "\\probe").c_str(), 0, nullptr,
            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &hProbe, nullptr))
        << "this registry lets a volatile key have lasting children";

    m_dlg.RegisterAppPath();
    m_dlg.RegisterUninstall();
    EXPECT_FALSE(KeyExists(std::string(kAppPaths) + "\\QLX.exe"));
    EXPECT_FALSE(KeyExists(std::string(kUninstall) + "\\Quorlax Text v1.0"));
    EXPECT_STREQ("", m_dlg.FindPreviousInstallation());
}

TEST_F(RecordsTest, PreviousInstallationNeedsAReadablePath)
{
    const std::string appPath = std::string(kAppPaths) + "\\QLX.exe";
    // The record's key exists in every case here; only its "Path" value varies.
    MakeKey(appPath.c_str());
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyA(m_scratch.m_hKey, appPath.c_str(), &hKey));
    struct {
        const char* pszData;  // nullptr: no "Path" value
        const char* pszExpected;
    } const cases[] = {
        { nullptr, "" },
        { "", "" },
        { "E:\\Tools\\Q", "E:\\Tools\\Q" },
    };
    // "Path" is deleted at the start of each round, so the null case cannot read what an earlier
    // round stored. The delete fails harmlessly when there is nothing to remove.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszData ? c.pszData : "(none)");
        ::RegDeleteValueA(hKey, "Path");
        if (c.pszData)
            ::RegSetValueExA(hKey, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.pszData),
                static_cast<DWORD>(strlen(c.pszData) + 1));
        EXPECT_STREQ(c.pszExpected, m_dlg.FindPreviousInstallation());
    }
    // 3 + 270 = 273 characters, more than MAX_PATH (260). The result must be empty, neither a
    // cut-off path nor the one the last round found.
    const std::string longPath = "C:\\" + std::string(270, 'x');
    ::RegSetValueExA(hKey, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(longPath.c_str()),
        static_cast<DWORD>(longPath.size() + 1));
    EXPECT_STREQ("", m_dlg.FindPreviousInstallation());
    ::RegCloseKey(hKey);
}

TEST_F(RecordsTest, ShellFoldersLeaveUnreadableEntriesEmpty)
{
    // m_scratch was opened before this override and still refers to the same key, so MakeKey and
    // the dialog now work on the same tree. TearDown lifts the override.
    ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_CURRENT_USER, m_scratch.m_hKey));
    CString desktop("unchanged"), programs("unchanged");
    m_dlg.ReadShellFolders(desktop, programs);
    EXPECT_STREQ("unchanged", desktop) << "no Shell folders key: outputs are left alone";

    MakeKey(kShellFolders);
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyA(m_scratch.m_hKey, kShellFolders, &hKey));
    // 303 characters, again longer than MAX_PATH.
    const std::string tooLong = "C:\\" + std::string(300, 'd');
    ::RegSetValueExA(hKey, "Desktop", 0, REG_SZ, reinterpret_cast<const BYTE*>(tooLong.c_str()),
        static_cast<DWORD>(tooLong.size() + 1));
    ::RegSetValueExA(hKey, "Programs", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\Menu\\Programs"), 17);
    ::RegCloseKey(hKey);
    // Both outputs start empty, so "Desktop" staying empty means nothing was stored for it.
    // "Programs" must still be read after that failure.
    desktop = "";
    programs = "";
    m_dlg.ReadShellFolders(desktop, programs);
    EXPECT_STREQ("", desktop);
    EXPECT_STREQ("C:\\Menu\\Programs", programs);
}

}  // namespace
