// Reading and writing string values, and key chains, on a scratch key of
// the current user.
#include <gtest/gtest.h>

#include <string.h>

#include "system/reg_key_chain.h"

namespace {

const char kScratch[] = "Software\\QuorlaxUnitTest";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, m_key.Create(HKEY_CURRENT_USER, kScratch)); }
    // The handle is closed before the tree it refers to is deleted.
    void TearDown() override
    {
        m_key.Close();
        ::RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
    }
    // Stores exactly cb bytes as REG_SZ, so a test can leave out the NUL or put bytes after it.
    void SetRaw(LPCSTR name, const void* data, DWORD cb)
    {
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExA(m_key.m_hKey, name, 0, REG_SZ, static_cast<const BYTE*>(data), cb));
    }
    CRegKey m_key;
};

TEST_F(RegistryTest, WrittenStringsCarryTheirNul)
{
    ASSERT_EQ(ERROR_SUCCESS, m_key.SetString("Path", "C:\\Program Files\\Quorlax"));
    DWORD type = 0, cb = 0;
    // With a null data pointer the query returns only the type and the size in bytes.
    ASSERT_EQ(ERROR_SUCCESS, ::RegQueryValueExA(m_key.m_hKey, "Path", nullptr, &type, nullptr, &cb));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(strlen("C:\\Program Files\\Quorlax") + 1, cb);
}

TEST_F(RegistryTest, ReadStopsAtTheFirstNulAndAtTheReportedLength)
{
    SetRaw("nul", "abc\0def", 8);
    SetRaw("nonul", "xyz", 3);
    char text[262];
    DWORD type = REG_NONE;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryStringOrEmpty(m_key.m_hKey, "nul", text, sizeof text, &type));
    EXPECT_STREQ("abc", text);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryStringOrEmpty(m_key.m_hKey, "nonul", text, sizeof text));
    EXPECT_STREQ("xyz", text);
}

// nSize bytes hold nSize - 1 bytes of data and the NUL kept for them; a
// value that does not fit, and one that is missing, leave an empty text.
TEST_F(RegistryTest, ValueLongerThanTheBufferIsNotRead)
{
    char value[300];
    memset(value, 'p', sizeof(value) - 1);
    value[sizeof(value) - 1] = '\0';
    SetRaw("long", value, sizeof(value));
    SetRaw("fits", value + sizeof(value) - 261, 261);
    SetRaw("fits without its nul", value, 261);
    char text[262];
    strcpy(text, "stale");
    EXPECT_NE(ERROR_SUCCESS, RegQueryStringOrEmpty(m_key.m_hKey, "long", text, sizeof text));
    EXPECT_STREQ("", text);
    strcpy(text, "stale");
    EXPECT_NE(ERROR_SUCCESS, RegQueryStringOrEmpty(m_key.m_hKey, "missing", text, sizeof text));
    EXPECT_STREQ("", text);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryStringOrEmpty(m_key.m_hKey, "fits", text, sizeof text));
    EXPECT_EQ(260u, strlen(text));
    ASSERT_EQ(ERROR_SUCCESS, RegQueryStringOrEmpty(m_key.m_hKey, "fits without its nul", text, sizeof text));
    EXPECT_EQ(261u, strlen(text));
}

TEST_F(RegistryTest, ChainStopsAtTheFirstMissingName)
{
    CRegKey sub;
    ASSERT_EQ(ERROR_SUCCESS, sub.Create(m_key.m_hKey, "A"));
    sub.Close();
    // The names are walked from HKEY_CURRENT_USER, so they begin with the two parts of the scratch
    // path.
    const LPCSTR complete[] = { "Software", "QuorlaxUnitTest", "A" };
    const LPCSTR broken[] = { "Software", "QuorlaxUnitTest", "Missing", "A" };
    CRegKeyChain chain;
    EXPECT_TRUE(chain.Open(HKEY_CURRENT_USER, complete));
    EXPECT_NE(nullptr, chain.Last());
    // The same chain is opened again without a Close between. Last() is not null even after this
    // failure, so only the return value tells whether the whole chain was opened.
    EXPECT_FALSE(chain.Open(HKEY_CURRENT_USER, broken));
    // The two names before the missing one stay open, and are closed later.
    EXPECT_NE(nullptr, chain.Last());
    chain.Close();
    EXPECT_EQ(nullptr, chain.Last());
}

}  // namespace
