// The product's whole life in a directory named in the ANSI code page Wine
// runs in (from LANG, one CTest run per code page): installed, started
// through its App Paths record, and removed by its Uninstall record's
// command. In 932, 936 and 950 the names end in a character whose second
// byte is 0x5C, the value of a backslash.
#include "setup_test.h"

#include <shellapi.h>

#include <algorithm>

#include "product/editor/resource.h"

namespace e2e {
namespace {

// A text the product shows, spelt out as this test's own oracle.
const char kHelpTitle[] = "Quorlax for Text Help";

struct CCodePageCase {
    const char* name;
    UINT codePage;
    const wchar_t* folder;  // under C:\, converted to the code page
    bool endsIn5C;          // the folder's last byte is a second byte 0x5C
    bool trailing;          // typed with a trailing backslash
};

const CCodePageCase kCases[] = {
    { "Hyo", 932, L"\u8868", true, false },                            // 表
    { "HyoTrailing", 932, L"\u8868", true, true },                     //
    { "SoJuuShinNou", 932, L"\u30bd\u5341\u7533\u80fd", true, true },  // ソ十申能
    { "Nihongo", 932, L"\u65e5\u672c\u8a9e", false, false },           // 日本語
    { "Yun", 936, L"\u904b", true, false },                            // 運
    { "ChengJinTrailing", 936, L"\u8aa0\u9326", true, true },          // 誠錦
    { "Zhongwen", 936, L"\u4e2d\u6587", false, true },                 // 中文
    { "Gong", 950, L"\u529f", true, false },                           // 功
    { "XuGaiTrailing", 950, L"\u8a31\u84cb", true, true },             // 許蓋
    { "Zhongwen", 950, L"\u4e2d\u6587", false, false },                // 中文
    { "Uebersetzung", 1252, L"\u00dcbersetzung", false, true },        // Übersetzung
    { "Bullet", 1252, L"\u2022", false, false },                       // the byte 0x95 of 表
    { "Groesse", 1252, L"Gr\u00f6\u00dfe", false, false },             // Größe
    { "Programmy", 1251, L"\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b", false, true },
};

void PrintTo(const CCodePageCase& c, std::ostream* os)
{
    *os << c.name << " in " << c.codePage;
}

// The folder's name in this process's code page; nullopt when it has no
// character for one of it.
std::optional<std::string> InCodePage(const wchar_t* text)
{
    BOOL usedDefault = FALSE;
    char buffer[MAX_PATH];
    const int n
        = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, buffer, sizeof buffer, nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return std::nullopt;
    return std::string(buffer);
}

// The running programs that this process started with the given image.
class CodePageTest : public SetupTest, public ::testing::WithParamInterface<CCodePageCase> {
protected:
    void SetUp() override
    {
        const CCodePageCase& c = GetParam();
        if (GetACP() != c.codePage)
            GTEST_SKIP() << "for code page " << c.codePage << ", running in " << GetACP();
        m_running = true;
        SetupTest::SetUp();
        auto folder = InCodePage(c.folder);
        ASSERT_TRUE(folder) << "code page " << c.codePage << " cannot hold the name";
        ASSERT_EQ(!folder->empty() && folder->back() == '\\', c.endsIn5C) << "the name's last byte";
        m_dir = "C:\\" + *folder;
        m_prefix.AddDir(m_dir);
    }

    void TearDown() override
    {
        if (!m_running)
            return;
        if (!m_product.pid())
            if (DWORD pid = ChildRunning(JoinPath(m_dir, kMainProgram)))
                m_product.Attach(pid);
        m_product.Kill();
        SetupTest::TearDown();
    }

    // "QLX.exe" alone, from another directory: only App Paths leads to it.
    void StartThroughAppPaths()
    {
        SHELLEXECUTEINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        info.lpFile = kMainProgram;
        info.lpDirectory = kWorkDir;
        info.nShow = SW_SHOWNORMAL;
        ASSERT_TRUE(ShellExecuteExA(&info)) << "QLX.exe: " << GetLastError();
        DWORD pid = 0;
        if (info.hProcess) {
            pid = GetProcessId(info.hProcess);
            CloseHandle(info.hProcess);
        } else {
            WaitUntil([&] { return (pid = ChildRunning(JoinPath(m_dir, kMainProgram))) != 0; }, kWindowTimeoutMs);
        }
        ASSERT_NE(pid, 0u) << "no process for QLX.exe";
        ASSERT_TRUE(m_product.Attach(pid));
        EXPECT_EQ(Lower(ProcessImagePath(pid)), Lower(JoinPath(m_dir, kMainProgram)));

        // The editor finds its help beside itself.
        const HWND window = m_product.WaitWindow(kDisplayName);
        ASSERT_NE(window, nullptr) << "no window; running: " << m_product.Running();
        PostMessageA(window, WM_COMMAND, IDM_HELP_CONTENTS, 0);
        EXPECT_TRUE(m_product.WaitWindow(kHelpTitle) != nullptr) << "no help window";
        PostMessageA(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(m_product.WaitExit()) << "QLX.exe still running after WM_CLOSE";
    }

    bool m_running = false;  // not skipped: the prefix state was taken
    std::string m_dir;
    CProcess m_product;
};

TEST_P(CodePageTest, InstallsStartsAndUninstallsInTheNamedDirectory)
{
    const std::vector<std::string> rootBefore = ListDir("C:\\");
    const CPrefixSnapshot before = SnapshotPrefix();
    ASSERT_NO_FATAL_FAILURE(InstallInto(GetParam().trailing ? m_dir + "\\" : m_dir));

    ExpectProductInstalled(m_dir);
    std::vector<std::string> rootAfter = ListDir("C:\\");
    rootAfter.erase(std::remove(rootAfter.begin(), rootAfter.end(), m_dir.substr(3)), rootAfter.end());
    EXPECT_EQ(rootAfter, rootBefore) << "in C:\\";
    ExpectRecords(m_dir);
    ExpectLinks(JoinPath(m_dir, kMainProgram));

    ASSERT_NO_FATAL_FAILURE(StartThroughAppPaths());

    ASSERT_NO_FATAL_FAILURE(UninstallCompletely(before, "", m_dir));
}

INSTANTIATE_TEST_SUITE_P(
    Names, CodePageTest, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<CCodePageCase>& info) {
        return std::string(info.param.name) + "_" + std::to_string(info.param.codePage);
    });

}  // namespace
}  // namespace e2e
