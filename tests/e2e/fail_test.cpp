// The calls of setup.exe and both Uninstall.exe processes made to fail, one
// at a time, as the system fails them: for every file, folder and registry
// write or delete in a program's trace, each realistic error in turn, and
// for a delete also the one that is accepted and not done. After each, the
// final message is true, nothing of the user's changed, and both routes
// back of the cut table bring the prefix back. And at every file path a
// program writes, stamps or deletes, a link planted to a file outside:
// that file keeps its bytes and times, and the final message is true.
#include <iostream>
#include <optional>

#include "point_table.h"

namespace e2e {
namespace {

// The errors a call may meet on a user's machine.
struct CFailure {
    const char* name;
    PointAct act;
    DWORD error;
};
const CFailure kFailures[] = {
    { "access denied", PointAct::kFail, ERROR_ACCESS_DENIED },
    { "sharing violation", PointAct::kFail, ERROR_SHARING_VIOLATION },
    { "disk full", PointAct::kFail, ERROR_DISK_FULL },
    { "path not found", PointAct::kFail, ERROR_PATH_NOT_FOUND },
    // Deletes only.
    { "accepted, not done", PointAct::kAcceptUndone, 0 },
};
const int kFailureCount = sizeof kFailures / sizeof *kFailures;

// The rows' steps are prime to the number of failures a call takes and to
// the calls setup.exe makes for each file, so that the points tried fall on
// each call and failure in turn.
const CRow kFailRows[] = {
    { "FreshInstall", EProgram::kFreshInstall, 0, 13, false },
    { "Reinstall", EProgram::kReinstall, 0, 13, true },
    { "Uninstall", EProgram::kUninstall, 0, 3, true },
    { "UninstallCopy", EProgram::kUninstall, 1, 7, true },
};

bool Contains(const std::string& text, const std::string& part)
{
    return Lower(text).find(Lower(part)) != std::string::npos;
}

// setup.exe's texts for a failure.
const char* const kSetupFailures[]
    = { kCannotCreate, kNoSpace, kErrorInstalling, "File Error", "Invalid Path", "Path too long" };
// Uninstall.exe's when it cannot begin.
const char kNothingRemoved[] = "Nothing was removed.";

class FailTableTest : public PointTableTest {
protected:
    // The message setup.exe ended with is true: success with each of the
    // product's files whole, or one of its failures.
    bool SetupMessageTrue(const CSetupSeen& seen)
    {
        if (seen.finished) {
            bool whole = true;
            for (const char* name : kInstalledFiles) {
                const std::string path = JoinPath(kDefaultDir, name);
                const bool same = ReadBytes(path) == ReadBytes(Product(name));
                EXPECT_TRUE(same) << "\"" << kSuccessNote << "\" with " << path << " not whole";
                whole = whole && same;
            }
            return whole;
        }
        const std::string last = seen.boxes.empty() ? "" : seen.boxes.back();
        const bool known = std::any_of(std::begin(kSetupFailures), std::end(kSetupFailures),
            [&](const char* text) { return last.rfind(text, 0) == 0; });
        EXPECT_TRUE(known) << "setup.exe neither finished nor showed a failure; last message \"" << last << "\"";
        return known;
    }

    // The message Uninstall.exe ended with is true about what stays.
    bool UninstallMessageTrue(const CUninstallSeen& seen, bool folderOurs)
    {
        if (!seen.report) {
            ADD_FAILURE() << "Uninstall.exe showed no final message " << seen.copyEnd;
            return false;
        }
        const std::string& report = *seen.report;
        // The product's files, links and records, as installed.
        const size_t kWholeProduct = kInstalledFileCount + 4;
        if (Contains(report, kNothingRemoved)) {
            const size_t stays = StaysFor(kDefaultDir).size();
            EXPECT_EQ(stays, kWholeProduct) << "\"" << report << "\" and yet something of the product went";
            return stays == kWholeProduct;
        }
        const int parts = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        ExpectReportTrue(report, kDefaultDir, folderOurs);
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int i = parts; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).failed())
                return false;
        return true;
    }
};

