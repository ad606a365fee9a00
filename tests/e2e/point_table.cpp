/*
 * Drives one table row: a counting run lists the calls the row's process makes, then chosen calls
 * are acted on in fresh runs and both ways back are tried from what each leaves. StartRow comes
 * first, since the rest reads the row, the sentinel path and the snapshot it stores. Counting and
 * trying share Arrange and RunUnderDebugger, so a call number from the first names the same call
 * in the second. The process members are reused by each run, which is why EndPrograms closes them
 * in between.
 */
#include "point_table.h"

#include <cstdlib>
#include <iostream>

namespace e2e {

std::string TableLine(const char* tag, const std::string& text)
{
    std::string head = std::string("[ ") + tag;
    // Pads or cuts to 11 characters so that the closing bracket lines up: "[ point" has 7 and gets
    // 4 spaces, and a tag longer than 9 loses its end.
    head.resize(11, ' ');
    return head + "] " + text;
}

void PointTableTest::StartRow(const CRow& row)
{
    m_row = row;
    ASSERT_NO_FATAL_FAILURE(SetupTest::SetUp());
    m_sentinel = JoinPath(kDefaultDir, kSentinelName);
    if (m_row.usersFolder) {
        ASSERT_NO_FATAL_FAILURE(MakeUsersFolder());
    }
    // Taken after the user's folder is made, so that folder and file count as part of the state to
    // be restored.
    m_before = SnapshotPrefix();
}

void PointTableTest::TearDown()
{
    EndPrograms();
    SetupTest::TearDown();
}

void PointTableTest::EndPrograms()
{
    m_debugger.Stop();
    EndUninstall(m_uninstall, m_copy);
    m_uninstall.Close();
    m_copy.Close();
    m_setup.Close();
}

void PointTableTest::MakeUsersFolder()
{
    ASSERT_TRUE(CreateDirectoryA(kDefaultDir, nullptr));
    ASSERT_TRUE(WriteBytes(m_sentinel, kSentinelText));
    ASSERT_TRUE(SetWriteTime(m_sentinel, FixedInstallTime()));
}

bool PointTableTest::SentinelKept() const
{
    // A missing file compares unequal and counts as not kept; only the bytes are compared, not the
    // write time.
    return !m_row.usersFolder || ReadBytes(m_sentinel) == kSentinelText;
}

void PointTableTest::Reset(bool check)
{
    EndPrograms();
    // Must come before MakeUsersFolder, whose CreateDirectoryA fails on a folder that is still
    // there.
    m_prefix.Clean();
    RemoveNewCopies();
    if (m_row.usersFolder) {
        ASSERT_NO_FATAL_FAILURE(MakeUsersFolder());
    }
    if (!check)
        return;
    const CPrefixChanges changes = ChangesSince(m_before);
    ASSERT_EQ(changes.disk, std::vector<std::string> {}) << "the C: drive was not put back";
    ASSERT_EQ(changes.machine, std::vector<std::string> {}) << "HKEY_LOCAL_MACHINE\\Software was not put back";
    ASSERT_EQ(changes.user, std::vector<std::string> {}) << "HKEY_CURRENT_USER\\Software was not put back";
}

void PointTableTest::Arrange()
{
    if (m_row.program == EProgram::kFreshInstall)
        return;
    // Started without the debugger, so this installation's calls are not among the counted ones.
    ASSERT_TRUE(m_setup.Start(m_paths.setupExe, kWorkDir)) << "setup.exe did not start: error " << GetLastError();
    const CSetupSeen run = DriveSetup(m_setup);
    ASSERT_TRUE(run.finished) << "the installation before the point did not finish";
}

std::vector<WatchedCall> PointTableTest::RunUnderDebugger(CutPoint at, CSetupSeen* setup, CUninstallSeen* uninstall)
{
    // Replaces whatever process the caller set; at is a copy, so the caller's own stays as it was.
    at.process = m_row.process;
    if (m_row.program == EProgram::kUninstall) {
        EXPECT_TRUE(m_debugger.Run("\"" + JoinPath(kDefaultDir, kUninstaller) + "\"", "", at));
        // The driver attaches to the first process even when the row acts on the second; the copy
        // is handed over through m_copy.
        if (m_uninstall.Attach(m_debugger.WaitProcess(0)))
            *uninstall = DriveUninstall(m_uninstall, m_copy);
    } else {
        EXPECT_TRUE(m_debugger.Run("\"" + m_paths.setupExe + "\"", kWorkDir, at));
        if (m_setup.Attach(m_debugger.WaitProcess(0)))
            *setup = DriveSetup(m_setup);
    }
    EXPECT_TRUE(m_debugger.WaitDone(60000)) << "the programs under the debugger still run";
    EXPECT_EQ(m_debugger.Error(), "");
    if (at.call) {
        EXPECT_TRUE(m_debugger.WaitCut(0)) << "the run ended before the point";
    }
    auto calls = m_debugger.Calls();
    m_debugger.Stop();
    EndPrograms();
    // With process 1 and only one process seen, the result is empty instead of an index past the
    // end.
    return static_cast<int>(calls.size()) > m_row.process ? calls[m_row.process] : std::vector<WatchedCall> {};
}

std::vector<WatchedCall> PointTableTest::CountPoints()
{
    CSetupSeen setup;
    CUninstallSeen uninstall;
    std::vector<WatchedCall> calls;
    // ASSERT macros return without a value, so they need a void function to leave; HasFatalFailure
    // then tells the outer one.
    [&] {
        ASSERT_NO_FATAL_FAILURE(Arrange());
        calls = RunUnderDebugger({}, &setup, &uninstall);
        ASSERT_FALSE(calls.empty()) << "the counting run reached no point";
        if (m_row.program == EProgram::kUninstall) {
            ASSERT_TRUE(uninstall.report) << "the counting run showed no final message";
        } else {
            ASSERT_TRUE(setup.finished) << "the counting run did not finish";
        }
    }();
    if (HasFatalFailure())
        return {};
    std::string list;
    for (size_t i = 0; i < calls.size(); ++i)
        list += "  " + std::to_string(i + 1) + " " + Describe(calls[i]) + (calls[i].deletes ? " (deletes)" : "") + "\n";
    std::cout << TableLine("points", std::string(m_row.name) + ":") << "\n" << list << std::flush;
    return calls;
}

// With count 10 and step 4 it gives 1, 5, 9 and then 10; with count 9 the last is already there
// and is not added twice. A count of 0 gives none. The step must be positive or the loop would not
// end; a variable that is not a positive number falls back to every.
std::vector<int> PointTableTest::Sample(int count, int every)
{
    const char* by = getenv("QLX_CUT_EVERY");
    const int step = by && atoi(by) > 0 ? atoi(by) : every;
    std::vector<int> points;
    for (int point = 1; point <= count; point += step)
        points.push_back(point);
    if (!points.empty() && points.back() != count)
        points.push_back(count);
    return points;
}

void PointTableTest::Print(const std::string& line) const
{
    std::cout << TableLine("point", std::string(m_row.name) + ": " + line) << std::endl;
}

void PointTableTest::TryPoint(const CutPoint& at, const WatchedCall& expected, const Judge& judge, CTally* tally)
{
    ++tally->tried;
    CLeft left;
    left.partial = true;
    left.recordNeedsUninstaller = m_row.program == EProgram::kUninstall;
    for (int route = 0; route < 2; ++route) {
        ASSERT_NO_FATAL_FAILURE(Reset());
        ASSERT_NO_FATAL_FAILURE(Arrange());
        CSetupSeen setup;
        CUninstallSeen uninstall;
        const auto reached = RunUnderDebugger(at, &setup, &uninstall);
        // Calls are numbered from 1, so at.call must be at least 1, and the size is checked before
        // indexing. A cut at call 5 must leave exactly 5 calls; other acts let the run go on, so 5
        // or more pass.
        if (static_cast<int>(reached.size()) < at.call || reached[at.call - 1].function != expected.function
            || (at.act == PointAct::kCut && static_cast<int>(reached.size()) != at.call)) {
            ADD_FAILURE() << "the run reached another point than the counting run";
            // The other route is still tried; this one adds nothing to the tally beyond the
            // point's tried.
            continue;
        }
        if (route == 0 && judge) {
            SCOPED_TRACE("the run itself");
            tally->judged += judge(setup, uninstall);
        }
        if (route == 0) {
            SCOPED_TRACE("setup again, then Uninstall");
            const bool recovered = SetupAgainThenUninstall({ kDefaultDir }, m_before) == ERouteEnd::kRecovered;
            EXPECT_TRUE(SentinelKept()) << m_sentinel << " changed";
            tally->setupAgain += recovered && SentinelKept();
        } else {
            SCOPED_TRACE("Uninstall at once");
            const ERouteEnd end = UninstallAtOnce({ kDefaultDir }, m_before, left);
            EXPECT_TRUE(SentinelKept()) << m_sentinel << " changed";
            // Counted apart from the recoveries, so a point that leaves nothing to uninstall with
            // does not lower the rate of this route.
            tally->uninstallable += end != ERouteEnd::kNotOpen;
            tally->uninstallAtOnce += end == ERouteEnd::kRecovered && SentinelKept();
        }
    }
}

// The two rates have different bases: setup again is measured against all points tried, Uninstall
// at once only against the uninstallable ones. The caller fills in reached, which TryPoint does
// not touch.
void PointTableTest::PrintTally(const CTally& tally, const std::string& what) const
{
    std::cout << TableLine("table",
        std::string(m_row.name) + what + ": " + std::to_string(tally.reached) + " points reached, "
            + std::to_string(tally.tried) + " tried; "
            + "recovered by setup again, then Uninstall: " + std::to_string(tally.setupAgain) + " of "
            + std::to_string(tally.tried) + "; by Uninstall at once: " + std::to_string(tally.uninstallAtOnce) + " of "
            + std::to_string(tally.uninstallable) + " that left an Uninstall.exe that runs or an Uninstall record")
              << std::endl;
}

}  // namespace e2e
