// mkpayload under the call shim: every file call it makes is made to fail in
// turn, and a link is planted at every path it writes, and what it reports
// must match what the disk then holds.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "codec_cases.h"
#include "host_support.h"

namespace {

// What a folder holds: each entry's mode and a digest of its contents (a
// link's text).
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const std::filesystem::path& dir)
{
    Snapshot snapshot;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        struct stat status;
        lstat(entry.path().c_str(), &status);
        std::string contents;
        if (S_ISLNK(status.st_mode))
            contents = std::filesystem::read_symlink(entry.path()).string();
        else if (S_ISREG(status.st_mode))
            contents = ReadText(entry.path());
        snapshot[entry.path().filename().string()]
            = std::to_string(status.st_mode) + ":" + std::to_string(std::hash<std::string>()(contents));
    }
    return snapshot;
}

// A file outside the folder that a planted link leads to: it must keep its
// bytes, mode and modification time.
struct CSentinel {
    std::vector<std::uint8_t> bytes;
    struct stat status;
};

CSentinel Look(const std::filesystem::path& path)
{
    CSentinel sentinel { ReadBytes(path), {} };
    stat(path.c_str(), &sentinel.status);
    return sentinel;
}

bool Same(const CSentinel& a, const CSentinel& b)
{
    return a.bytes == b.bytes && a.status.st_ino == b.status.st_ino && a.status.st_mode == b.status.st_mode
        && a.status.st_mtim.tv_sec == b.status.st_mtim.tv_sec && a.status.st_mtim.tv_nsec == b.status.st_mtim.tv_nsec;
}

// One call of a trace: its name and the path arguments it writes through.
struct CCall {
    std::string name;
    std::vector<std::string> written;  // "@0", "@1"
};

const struct Scenario {
    const char* name;
    const char* args;    // run in the folder
    const char* target;  // the file that gets the payload
    bool bSucceeds;
} kScenarios[] = {
    { "replace", "build -v p.bin QLX.exe QLX.hlp", "p.bin", true },
    { "new", "build -v new.bin QLX.exe QLX.hlp", "new.bin", true },
    { "link", "build -v to-p QLX.exe QLX.hlp", "p.bin", true },
    { "input missing", "build -v p.bin QLX.exe missing", "p.bin", false },
};

const struct {
    int nErrno;
    const char* name;
} kErrors[] = { { EACCES, "EACCES" }, { ENOSPC, "ENOSPC" }, { ENOENT, "ENOENT" }, { EIO, "EIO" } };

class MkpayloadCalls : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        std::filesystem::create_directory(Path("outside"));
        WriteBytes(Path("outside/sentinel"), Bytes("a user's own file, not a payload\n"));
        const char* pszEvery = std::getenv("QLX_CALL_EVERY");
        m_nEvery = pszEvery ? std::max(1, std::atoi(pszEvery)) : 0;
    }

    // The folder as each run finds it: the inputs, an old payload p.bin and
    // a link to it.
    void Fresh()
    {
        std::filesystem::remove_all(Path("work"));
        std::filesystem::create_directory(Path("work"));
        WriteBytes(Path("work/QLX.exe"), TextLines(3000, 1));
        WriteBytes(Path("work/QLX.hlp"), RandomBytes(2000, 2));
        WriteBytes(Path("work/QLX.cnt"), Bytes("[Index]\r\n"));
        ASSERT_EQ(Run("cd work && " + Quote(MKPAYLOAD_PATH) + " build p.bin QLX.cnt"), 0) << m_err;
        std::filesystem::create_symlink("p.bin", Path("work/to-p"));
    }

    int Shimmed(const std::string& env, const char* args)
    {
        return Run(
            "cd work && " + env + " LD_PRELOAD=" + Quote(CALL_SHIM_PATH) + " " + Quote(MKPAYLOAD_PATH) + " " + args);
    }

    std::vector<CCall> Trace(const char* args)
    {
        Fresh();
        std::filesystem::remove(Path("trace"));
        Shimmed("QLX_SHIM_TRACE=" + Quote(Path("trace").string()), args);
        std::vector<CCall> calls;
        std::istringstream stream(ReadText(Path("trace")));
        for (std::string line; std::getline(stream, line);) {
            std::istringstream words(line);
            CCall call;
            words >> call.name;
            for (std::string word; words >> word;)
                call.written.push_back(word);
            calls.push_back(call);
        }
        return calls;
    }

    // Whether point nPoint (from 1) is tried: every Nth when QLX_CALL_EVERY
    // says so; otherwise each call that writes or deletes, and every fourth
    // of the others.
    bool Tried(std::size_t nPoint, const CCall& call) const
    {
        if (m_nEvery)
            return nPoint % std::size_t(m_nEvery) == 0 || nPoint == 1;
        static const char* const kWrites[]
            = { "write", "fchmod", "fchown", "renameat", "renameat2", "unlinkat", "fsync" };
        return !call.written.empty()
            || std::find(std::begin(kWrites), std::end(kWrites), call.name) != std::end(kWrites) || nPoint % 4 == 1;
    }

    int m_nEvery = 0;
};