// One row of the fail-each-call table.
class FailEachCallTest : public FailTableTest, public ::testing::WithParamInterface<CRow> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartRow(GetParam())); }
};

TEST_P(FailEachCallTest, EveryFailureIsToldTrulyAndRecovers)
{
    const CRow& row = GetParam();
    const std::vector<WatchedCall> calls = CountPoints();
    ASSERT_FALSE(calls.empty());
    struct CPair {
        int call;
        int failure;
    };
    std::vector<CPair> pairs;
    for (int call = 1; call <= static_cast<int>(calls.size()); ++call)
        for (int f = 0; f < kFailureCount; ++f)
            if (kFailures[f].act != PointAct::kAcceptUndone || calls[call - 1].deletes)
                pairs.push_back({ call, f });
    CTally tallies[kFailureCount] = {};
    for (CTally& tally : tallies)
        tally.reached = 0;
    for (const CPair& pair : pairs)
        ++tallies[pair.failure].reached;
    const bool folderOurs = row.program == EProgram::kUninstall;
    for (int index : Sample(static_cast<int>(pairs.size()), row.every)) {
        const CPair& pair = pairs[index - 1];
        const WatchedCall& call = calls[pair.call - 1];
        const CFailure& failure = kFailures[pair.failure];
        const std::string point = "call " + std::to_string(pair.call) + " of " + std::to_string(calls.size()) + " "
            + Describe(call) + ", " + failure.name;
        Print(point);
        SCOPED_TRACE(point);
        const Judge judge = [&](const CSetupSeen& setup, const CUninstallSeen& uninstall) {
            const bool told = row.program == EProgram::kUninstall ? UninstallMessageTrue(uninstall, folderOurs)
                                                                  : SetupMessageTrue(setup);
            EXPECT_TRUE(SentinelKept()) << m_sentinel << " changed";
            return told && SentinelKept();
        };
        ASSERT_NO_FATAL_FAILURE(
            TryPoint({ 0, pair.call, failure.act, failure.error }, call, judge, &tallies[pair.failure]));
    }
    ASSERT_NO_FATAL_FAILURE(Reset(true));
    for (int f = 0; f < kFailureCount; ++f) {
        const CTally& t = tallies[f];
        if (!t.reached)
            continue;
        std::cout << TableLine("table",
            std::string(row.name) + ", " + kFailures[f].name + ": " + std::to_string(t.reached) + " points, "
                + std::to_string(t.tried) + " tried; message true and the user's file kept: " + std::to_string(t.judged)
                + " of " + std::to_string(t.tried)
                + "; recovered by setup again, then Uninstall: " + std::to_string(t.setupAgain) + " of "
                + std::to_string(t.tried) + "; by Uninstall at once: " + std::to_string(t.uninstallAtOnce) + " of "
                + std::to_string(t.uninstallable) + " that left an Uninstall.exe that runs or an Uninstall record")
                  << std::endl;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FailEachCallTest, ::testing::ValuesIn(kFailRows),
    [](const ::testing::TestParamInfo<CRow>& info) { return std::string(info.param.name); });

// The plant-at-each-path table: its rows are the fail table's, each path
// tried whole.
const char kVictimDir[] = "C:\\QlxVictim";
const char kVictimName[] = "sentinel.txt";

enum class EPlant { kUnixLink, kHardLink };

class PlantAtEachPathTest : public FailTableTest, public ::testing::WithParamInterface<CRow> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartRow(GetParam()));
        m_prefix.AddDir(kVictimDir);
    }

    // The files the row's program writes, stamps or deletes, each once;
    // its copies' names in the temporary folder are new each run.
    static std::vector<std::string> Paths(const std::vector<WatchedCall>& calls)
    {
        std::vector<std::string> paths;
        for (const WatchedCall& call : calls) {
            if (call.function.find("Directory") != std::string::npos || call.function.rfind("Reg", 0) == 0)
                continue;
            std::string path = call.what;
            if (path.rfind("\\\\?\\", 0) == 0)
                path = path.substr(4);
            // The uninstaller under test is the program run, not a path it
            // writes.
            if (path.empty() || Contains(path, TempDir()) || Contains(path, std::string("\\") + kUninstaller))
                continue;
            if (std::none_of(paths.begin(), paths.end(), [&](const std::string& p) { return Lower(p) == Lower(path); }))
                paths.push_back(path);
        }
        return paths;
    }

    // The row's program with the entry at path a link to the victim, and
    // the victim as it was.
    bool TryPlant(const std::string& path, EPlant plant)
    {
        const std::string victim = JoinPath(kVictimDir, kVictimName);
        [&] {
            ASSERT_NO_FATAL_FAILURE(Reset());
            ASSERT_NO_FATAL_FAILURE(Arrange());
            RemoveTree(kVictimDir);
            ASSERT_TRUE(CreateDirectoryA(kVictimDir, nullptr));
            ASSERT_TRUE(WriteText(victim, "the user's own"));
            ASSERT_TRUE(SetWriteTime(victim, { 0x12345678, 0x01c00000 }));
            const std::string folder = path.substr(0, path.find_last_of('\\'));
            if (!DirExists(folder)) {
                ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
            }
            DeleteFileA(path.c_str());
        }();
        if (HasFatalFailure())
            return false;
        const TreeSnapshot victims = SnapshotTree(kVictimDir, {});
        std::optional<CUnixLink> link;
        if (plant == EPlant::kUnixLink) {
            link.emplace(path, victim);
            EXPECT_TRUE(link->ok()) << path;
        } else {
            EXPECT_TRUE(CreateHardLinkA(path.c_str(), victim.c_str(), nullptr)) << path << ": " << GetLastError();
        }
        bool told = false;
        if (GetParam().program == EProgram::kUninstall) {
            const bool folderOurs = FolderIsTheProducts(kDefaultDir);
            CUninstallSeen seen;
            if (m_uninstall.Run("\"" + JoinPath(kDefaultDir, kUninstaller) + "\"", "")) {
                if (GetParam().process == 1)
                    seen = DriveUninstall(m_uninstall, m_copy);
            }
            told = UninstallMessageTrue(seen, folderOurs);
        } else {
            EXPECT_TRUE(m_setup.Start(m_paths.setupExe, kWorkDir));
            told = SetupMessageTrue(DriveSetup(m_setup));
        }
        EndPrograms();
        const bool kept
            = DiffTrees(victims, SnapshotTree(kVictimDir, {})).empty() && ReadText(victim) == "the user's own";
        EXPECT_TRUE(kept) << victim
                          << " changed: " << ::testing::PrintToString(DiffTrees(victims, SnapshotTree(kVictimDir, {})));
        link.reset();
        DeleteFileA(path.c_str());
        return told && kept;
    }
};

