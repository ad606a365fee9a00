// What setup.exe wrote, read back by the system's own programs rather than
// by the driver: the list of uninstallable software, and App Paths as
// "start" follows it. In a 64-bit prefix these are the 64-bit programs,
// which see setup.exe's 32-bit registry view only as the system maps it.
#include "setup_test.h"

#include <algorithm>
#include <sstream>

namespace e2e {
namespace {

const std::string kInstalledExe = JoinPath(kDefaultDir, kMainProgram);

// A program of the system, as its own user would run it: a 32-bit process
// reaches the native System32 of a 64-bit prefix through Sysnative.
std::string SystemProgram(const char* name)
{
    char windir[MAX_PATH] = "";
    GetWindowsDirectoryA(windir, MAX_PATH);
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    return JoinPath(JoinPath(windir, wow64 ? "Sysnative" : "System32"), name);
}

// The lines of text, split at "\n" with a "\r" before it dropped.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Runs a command line to its end and returns its standard output as lines;
// nullopt when it could not be started or did not end in time.
std::optional<std::vector<std::string>> OutputOf(const std::string& commandLine)
{
    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 1 << 16))
        return std::nullopt;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::string cmd = commandLine;
    const bool started
        = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(write);
    std::optional<std::vector<std::string>> lines;
    if (started) {
        std::string text;
        char buffer[4096];
        DWORD got = 0;
        // The pipe breaks when the program and every handle it passed on end.
        while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got)
            text.append(buffer, got);
        if (WaitForSingleObject(pi.hProcess, kExitTimeoutMs) == WAIT_OBJECT_0)
            lines = Lines(text);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(read);
    return lines;
}

// The file in which unix_stderr.sh gives the Unix standard error of this
// program and of every program it starts, as a path of this program; "" when
// the test runs without it.
std::string UnixStderrFile()
{
    const char* path = getenv("QLX_UNIX_STDERR");
    if (!path || !*path)
        return "";
    // Z: is the root of the Unix side, in Wine's own root as well.
    std::string dos = std::string("Z:") + path;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
}

// The entries of the uninstallable software that carry the product's name,
// from the list the uninstaller prints: on its standard output, or, as Wine
// 10's does, on the Unix standard error, whose new part is read from
// stderrFile ("" to read the standard output only).
std::vector<std::string> ListedProduct(const std::string& stderrFile)
{
    const std::string command = SystemProgram("uninstaller.exe") + " --list";
    size_t before = 0;
    if (!stderrFile.empty()) {
        const auto bytes = ReadBytes(stderrFile);
        EXPECT_TRUE(bytes) << "cannot read " << stderrFile;
        before = bytes ? bytes->size() : 0;
    }
    auto lines = OutputOf(command);
    EXPECT_TRUE(lines) << command << " did not run to its end";
    std::vector<std::string> all = lines.value_or(std::vector<std::string> {});
    if (!stderrFile.empty()) {
        // The program has ended: what it wrote to the file is there.
        const auto bytes = ReadBytes(stderrFile).value_or(std::vector<BYTE> {});
        if (bytes.size() > before) {
            const auto more = Lines(std::string(bytes.begin() + before, bytes.end()));
            all.insert(all.end(), more.begin(), more.end());
        }
    }
    std::vector<std::string> found;
    for (const std::string& line : all)
        if (line.find(kDisplayName) != std::string::npos)
            found.push_back(line);
    return found;
}

// A visible top-level window showing the product's name, in any process.
HWND ProductWindow()
{
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, nullptr, kDisplayName)) != nullptr)
        if (IsWindowVisible(window))
            return window;
    return nullptr;
}

class SystemReadersTest : public SetupTest {
protected:
    void TearDown() override
    {
        // The installed program must be gone before its directory is cleaned.
        if (HWND window = ProductWindow()) {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            m_product.Attach(pid);
        }
        m_product.Kill();
        m_start.Kill();
        SetupTest::TearDown();
    }

    CProcess m_start;
    CProcess m_product;
};

TEST_F(SystemReadersTest, UninstallerListsTheProductOnceInstalled)
{
    const std::string stderrFile = UnixStderrFile();
    if (WineMajor() >= 10 && stderrFile.empty())
        GTEST_SKIP() << "Wine " << WineMajor() << "'s uninstaller --list writes its list to the Unix standard error "
                     << "of Wine's processes, which this test reads only under unix_stderr.sh (as CTest runs it)";
    EXPECT_EQ(ListedProduct(stderrFile), std::vector<std::string> {});
    ASSERT_NO_FATAL_FAILURE(InstallInto(""));
    // Each entry is "key|||display name", once.
    EXPECT_EQ(ListedProduct(stderrFile), std::vector<std::string> { "Quorlax Text v1.0|||Quorlax for Text" });
}

// Started by its bare name from a directory that holds no QLX.exe, so only
// the App Paths record can lead start to it.
TEST_F(SystemReadersTest, StartRunsTheInstalledProgramByItsName)
{
    ASSERT_NO_FATAL_FAILURE(InstallInto(""));
    ASSERT_FALSE(FileExists(JoinPath(kWorkDir, kMainProgram)));
    const std::string command = SystemProgram("start.exe") + " QLX.exe";
    ASSERT_TRUE(m_start.Run(command, kWorkDir)) << command << ": " << GetLastError();
    HWND window = nullptr;
    WaitUntil([&] { return (window = ProductWindow()) != nullptr; }, kWindowTimeoutMs);
    ASSERT_NE(window, nullptr) << "no window \"" << kDisplayName << "\" after " << command;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    ASSERT_TRUE(m_product.Attach(pid));
    EXPECT_EQ(Lower(ProcessImagePath(pid)), Lower(kInstalledExe));
    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(m_product.WaitExit()) << "QLX.exe still running after WM_CLOSE";
    EXPECT_EQ(m_product.ExitCode(), 0u);
}

}  // namespace
}  // namespace e2e