// Each call fails once with each error: mkpayload then ends with status 1
// and a message, or (where it may go on without the call) succeeds; OUT is
// the old payload or the whole new one, and only a successful run changes
// the folder.
TEST_F(MkpayloadCalls, FailEachCall)
{
    std::printf("%-14s %-7s %6s %6s %8s %8s\n", "scenario", "error", "points", "status0", "status1", "old kept");
    for (const Scenario& scenario : kScenarios) {
        Fresh();
        const std::string oldPayload = ReadText(Path("work") / scenario.target);
        const Snapshot before = Take(Path("work"));
        ASSERT_EQ(Run("cd work && " + Quote(MKPAYLOAD_PATH) + " " + scenario.args), scenario.bSucceeds ? 0 : 1)
            << m_err;
        const std::string newPayload = scenario.bSucceeds ? ReadText(Path("work") / scenario.target) : oldPayload;
        const Snapshot after = Take(Path("work"));
        const std::string strOut = m_out;
        const std::vector<CCall> calls = Trace(scenario.args);
        ASSERT_GT(calls.size(), 10u) << scenario.name << ": the shim sees mkpayload's calls";

        for (const auto& error : kErrors) {
            int nPoints = 0, nZero = 0, nOne = 0, nOldKept = 0;
            for (std::size_t i = 1; i <= calls.size(); ++i) {
                if (!Tried(i, calls[i - 1]))
                    continue;
                const std::string where = std::string(scenario.name) + ": call " + std::to_string(i) + " "
                    + calls[i - 1].name + " " + error.name;
                Fresh();
                const int nStatus = Shimmed(
                    "QLX_SHIM_FAIL=" + Quote(std::to_string(i) + " " + std::to_string(error.nErrno)), scenario.args);
                ++nPoints;
                const std::string strTarget = ReadText(Path("work") / scenario.target);
                Snapshot now = Take(Path("work"));
                if (nStatus == 0) {
                    ++nZero;
                    EXPECT_TRUE(scenario.bSucceeds) << where;
                    EXPECT_EQ(m_out, strOut) << where;
                    EXPECT_EQ(m_err, "") << where;
                    EXPECT_TRUE(strTarget == newPayload) << where << ": status 0 with OUT not the new payload";
                    EXPECT_EQ(now.size(), after.size()) << where;
                    continue;
                }
                ASSERT_EQ(nStatus, 1) << where << ": " << m_err;
                ++nOne;
                EXPECT_EQ(m_out, "") << where;
                EXPECT_EQ(m_err.rfind("mkpayload: ", 0), 0u) << where << ": a message: " << m_err;
                EXPECT_TRUE(strTarget == oldPayload || strTarget == newPayload) << where << ": OUT not whole";
                nOldKept += strTarget == oldPayload;
                // A temporary file that could not be removed is named.
                for (auto it = now.begin(); it != now.end();) {
                    if (it->first.rfind(".mkpayload.", 0) == 0 && m_err.find(it->first) != std::string::npos)
                        it = now.erase(it);
                    else
                        ++it;
                }
                if (strTarget == oldPayload)
                    EXPECT_EQ(now, before) << where << ": " << m_err;
                else
                    EXPECT_EQ(now, after) << where << ": " << m_err;
            }
            std::printf("%-14s %-7s %6d %6d %8d %8d\n", scenario.name, error.name, nPoints, nZero, nOne, nOldKept);
        }
    }
}

