// setup.exe and both Uninstall.exe processes cut off just before their
// writes, one point after another, and the two ways out a user has from the
// state each cut leaves: setup again and then Uninstall, which must bring
// the prefix back exactly as it was before the first run, or the folder's
// Uninstall.exe at once, which must remove everything of the product or name
// what stays.
#include "point_table.h"

namespace e2e {
namespace {

// One row per program and process; the points are what a counting run of it
// reaches. setup.exe makes the same few calls for each file it installs:
// its steps are prime to that count, so that the points tried fall on each
// of those calls in turn.
const CRow kCutRows[] = {
    { "FreshInstall", EProgram::kFreshInstall, 0, 4, false },
    { "FreshInstallIntoUsersFolder", EProgram::kFreshInstall, 0, 7, true },
    { "Reinstall", EProgram::kReinstall, 0, 5, true },
    { "Uninstall", EProgram::kUninstall, 0, 1, true },
    { "UninstallCopy", EProgram::kUninstall, 1, 1, true },
};

class CutTest : public PointTableTest, public ::testing::WithParamInterface<CRow> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartRow(GetParam())); }
};

TEST_P(CutTest, EveryStateLeftRecovers)
{
    const std::vector<WatchedCall> calls = CountPoints();
    ASSERT_FALSE(calls.empty());
    CTally tally;
    tally.reached = static_cast<int>(calls.size());
    for (int call : Sample(tally.reached, GetParam().every)) {
        const std::string point = "cut before call " + std::to_string(call) + " of " + std::to_string(tally.reached)
            + ": " + Describe(calls[call - 1]);
        Print(point);
        SCOPED_TRACE(point);
        ASSERT_NO_FATAL_FAILURE(TryPoint({ 0, call }, calls[call - 1], nullptr, &tally));
    }
    ASSERT_NO_FATAL_FAILURE(Reset(true));
    PrintTally(tally, "");
}

INSTANTIATE_TEST_SUITE_P(Table, CutTest, ::testing::ValuesIn(kCutRows),
    [](const ::testing::TestParamInfo<CRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
