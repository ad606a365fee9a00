// The registry records of the setup program, read and written by the
// engine's functions without a dialog, with HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER pointed at scratch keys, so that states Wine cannot
// produce otherwise (a refused key creation) can be set up, and nothing of
// the prefix's own registry changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/registry.h"
#include "system/reg_key_chain.h"
#include "system/registry.h"

namespace {

using namespace support;

const char kScratch[] = "Software\\QuorlaxRecordsTest";
// The key paths, value names and values are spelt out as this test's own
// oracle of what the setup program writes and reads.
const char kAppPaths[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// As Windows spells it; the program asks for "Shell folders", the same key.
const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
        ASSERT_EQ(ERROR_SUCCESS, m_scratch.Create(HKEY_CURRENT_USER, kScratch));
        ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_scratch.m_hKey));
    }
    void TearDown() override
    {
        ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        m_scratch.Close();
        ::RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
    }
    void MakeKey(const char* path, DWORD options = REG_OPTION_NON_VOLATILE)
    {
        CRegKey key;
        ASSERT_EQ(ERROR_SUCCESS,
            ::RegCreateKeyExA(
                m_scratch.m_hKey, path, 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key.m_hKey, nullptr));
    }
    // The value's text, or "<missing>"; its data must be the text and one NUL.
    std::string Value(const std::string& key, const char* name, DWORD* type = nullptr)
    {
        const auto value = ReadValue(m_scratch.m_hKey, key, name);
        if (!value)
            return "<missing>";
        if (type)
            *type = value->type;
        EXPECT_EQ(value->Text().size() + 1, value->data.size())
            << "data length of " << key << " " << (name ? name : "(default)");
        return value->Text();
    }

    CRegKey m_scratch;
    const CString m_dir { "C:\\Program Files\\Quorlax" };
};

TEST_F(RecordsTest, WrittenRecordsAreFoundByTheNextRun)
{
    MakeKey(kAppPaths);
    MakeKey(kUninstall);
    EXPECT_STREQ("", FindPreviousInstallation());

    RegisterAppPath(m_dir);
    RegisterUninstall(m_dir);

    const std::string appPath = std::string(kAppPaths) + "\\QLX.exe";
    // The records' names and values are spelt out as this test's own oracle.
    const std::string uninstall = std::string(kUninstall) + "\\Quorlax Text v1.0";
    DWORD type = 0;
    EXPECT_EQ("C:\\Program Files\\Quorlax\\QLX.exe", Value(appPath, nullptr, &type));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ("C:\\Program Files\\Quorlax", Value(appPath, "Path"));
    EXPECT_EQ("Quorlax for Text", Value(uninstall, "DisplayName"));
    EXPECT_EQ("\"C:\\Program Files\\Quorlax\\Uninstall.exe\"", Value(uninstall, "UninstallString"));
    EXPECT_STREQ("C:\\Program Files\\Quorlax", FindPreviousInstallation());
}

TEST_F(RecordsTest, RewritingKeepsOtherValues)
{
    ASSERT_TRUE(WriteString(m_scratch.m_hKey, std::string(kAppPaths) + "\\QLX.exe", "Other", "kept"));
    ASSERT_TRUE(WriteString(m_scratch.m_hKey, std::string(kAppPaths) + "\\QLX.exe", "Path", "D:\\Old"));

    RegisterAppPath(m_dir);
    EXPECT_EQ("kept", Value(std::string(kAppPaths) + "\\QLX.exe", "Other"));
    EXPECT_EQ("C:\\Program Files\\Quorlax", Value(std::string(kAppPaths) + "\\QLX.exe", "Path"));
}

