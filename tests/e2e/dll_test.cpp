// DLLs planted where our programs might look for them: beside setup.exe in
// a Downloads folder, and in the temporary folder, where the uninstaller
// makes its copy's folder. Wine is asked for Windows' order (native first,
// from the program's folder) for each planted name, through
// WINEDLLOVERRIDES; a planted DLL that is loaded leaves a file beside it.
#include "setup_test.h"

#include <algorithm>

namespace e2e {
namespace {

// Names of the run's overrides that Wine's own builtin DLLs import as a
// process starts, before any code of ours runs: Wine's import graph, not
// Windows'. They are planted in the temporary folder, which is no
// program's folder here, but not beside setup.exe.
const struct {
    const char* name;
    const char* reason;
} kWineImportGraph[] = {
    { "version", "Wine 8's builtin system DLLs import it at start; Windows' do not" },
};

bool IsWineImportGraph(const std::string& name)
{
    return std::any_of(std::begin(kWineImportGraph), std::end(kWineImportGraph),
        [&](const auto& entry) { return Lower(name) == entry.name; });
}

// The names WINEDLLOVERRIDES asks native-first order for ("a,b=n,b;...").
std::vector<std::string> NativeFirstNames()
{
    std::vector<std::string> names;
    std::string overrides = EnvOr("WINEDLLOVERRIDES", "") + ";";
    for (size_t start = 0, end; (end = overrides.find(';', start)) != std::string::npos; start = end + 1) {
        const std::string entry = overrides.substr(start, end - start);
        const size_t equals = entry.find('=');
        if (equals == std::string::npos || entry.substr(equals + 1) != "n,b")
            continue;
        const std::string list = entry.substr(0, equals) + ",";
        for (size_t from = 0, comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1)
            if (comma > from)
                names.push_back(Lower(list.substr(from, comma - from)));
    }
    return names;
}

class PlantedDllTest : public SetupTest {
protected:
    void SetUp() override
    {
        m_names = NativeFirstNames();
        if (std::find(m_names.begin(), m_names.end(), "lz32") == m_names.end())
            GTEST_SKIP() << "WINEDLLOVERRIDES asks Windows' order for no lz32 (e2e.dlls sets it): "
                         << EnvOr("WINEDLLOVERRIDES", "");
        ASSERT_NO_FATAL_FAILURE(SetupTest::SetUp());
        m_downloads = JoinPath(kWorkDir, "Downloads");
        ASSERT_TRUE(CreateDirectoryA(kWorkDir, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CreateDirectoryA(m_downloads.c_str(), nullptr));
        m_setupCopy = JoinPath(m_downloads, "setup.exe");
        ASSERT_TRUE(CopyFileA(m_paths.setupExe.c_str(), m_setupCopy.c_str(), TRUE));
        for (const std::string& name : m_names) {
            if (!IsWineImportGraph(name)) {
                ASSERT_NO_FATAL_FAILURE(Plant(m_downloads, name));
            }
            ASSERT_NO_FATAL_FAILURE(Plant(TempDir(), name));
        }
    }

    void TearDown() override
    {
        SetupTest::TearDown();
        for (const CPlanted& planted : m_planted) {
            DeleteFileA(planted.path.c_str());
            DeleteFileA(planted.Trace().c_str());
        }
    }

    struct CPlanted {
        std::string dir, file, path;
        std::string Trace() const { return path + ".loaded"; }
    };

    void Plant(const std::string& dir, const std::string& name)
    {
        const CPlanted planted { dir, name + ".dll", JoinPath(dir, name + ".dll") };
        ASSERT_TRUE(CopyFileA(JoinPath(ModuleDir(), "qlx_e2e_planted.dll").c_str(), planted.path.c_str(), TRUE))
            << planted.path << ": " << GetLastError();
        m_planted.push_back(planted);
    }

    // The planted DLLs that a process loaded, with the programs that did.
    std::vector<std::string> Loaded() const
    {
        std::vector<std::string> loaded;
        for (const CPlanted& planted : m_planted) {
            auto trace = ReadText(planted.Trace());
            if (trace)
                loaded.push_back(planted.path + " by " + *trace);
        }
        std::sort(loaded.begin(), loaded.end());
        return loaded;
    }

    // The control: a program that asks for each name by itself, run from
    // dir, loads every DLL planted there. Their traces are then removed.
    void ExpectControlLoadsAll(const std::string& dir)
    {
        const std::string control = JoinPath(dir, "qlx-plant-control.exe");
        ASSERT_TRUE(CopyFileA(JoinPath(ModuleDir(), "qlx_e2e_plant_control.exe").c_str(), control.c_str(), TRUE));
        std::string command = "\"" + control + "\"";
        std::vector<std::string> expected;
        for (const CPlanted& planted : m_planted)
            if (planted.dir == dir) {
                command += " " + planted.file;
                expected.push_back(planted.path + " by " + control + "\r\n");
            }
        std::sort(expected.begin(), expected.end());
        CProcess run;
        ASSERT_TRUE(run.Run(command, dir)) << command;
        EXPECT_TRUE(run.WaitExit()) << command;
        EXPECT_EQ(run.ExitCode(), 0u) << "a planted DLL did not load: " << command;
        run.Close();
        DeleteFileA(control.c_str());
        EXPECT_FALSE(expected.empty()) << "nothing planted in " << dir;
        EXPECT_EQ(Lower(Loaded()), Lower(expected)) << "the planted DLLs do not show what loads them";
        for (const CPlanted& planted : m_planted)
            DeleteFileA(planted.Trace().c_str());
    }

    std::vector<std::string> m_names;
    std::vector<CPlanted> m_planted;
    std::string m_downloads;
    std::string m_setupCopy;
};

// setup.exe started from the Downloads folder, the product installed, then
// removed by its uninstaller, whose copy runs from a folder of its own in
// the temporary folder: no DLL planted beside setup.exe or in the
// temporary folder is loaded by any of them, and both complete.
TEST_F(PlantedDllTest, NoneIsLoadedAndInstallAndUninstallComplete)
{
    for (const auto& entry : kWineImportGraph)
        std::cout << "[ planted  ] " << entry.name << ".dll only in the temporary folder: " << entry.reason << "\n";
    ASSERT_NO_FATAL_FAILURE(ExpectControlLoadsAll(m_downloads));
    ASSERT_NO_FATAL_FAILURE(ExpectControlLoadsAll(TempDir()));

    // As the shell starts a program: in its own folder.
    ASSERT_TRUE(m_setup.Start(m_setupCopy, m_downloads)) << GetLastError();
    m_dialog.hwnd = m_setup.WaitDialog();
    ASSERT_NE(m_dialog.hwnd, nullptr) << "no dialog; running: " << m_setup.Running()
                                      << "; loaded: " << ::testing::PrintToString(Loaded());
    const COutcome outcome = PressOk();
    ASSERT_EQ(outcome.kind, COutcome::kFinished)
        << outcome.Describe() << "; loaded: " << ::testing::PrintToString(Loaded());
    CloseFinished();
    ExpectProductInstalled(kDefaultDir);
    ExpectRecords(kDefaultDir);

    ASSERT_NO_FATAL_FAILURE(StartUninstall());
    std::string report;
    ASSERT_NO_FATAL_FAILURE(ConfirmRemoval(&report));
    EXPECT_EQ(report, kRemoved);
    ExpectNoRecords();
    ExpectNoLinks();
    EXPECT_EQ(Loaded(), std::vector<std::string> {});
}

// Without the system's LZ32 (Wine told to load none), the install stops
// before its first write as at a failed expansion, and the dialog is back
// to editing.
class NoExpansionTest : public SetupTest {
protected:
    void SetUp() override
    {
        if (Lower(EnvOr("WINEDLLOVERRIDES", "")).find("lz32=d") == std::string::npos)
            GTEST_SKIP() << "WINEDLLOVERRIDES does not disable lz32 (e2e.dlls.none sets it)";
        ASSERT_NO_FATAL_FAILURE(SetupTest::SetUp());
    }
};

TEST_F(NoExpansionTest, IsReportedAsAFailedExpansion)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const COutcome outcome = PressOk();
    ASSERT_EQ(outcome.kind, COutcome::kMessageBox) << outcome.Describe();
    EXPECT_EQ(outcome.box.text, kErrorInstalling);
    EXPECT_EQ(outcome.box.buttons, std::vector<int> { IDOK });
    ASSERT_NO_FATAL_FAILURE(Answer(kErrorInstalling, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return m_dialog.Editing(); }, 5000)) << "not back to editing";
    EXPECT_EQ(ListDir(kDefaultDir), std::vector<std::string> {}) << "in " << kDefaultDir;
    ExpectNoRecords();
    ExpectNoLinks();
}

}  // namespace
}  // namespace e2e