TEST_P(PlantAtEachPathTest, WhatALinkLeadsToStaysAndTheMessageIsTrue)
{
    const CRow& row = GetParam();
    const std::vector<WatchedCall> calls = CountPoints();
    ASSERT_FALSE(calls.empty());
    const auto paths = Paths(calls);
    int tried[2] = {}, held[2] = {};
    for (const std::string& path : paths) {
        for (EPlant plant : { EPlant::kUnixLink, EPlant::kHardLink }) {
            const char* kind = plant == EPlant::kUnixLink ? "a Unix link" : "a hard link";
            const std::string point = path + ", " + kind;
            Print(point);
            SCOPED_TRACE(point);
            const int i = plant == EPlant::kUnixLink ? 0 : 1;
            ++tried[i];
            held[i] += TryPlant(path, plant);
        }
    }
    RemoveTree(kVictimDir);
    ASSERT_NO_FATAL_FAILURE(Reset(true));
    std::cout << TableLine("table",
        std::string(row.name) + ": " + std::to_string(paths.size()) + " paths; Unix links: " + std::to_string(held[0])
            + " of " + std::to_string(tried[0]) + " held; hard links: " + std::to_string(held[1]) + " of "
            + std::to_string(tried[1]) + " held")
              << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Table, PlantAtEachPathTest, ::testing::ValuesIn(kFailRows),
    [](const ::testing::TestParamInfo<CRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