TEST_F(RecordsTest, MissingChainWritesNothing)
{
    MakeKey("SOFTWARE\\Microsoft\\Windows");
    RegisterAppPath(m_dir);
    RegisterUninstall(m_dir);
    EXPECT_FALSE(KeyExists(m_scratch.m_hKey, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
    EXPECT_STREQ("", FindPreviousInstallation());
}

// A key that cannot be created stands for a machine where the user may not
// write under HKEY_LOCAL_MACHINE: nothing is written, nothing fails, and the
// next run finds no previous installation.
TEST_F(RecordsTest, RefusedKeyCreationWritesNothing)
{
    MakeKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    MakeKey(kAppPaths, REG_OPTION_VOLATILE);
    MakeKey(kUninstall, REG_OPTION_VOLATILE);
    CRegKey probe;
    ASSERT_NE(ERROR_SUCCESS, probe.Create(m_scratch.m_hKey, (std::string(kAppPaths) + "\\probe").c_str()))
        << "this registry lets a volatile key have lasting children";

    RegisterAppPath(m_dir);
    RegisterUninstall(m_dir);
    EXPECT_FALSE(KeyExists(m_scratch.m_hKey, std::string(kAppPaths) + "\\QLX.exe"));
    EXPECT_FALSE(KeyExists(m_scratch.m_hKey, std::string(kUninstall) + "\\Quorlax Text v1.0"));
    EXPECT_STREQ("", FindPreviousInstallation());
}

TEST_F(RecordsTest, PreviousInstallationNeedsAReadablePath)
{
    const std::string appPath = std::string(kAppPaths) + "\\QLX.exe";
    MakeKey(appPath.c_str());
    struct {
        const char* data;  // nullptr: no "Path" value
        const char* expected;
    } const cases[] = {
        { nullptr, "" },
        { "", "" },
        { "E:\\Tools\\Q", "E:\\Tools\\Q" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data ? c.data : "(none)");
        ASSERT_TRUE(DeleteValue(m_scratch.m_hKey, appPath, "Path"));
        if (c.data) {
            ASSERT_TRUE(WriteString(m_scratch.m_hKey, appPath, "Path", c.data));
        }
        EXPECT_STREQ(c.expected, FindPreviousInstallation());
    }
    ASSERT_TRUE(WriteString(m_scratch.m_hKey, appPath, "Path", "C:\\" + std::string(270, 'x')));
    EXPECT_STREQ("", FindPreviousInstallation());
}

// Only a text of an absolute path names an earlier installation: anything
// else would name whatever the current directory makes of it, or no folder.
TEST_F(RecordsTest, PreviousInstallationNeedsAnAbsolutePathText)
{
    const std::string appPath = std::string(kAppPaths) + "\\QLX.exe";
    ASSERT_TRUE(WriteString(m_scratch.m_hKey, appPath, nullptr, "QLX.exe"));
    // The text and its terminating NUL.
    const auto bytes = [](const std::string& text) {
        std::vector<BYTE> data(text.begin(), text.end());
        data.push_back(0);
        return data;
    };
    struct {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        bool found;
    } const cases[] = {
        { "dot", REG_SZ, bytes("."), false },
        { "a name", REG_SZ, bytes("QLX"), false },
        { "relative to a drive's current directory", REG_SZ, bytes("C:relative"), false },
        { "rooted on the current drive", REG_SZ, bytes("\\noserver"), false },
        { "a drive's root", REG_SZ, bytes("C:\\"), true },
        { "a share's folder", REG_SZ, bytes("\\\\server\\share\\dir"), true },
        // Its four bytes read "D:\" and a NUL.
        { "a number", REG_DWORD, { 'D', ':', '\\', 0 }, false },
        { "bytes", REG_BINARY, bytes("E:\\Tools\\Q"), false },
        { "a text to expand", REG_EXPAND_SZ, bytes("%ProgramFiles%\\Quorlax"), false },
        { "a text to expand with nothing to expand", REG_EXPAND_SZ, bytes("E:\\Tools\\Q"), false },
        { "a list of texts", REG_MULTI_SZ, bytes(std::string("E:\\Tools\\Q\0", 11)), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRegValue value;
        value.type = c.type;
        value.data = c.data;
        ASSERT_TRUE(WriteValue(m_scratch.m_hKey, appPath, "Path", value));
        const std::string text(c.data.begin(), std::find(c.data.begin(), c.data.end(), 0));
        EXPECT_EQ(c.found ? text : "", std::string(FindPreviousInstallation()));
    }
}

// A Shell Folders value is a link folder only as a text of the right type,
// made whole, that names an ordinary folder: anything else counts as
// missing, and so does the install directory.
TEST_F(RecordsTest, ShellFoldersGiveOnlyFoldersALinkMayGoInto)
{
    ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_CURRENT_USER, m_scratch.m_hKey));
    CString desktop("stale"), programs("stale");
    ReadShellFolders(m_dir, desktop, programs);
    EXPECT_STREQ("", desktop) << "no Shell Folders key";
    EXPECT_STREQ("", programs) << "no Shell Folders key";

    ASSERT_TRUE(::SetEnvironmentVariableA("QLX_RECORDS_TEST_HOME", "C:\\users\\Q"));
    const auto bytes = [](const std::string& text) {
        std::vector<BYTE> data(text.begin(), text.end());
        data.push_back(0);
        return data;
    };
    struct {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        const char* expected;
    } const cases[] = {
        { "a text", REG_SZ, bytes("C:\\Menu\\Programs"), "C:\\Menu\\Programs" },
        { "a text to expand", REG_EXPAND_SZ, bytes("%QLX_RECORDS_TEST_HOME%\\Desktop"), "C:\\users\\Q\\Desktop" },
        { "a text to expand that names nothing", REG_EXPAND_SZ, bytes("%QLX_RECORDS_TEST_NONE%\\Desktop"), "" },
        { "a text longer than the buffer", REG_SZ, bytes("C:\\" + std::string(300, 'd')), "" },
        { "a list of texts", REG_MULTI_SZ, bytes(std::string("C:\\Menu\\Programs\0", 17)), "" },
        { "bytes", REG_BINARY, bytes("C:\\Menu\\Programs"), "" },
        { "a relative text", REG_SZ, bytes("."), "" },
        { "the install directory", REG_SZ, bytes("C:\\Program Files\\Quorlax\\"), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRegValue value;
        value.type = c.type;
        value.data = c.data;
        ASSERT_TRUE(WriteValue(m_scratch.m_hKey, kShellFolders, "Desktop", value));
        ASSERT_TRUE(WriteValue(m_scratch.m_hKey, kShellFolders, "Programs", value));
        ReadShellFolders(m_dir, desktop, programs);
        EXPECT_STREQ(c.expected, desktop);
        EXPECT_STREQ(c.expected, programs);
    }
    ::SetEnvironmentVariableA("QLX_RECORDS_TEST_HOME", nullptr);
}

}  // namespace
