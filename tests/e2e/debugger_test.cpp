// The cut debugger on a program of ours whose writes are known: it counts
// each of the program's own calls once, a cut ends the program just before
// the chosen one, and a call made to fail returns what the system returns
// on that failure, with its error.
#include <gtest/gtest.h>

#include <functional>

#include "support/debugger.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/registry.h"
#include "win/com.h"

namespace {

using namespace support;

const char kSubjectKey[] = "Software\\QlxCutSubject";

std::string Subject()
{
    return JoinPath(ModuleDir(), "qlx_cut_subject.exe");
}

std::vector<std::string> Described(const std::vector<WatchedCall>& calls)
{
    std::vector<std::string> lines;
    for (const WatchedCall& call : calls) {
        std::string line = Describe(call);
        CharLowerBuffA(&line[0], static_cast<DWORD>(line.size()));
        lines.push_back(line);
    }
    return lines;
}

class CutDebuggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.ok());
        ASSERT_TRUE(FileExists(Subject())) << Subject();
        m_sub = m_scratch.Sub("sub");
    }
    void TearDown() override { DeleteKeyTree(HKEY_CURRENT_USER, kSubjectKey); }

    void RunSubject(CutDebugger& debugger, CutPoint at)
    {
        ASSERT_TRUE(debugger.Run("\"" + Subject() + "\" \"" + m_scratch.path() + "\"", "", at));
        ASSERT_TRUE(debugger.WaitDone(60000)) << "the subject still runs";
        EXPECT_EQ(debugger.Error(), "");
    }

    std::string Lower(std::string path) const
    {
        CharLowerBuffA(&path[0], static_cast<DWORD>(path.size()));
        return path;
    }

    CComInit m_com;
    CScratchDir m_scratch;
    std::string m_sub;
};

TEST_F(CutDebuggerTest, CountsEachOfTheProgramsOwnWritesOnce)
{
    CutDebugger debugger;
    ASSERT_NO_FATAL_FAILURE(RunSubject(debugger, {}));
    const std::string sub = Lower(m_sub);
    const std::string key = Lower(kSubjectKey);
    // The system's program that the link's Save starts is not counted, so
    // the subject's own child is the second process.
    const std::vector<std::vector<std::string>> expected = {
        {
            "createdirectorya " + sub,
            "createfilea " + sub + "\\a.txt",
            "writefile " + sub + "\\a.txt",
            "writefile " + sub + "\\a.txt",
            "copyfilea " + sub + "\\b.txt",
            "regcreatekeyexa " + key,
            "regsetvalueexa v",
            "regdeletevaluea v",
            "regdeletekeya " + key,
            "ipersistfile::save " + sub + "\\c.lnk",
            "deletefilea " + sub + "\\c.lnk",
            "deletefilea " + sub + "\\a.txt",
            "removedirectorya " + sub,
        },
        { "deletefilea " + sub + "\\b.txt" },
    };
    std::vector<std::vector<std::string>> seen;
    for (const auto& calls : debugger.Calls())
        seen.push_back(Described(calls));
    EXPECT_EQ(seen, expected);
    // Counting changes nothing of what the program does: it ran to its end.
    EXPECT_FALSE(PathExists(m_sub));
}

TEST_F(CutDebuggerTest, ACutEndsTheProgramJustBeforeTheCall)
{
    const auto a = [this] { return ReadText(JoinPath(m_sub, "a.txt")); };
    const struct {
        const char* name;
        CutPoint at;
        std::function<bool()> holds;
    } cases[] = {
        { "before the folder is made", { 0, 1 }, [&] { return !PathExists(m_sub); } },
        { "between two writes from one call site", { 0, 4 }, [&] { return a() == std::string("one"); } },
        { "before the key's deletion", { 0, 9 },
            [&] {
                return KeyExists(HKEY_CURRENT_USER, kSubjectKey) && !ReadValue(HKEY_CURRENT_USER, kSubjectKey, "v");
            } },
        { "before the link is saved", { 0, 10 }, [&] { return !PathExists(JoinPath(m_sub, "c.lnk")); } },
        // The parent goes on when its child ends.
        { "in the child", { 1, 1 },
            [&] { return FileExists(JoinPath(m_sub, "b.txt")) && !PathExists(JoinPath(m_sub, "a.txt")); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(m_sub);
        CutDebugger debugger;
        ASSERT_NO_FATAL_FAILURE(RunSubject(debugger, c.at));
        EXPECT_TRUE(debugger.WaitCut(0));
        const auto calls = debugger.Calls();
        ASSERT_GT(calls.size(), static_cast<size_t>(c.at.process));
        EXPECT_EQ(calls[c.at.process].size(), static_cast<size_t>(c.at.call));
        EXPECT_TRUE(c.holds());
        DeleteKeyTree(HKEY_CURRENT_USER, kSubjectKey);
    }
}

TEST_F(CutDebuggerTest, ACallMadeToFailReturnsItsErrorAndAnUndoneDeleteLeavesTheEntry)
{
    const std::string a = JoinPath(m_sub, "a.txt");
    const struct {
        const char* name;
        CutPoint at;
        DWORD exitCode;  // the subject's code for the call that failed and its error
        std::function<bool()> holds;
    } cases[] = {
        { "an open, with a sharing violation", { 0, 2, PointAct::kFail, ERROR_SHARING_VIOLATION }, 1032,
            [&] { return !PathExists(a); } },
        { "a write, with the disk full", { 0, 3, PointAct::kFail, ERROR_DISK_FULL }, 4112,
            [&] { return ReadText(a) == ""; } },
        { "a key's creation, denied", { 0, 6, PointAct::kFail, ERROR_ACCESS_DENIED }, 2005,
            [&] { return !KeyExists(HKEY_CURRENT_USER, kSubjectKey); } },
        { "the link's Save, with a path not found", { 0, 10, PointAct::kFail, ERROR_PATH_NOT_FOUND }, 3003,
            [&] { return !PathExists(JoinPath(m_sub, "c.lnk")); } },
        // The program goes on to its end; the folder stays with the file.
        { "a delete accepted and not done", { 0, 12, PointAct::kAcceptUndone }, 0,
            [&] { return ReadText(a) == "onetwo" && !PathExists(JoinPath(m_sub, "c.lnk")); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(m_sub);
        CutDebugger debugger;
        ASSERT_NO_FATAL_FAILURE(RunSubject(debugger, c.at));
        EXPECT_TRUE(debugger.WaitCut(0));
        EXPECT_EQ(debugger.ExitCode(0), c.exitCode);
        const auto calls = debugger.Calls();
        ASSERT_GT(calls.size(), 0u);
        ASSERT_GE(calls[0].size(), static_cast<size_t>(c.at.call));
        EXPECT_EQ(calls[0][c.at.call - 1].deletes, c.at.act == PointAct::kAcceptUndone);
        EXPECT_TRUE(c.holds());
        DeleteKeyTree(HKEY_CURRENT_USER, kSubjectKey);
    }
}

}  // namespace
