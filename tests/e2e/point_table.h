// What the tables that act at each point of a program's trace share: a row
// (setup.exe fresh or over an installation, Uninstall.exe or its copy), the
// state it starts from, the program run under the cut debugger by a user who
// takes every default, the points a row tries, and both routes back from the
// state a point leaves.
#pragma once

#include <functional>

#include "recovery.h"
#include "support/debugger.h"

namespace e2e {

enum class EProgram { kFreshInstall, kReinstall, kUninstall };

struct CRow {
    const char* name;
    EProgram program;
    int process;  // the counted process acted on: 0 the one started, 1 the uninstaller's copy
    int every;    // points tried in CI: the first, every so many after it, and the last
    // The install directory is the user's before the first run, with a
    // file of the user's in it.
    bool usersFolder;
};

inline void PrintTo(const CRow& row, std::ostream* os)
{
    *os << row.name;
}

// How the points of one row fared.
struct CTally {
    int reached = 0, tried = 0;
    int judged = 0;           // whose run's final message and disk were as they must be
    int setupAgain = 0;       // recovered by setup again, then Uninstall
    int uninstallable = 0;    // left an Uninstall.exe that runs or an Uninstall record
    int uninstallAtOnce = 0;  // recovered by that Uninstall.exe at once
};

class PointTableTest : public RecoveryTest {
protected:
    // The row's state before the first run; called by the row's SetUp.
    void StartRow(const CRow& row);
    void TearDown() override;

    void EndPrograms();
    // Made with fixed times, so that it can be made again the same.
    void MakeUsersFolder();
    bool SentinelKept() const;
    // Puts the prefix back as it was before the first run, whatever the
    // programs left in the product's places. Only the last one compares the
    // whole prefix: a route that recovers has left it so, and what a point
    // leaves elsewhere shows in the next route's comparison.
    void Reset(bool check = false);
    // The state the program under test starts from: installed, for a
    // reinstall and for the uninstaller.
    void Arrange();
    // Runs the row's program under the debugger, acting at `at` (call 0: to
    // its end), and returns the calls it counted in the row's process.
    std::vector<WatchedCall> RunUnderDebugger(CutPoint at, CSetupSeen* setup, CUninstallSeen* uninstall);
    // A run to the end that counts the row's points and prints them.
    std::vector<WatchedCall> CountPoints();
    // The points 1..count a row tries: every so many (QLX_CUT_EVERY when it
    // is set, for a run by hand), and the last.
    static std::vector<int> Sample(int count, int every);
    // Prints a line of the table's output as it goes.
    void Print(const std::string& line) const;

    // Each route back from the state a run acting at `at` leaves, each from
    // a run of its own. judge checks that run's messages and disk before
    // the first route and says whether they held.
    using Judge = std::function<bool(const CSetupSeen&, const CUninstallSeen&)>;
    void TryPoint(const CutPoint& at, const WatchedCall& expected, const Judge& judge, CTally* tally);
    // The tally of a row, printed.
    void PrintTally(const CTally& tally, const std::string& what) const;

    CRow m_row {};
    CPrefixSnapshot m_before;
    std::string m_sentinel;
    CutDebugger m_debugger;
};

// The user's file in a users-folder row.
inline const char kSentinelName[] = "thesis.txt";
inline const std::vector<BYTE> kSentinelText = { 'm', 'i', 'n', 'e', '\r', '\n' };
// A table's output line, as GoogleTest's own are set.
std::string TableLine(const char* tag, const std::string& text);

}  // namespace e2e