// A link to a file outside the folder, planted at each path mkpayload writes
// or deletes through just before it does: the file keeps its bytes, mode
// and time, and status 0 means OUT is the new payload.
TEST_F(MkpayloadCalls, PlantAtEachPath)
{
    const std::string sentinel = Path("outside/sentinel").string();
    std::printf("%-14s %-5s %6s %6s %8s\n", "scenario", "link", "points", "status0", "status1");
    for (const Scenario& scenario : kScenarios) {
        const std::vector<CCall> calls = Trace(scenario.args);
        std::vector<std::pair<std::size_t, std::string>> points;
        for (std::size_t i = 1; i <= calls.size(); ++i)
            for (const std::string& at : calls[i - 1].written)
                points.emplace_back(i, at);
        ASSERT_FALSE(points.empty()) << scenario.name;
        Fresh();
        ASSERT_EQ(Run("cd work && " + Quote(MKPAYLOAD_PATH) + " " + scenario.args), scenario.bSucceeds ? 0 : 1);
        const std::string newPayload = ReadText(Path("work") / scenario.target);
        for (char chKind : { 's', 'h' }) {
            int nZero = 0, nOne = 0;
            for (const auto& point : points) {
                const std::string where = std::string(scenario.name) + ": call " + std::to_string(point.first) + " "
                    + calls[point.first - 1].name + " " + point.second + " " + chKind;
                Fresh();
                const CSentinel before = Look(sentinel);
                const int nStatus = Shimmed("QLX_SHIM_PLANT="
                        + Quote(std::to_string(point.first) + " " + point.second + " " + chKind + " " + sentinel),
                    scenario.args);
                EXPECT_TRUE(Same(Look(sentinel), before)) << where << ": the planted link's file changed";
                ASSERT_TRUE(nStatus == 0 || nStatus == 1) << where << ": " << m_err;
                if (nStatus == 0) {
                    ++nZero;
                    struct stat status;
                    ASSERT_EQ(lstat((Path("work") / scenario.target).c_str(), &status), 0) << where;
                    EXPECT_TRUE(S_ISREG(status.st_mode) && status.st_nlink == 1) << where;
                    EXPECT_TRUE(ReadText(Path("work") / scenario.target) == newPayload) << where;
                } else {
                    ++nOne;
                    EXPECT_EQ(m_err.rfind("mkpayload: ", 0), 0u) << where << ": " << m_err;
                }
            }
            std::printf(
                "%-14s %-5s %6zu %6d %8d\n", scenario.name, chKind == 's' ? "sym" : "hard", points.size(), nZero, nOne);
        }
    }
}

// OUT is a link to a payload; at each call in turn the link is swapped for
// one to a file outside, which must stay as it was: what mkpayload checked is
// what it replaces.
TEST_F(MkpayloadCalls, LinkSwappedAfterTheCheck)
{
    const std::string victim = Path("outside/victim").string();
    const std::vector<CCall> calls = Trace("build to-p QLX.exe QLX.hlp");
    int nReplaced = 0;
    for (std::size_t i = 1; i <= calls.size(); ++i) {
        Fresh();
        WriteBytes(victim, Bytes("not a payload: a file only root may change\n"));
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        const CSentinel before = Look(victim);
        Shimmed("QLX_SHIM_PLANT=" + Quote(std::to_string(i) + " to-p s " + victim), "build to-p QLX.exe QLX.hlp");
        const bool bSame = Same(Look(victim), before);
        EXPECT_TRUE(bSame) << "swapped before call " << i << " " << calls[i - 1].name << ": " << m_err;
        nReplaced += !bSame;
    }
    std::printf("%zu points, victim replaced at %d\n", calls.size(), nReplaced);
}

}  // namespace
