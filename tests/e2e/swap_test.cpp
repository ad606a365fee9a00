// setup.exe paused just before each of its writes while another program of
// the user's moves the install directory aside and puts a link to a folder
// of someone else's at its name. The directory setup made or found is held
// from then on: the move is refused, or, where a system lets it happen,
// nothing is written into what the link leads to and the final message does
// not say the product is installed where it is not.
#include <iostream>
#include <optional>

#include "point_table.h"

namespace e2e {
namespace {

const CRow kSwapRows[] = {
    { "FreshInstall", EProgram::kFreshInstall, 0, 1, false },
    { "Reinstall", EProgram::kReinstall, 0, 1, true },
};

const char kAsideDir[] = "C:\\QlxAside";
const char kOthersDir[] = "C:\\QlxOthers";

// What the other program managed at the point.
struct CSwap {
    bool folderThere = false;  // the install directory was there to move
    bool moved = false;        // and it moved it aside
    DWORD error = 0;           // why the move failed
    bool linked = false;       // and put the link at its name
};

class SwapTest : public PointTableTest, public ::testing::WithParamInterface<CRow> {
protected:
    void SetUp() override
    {
        // Whatever a run stopped halfway left, before the row's state is
        // taken.
        RemoveTree(kAsideDir);
        RemoveTree(kOthersDir);
        ASSERT_NO_FATAL_FAILURE(StartRow(GetParam()));
        m_prefix.AddDir(kAsideDir);
        m_prefix.AddDir(kOthersDir);
    }

    // Runs the row with the swap at call `call`; true when what the row must
    // show held.
    bool TryPoint(int call, const WatchedCall& expected)
    {
        std::optional<CUnixLink> link;
        CSwap swap;
        [&] {
            ASSERT_NO_FATAL_FAILURE(Reset());
            ASSERT_NO_FATAL_FAILURE(Arrange());
            RemoveTree(kAsideDir);
            RemoveTree(kOthersDir);
            ASSERT_TRUE(CreateDirectoryA(kOthersDir, nullptr));
            ASSERT_TRUE(WriteText(JoinPath(kOthersDir, "notes.txt"), "someone else's"));
        }();
        if (HasFatalFailure())
            return false;
        const TreeSnapshot others = SnapshotTree(kOthersDir, {});
        m_debugger.OnPause([&](const WatchedCall&) {
            swap.folderThere = DirExists(kDefaultDir);
            if (!swap.folderThere)
                return;
            swap.moved = MoveFileExA(kDefaultDir, kAsideDir, 0) != FALSE;
            if (!swap.moved) {
                swap.error = GetLastError();
                return;
            }
            // A program on Windows would make a junction; under Wine only a
            // Unix link can stand there.
            link.emplace(kDefaultDir, kOthersDir);
            swap.linked = link->ok();
        });
        CSetupSeen setup;
        CUninstallSeen uninstall;
        const auto reached = RunUnderDebugger({ 0, call, PointAct::kPause, 0 }, &setup, &uninstall);
        m_debugger.OnPause(nullptr);
        const bool samePoint
            = static_cast<int>(reached.size()) >= call && reached[call - 1].function == expected.function;
        EXPECT_TRUE(samePoint) << "the run reached another point than the counting run";

        const auto changed = DiffTrees(others, SnapshotTree(kOthersDir, {}));
        EXPECT_TRUE(changed.empty()) << "written into the folder the link leads to: "
                                     << ::testing::PrintToString(changed);
        bool held = samePoint && changed.empty();
        if (swap.moved) {
            EXPECT_TRUE(swap.linked) << "the link could not be made";
            // The directory the records and links would name is not where
            // the files are: setup must not say it installed.
            EXPECT_FALSE(setup.finished) << "said installed after its directory was moved";
            held = held && !setup.finished;
        } else if (swap.folderThere) {
            EXPECT_EQ(swap.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "the move failed otherwise";
        }
        if (setup.finished) {
            for (const char* name : kInstalledFiles)
                EXPECT_TRUE(FileExists(JoinPath(kDefaultDir, name))) << name << " is not where setup said";
        }
        link.reset();
        return held;
    }
};

TEST_P(SwapTest, NothingGoesWhereAMovedFolderLeads)
{
    const std::vector<WatchedCall> calls = CountPoints();
    ASSERT_FALSE(calls.empty());
    int tried = 0, held = 0, refused = 0;
    for (int call : Sample(static_cast<int>(calls.size()), GetParam().every)) {
        const std::string point = "swap before call " + std::to_string(call) + " of " + std::to_string(calls.size())
            + ": " + Describe(calls[call - 1]);
        Print(point);
        SCOPED_TRACE(point);
        ++tried;
        held += TryPoint(call, calls[call - 1]);
        refused += DirExists(kDefaultDir) && !DirExists(kAsideDir);
    }
    RemoveTree(kAsideDir);
    RemoveTree(kOthersDir);
    ASSERT_NO_FATAL_FAILURE(Reset(true));
    std::cout << TableLine("table",
        std::string(GetParam().name) + ": " + std::to_string(held) + " of " + std::to_string(tried)
            + " points held; the move refused at " + std::to_string(refused))
              << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Table, SwapTest, ::testing::ValuesIn(kSwapRows),
    [](const ::testing::TestParamInfo<CRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
