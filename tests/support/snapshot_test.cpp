// The registry snapshot every whole-prefix check rests on, read from what
// RegSaveKey writes, against a walk over every key and value: a key or value
// the reading lost would hide whatever a program did there.
#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>

#include <list>

#include "support/registry.h"
#include "win/registry.h"

namespace {

using support::DiffRegistry;
using support::RegSnapshot;

const char kScratch[] = "Software\\QuorlaxSnapshotTest";

// Volatile keys are not saved; a key below a volatile one must be volatile
// too, which tells them.
bool UnderVolatileKey(HKEY root, std::string path)
{
    // A value's entry is its key's path with "\\[name]" after it, so "A\\B\\[x]" is cut back to
    // "A\\B".
    if (path.back() == ']')
        path.erase(path.rfind("\\["));
    HKEY probe = nullptr;
    // Asks for a lasting child key, which the system refuses with a code of its own under a
    // volatile parent. Any other failure, such as denied access, does not count as volatile.
    const LONG rc = RegCreateKeyExA(root, (path + "\\QuorlaxVolatileProbe").c_str(), 0, nullptr,
        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &probe, nullptr);
    // The probe was really created here, and has to go again or later snapshots would hold it.
    if (rc == ERROR_SUCCESS) {
        RegCloseKey(probe);
        RegDeleteKeyA(root, (path + "\\QuorlaxVolatileProbe").c_str());
    }
    return rc == ERROR_CHILD_MUST_BE_VOLATILE;
}

// What the walk and the saved tree may tell apart, and why: anything else
// is a fault of the reading.
std::vector<std::string> Unexplained(HKEY root, const RegSnapshot& walked, const RegSnapshot& saved)
{
    std::vector<std::string> lines;
    // The walk stands as the earlier state, so "removed" means that the walk saw an entry the
    // saved tree lacks. Only such lines can be excused; "added" and "changed" ones are kept.
    for (const std::string& line : DiffRegistry(walked, saved)) {
        // Cuts at the first blank only, since paths may hold blanks: "removed Software\\A B" gives
        // "Software\\A B".
        const std::string path = line.substr(line.find(' ') + 1);
        // A key the walk could not query, such as Wine's performance data.
        if (line.rfind("removed ", 0) == 0 && (walked.at(path) == "unreadable" || UnderVolatileKey(root, path)))
            continue;
        lines.push_back(line);
    }
    return lines;
}

TEST(RegistrySnapshotTest, SavedSoftwareKeysAreTheWalkedOnes)
{
    // Both spellings are needed, because the snapshot shows the 32-bit view as ordinary keys under
    // Wow6432Node.
    const std::vector<std::string> skip = { "Software\\Wine", "Software\\Wow6432Node\\Wine" };
    for (const auto& [root, name] : { std::pair { HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE" },
             std::pair { HKEY_CURRENT_USER, "HKEY_CURRENT_USER" } }) {
        const RegSnapshot walked = support::WalkRegistry(root, "Software", skip);
        const auto saved = support::SaveRegistry(root, "Software", skip);
        ASSERT_TRUE(saved) << name << ": RegSaveKey did not write the text the snapshot reads";
        // Two readings that both came back nearly empty would agree, so the comparison below needs
        // this floor.
        EXPECT_GT(saved->size(), 100u) << name;
        EXPECT_EQ(Unexplained(root, walked, *saved), std::vector<std::string> {}) << name << "\\Software";
        EXPECT_EQ(saved->count("Software\\Wine"), 1u) << name << ": a skipped key stays, without what it holds";
    }
}

// Gives each test an empty scratch key under HKEY_CURRENT_USER and removes it afterwards. Keys
// made through MakeKey keep their handles in m_made for as long as the fixture lives, so tests use
// the returned handles without closing them.
class RegistryFixtureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what an interrupted run left behind. The result is ignored, as the key is usually
        // missing.
        RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
        ASSERT_EQ(m_key.Create(HKEY_CURRENT_USER, kScratch), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        m_key.Close();
        // The link goes first, so that deleting the tree cannot follow it.
        const std::string link = std::string(kScratch) + "\\Link";
        HKEY h = nullptr;
        // REG_OPTION_OPEN_LINK opens the link itself instead of its target. A test that made no
        // link fails to open it and goes straight to the tree.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, link.c_str(), REG_OPTION_OPEN_LINK, DELETE, &h) == ERROR_SUCCESS) {
            typedef LONG(WINAPI * NtDeleteKeyFn)(HANDLE);
            const auto ntDeleteKey
                = reinterpret_cast<NtDeleteKeyFn>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey"));
            // Deletes by handle, so no name is resolved again that could lead to the target.
            if (ntDeleteKey)
                ntDeleteKey(h);
            RegCloseKey(h);
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
        RegDeleteKeyA(HKEY_CURRENT_USER, kScratch);
    }

    // The name is relative to the scratch key and may span levels: missing ones in between are
    // created too. A failure is recorded with EXPECT, since ASSERT cannot be used in a function
    // that returns a value.
    HKEY MakeKey(const std::wstring& name, DWORD options = REG_OPTION_NON_VOLATILE, const wchar_t* keyClass = nullptr)
    {
        HKEY h = nullptr;
        EXPECT_EQ(RegCreateKeyExW(m_key.m_hKey, name.c_str(), 0, const_cast<wchar_t*>(keyClass), options,
                      KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
        // Built in place and then filled, so a CRegKey holding a handle is never copied.
        m_made.emplace_back();
        m_made.back().m_hKey = h;
        return h;
    }
    // The size is in bytes and counts a text's terminator: L"default" is 8 wide characters, so 16.
    static void Set(HKEY h, const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        EXPECT_EQ(RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    // A link's target has to be a native registry path, where HKEY_CURRENT_USER has no name; the
    // user's key is found there by SID. Empty when the SID cannot be had.
    static std::wstring UserKeyPath()
    {
        HANDLE token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        // Room enough: a SID takes at most 68 bytes, after the small TOKEN_USER in front of it.
        BYTE buffer[256];
        DWORD size = 0;
        wchar_t* sid = nullptr;
        std::wstring path;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)
            && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            path = L"\\Registry\\User\\" + std::wstring(sid);
            LocalFree(sid);
        }
        CloseHandle(token);
        return path;
    }

    CRegKey m_key;
    std::list<CRegKey> m_made;
};

// Names and data the saved text has to escape, every value type, keys
// implied by a deeper one, a link (kept as the link) and a skipped key.
TEST_F(RegistryFixtureTest, SavedTreeIsTheWalkedOne)
{
    // No backslash here, as it would split the name into two levels; the value name below carries
    // one instead.
    const HKEY odd = MakeKey(L"a [b] \"c\" \u8868A \u00fc=\t; \u30bd");
    const wchar_t text[] = L"x\\y\"z\n\t\u8868\u30bd1 \x01\x07 \x1b end";
    Set(odd, L"na\\me \"q\" [x] =\u00fc\u8868f\x7f", REG_SZ, text, sizeof text);
    Set(odd, nullptr, REG_SZ, L"default", 16);
    Set(odd, L"expand", REG_EXPAND_SZ, L"%TEMP%\\x", 18);
    // Five wide characters: a, NUL, é, NUL and the NUL that closes the list.
    Set(odd, L"multi", REG_MULTI_SZ, L"a\0\u00e9\0\0", 10);
    const DWORD number = 0x1234abcd;
    Set(odd, L"dword", REG_DWORD, &number, sizeof number);
    Set(odd, L"big endian", REG_DWORD_BIG_ENDIAN, &number, sizeof number);
    BYTE bytes[300];
    // The cast wraps at 256, so index 37 holds 259 - 256 = 3. As 7 is odd, the first 256 bytes
    // take every byte value once.
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<BYTE>(i * 7);
    Set(odd, L"binary", REG_BINARY, bytes, sizeof bytes);
    Set(odd, L"empty", REG_BINARY, bytes, 0);
    Set(odd, L"empty text", REG_SZ, bytes, 0);
    // Three bytes end in the middle of a wide character, which a text type does not prevent.
    Set(odd, L"odd length text", REG_SZ, bytes, 3);
    Set(odd, L"qword", REG_QWORD, bytes, 8);
    Set(odd, L"own type", 0x99, bytes, 5);
    Set(odd, L"none", REG_NONE, bytes, 2);
    Set(m_key.m_hKey, L"at the root", REG_SZ, L"r", 4);
    MakeKey(L"empty\\deeper\\deepest");
    Set(MakeKey(L"classy", REG_OPTION_NON_VOLATILE, L"Class"), L"x", REG_DWORD, &number, sizeof number);
    Set(MakeKey(L"Skipped\\Inner"), L"hidden", REG_DWORD, &number, sizeof number);
    const HKEY target = MakeKey(L"Target\\Below");
    Set(target, L"seen through the link", REG_SZ, L"t", 4);
    const std::wstring targetPath
        = UserKeyPath() + L"\\" + std::wstring(kScratch, kScratch + sizeof kScratch - 1) + L"\\Target";
    // The handle is on the link itself, so the value set next lands there and not in the target.
    const HKEY link = MakeKey(L"Link", REG_OPTION_CREATE_LINK);
    // The target is stored without a terminator, hence size() * 2 and no more.
    Set(link, L"SymbolicLinkValue", REG_LINK, targetPath.data(), static_cast<DWORD>(targetPath.size() * 2));

    // Spelt in lower case while the key is "Skipped", to check that letter case is ignored.
    const std::vector<std::string> skip = { std::string(kScratch) + "\\skipped" };
    const RegSnapshot walked = support::WalkRegistry(HKEY_CURRENT_USER, kScratch, skip);
    const auto saved = support::SaveRegistry(HKEY_CURRENT_USER, kScratch, skip);
    ASSERT_TRUE(saved);
    // Compared without Unexplained: the fixture makes no volatile key, so nothing may differ.
    EXPECT_EQ(DiffRegistry(walked, *saved), std::vector<std::string> {});
    // Agreement alone would not show an entry that both readings lost, or one that both should
    // have left out.
    for (const char* entry : { "\\Link\\[SymbolicLinkValue]", "\\empty\\deeper", "\\Skipped" })
        EXPECT_EQ(saved->count(kScratch + std::string(entry)), 1u) << entry;
    for (const char* entry : { "\\Link\\Below", "\\Skipped\\Inner" })
        EXPECT_EQ(saved->count(kScratch + std::string(entry)), 0u) << entry;
    EXPECT_EQ(saved->size(), walked.size());
}

}  // namespace
