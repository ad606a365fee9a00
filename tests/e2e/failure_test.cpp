// Installations that cannot complete: a target held open, a full disk, and
// payloads of other shapes (setup.exe variants carrying test payloads).
#include <sstream>

#include "payload_format.h"
#include "setup_test.h"

namespace e2e {
namespace {

// The staging file holds a member body with the signature it lacks put back.
std::vector<BYTE> Staged(const std::vector<BYTE>& body)
{
    std::vector<BYTE> staged(std::begin(kPayloadDroppedSignature), std::end(kPayloadDroppedSignature));
    staged.insert(staged.end(), body.begin(), body.end());
    return staged;
}

// After a failed member the dialog is still editing and nothing is recorded.
void ExpectStillEditing(const CSetupDialog& dialog)
{
    EXPECT_TRUE(WaitUntil([&] { return dialog.Editing(); }, 5000)) << "not back to editing";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

using FailureTest = SetupTest;

TEST_F(FailureTest, TargetHeldOpenStopsAtThatFileAndOkAgainCompletes)
{
    const char* dir = "C:\\QlxHeld";
    m_prefix.AddDir(dir);
    ASSERT_TRUE(CreateDirectoryA(dir, nullptr));
    // Opened without sharing, as another program holding it would; closed
    // at the latest when the test ends, so that the cleanup can remove it.
    CHandle held(CreateFileA(JoinPath(dir, kHelpFile).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(held.IsValid());
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Type(dir));
    Click(m_dialog.Ok());
    ASSERT_NO_FATAL_FAILURE(Answer(kExistsQuestion, IDYES));
    auto box = m_setup.WaitMessageBox();
    ASSERT_TRUE(box) << "no message after the held file";
    EXPECT_EQ(box->text, kNoSpace);
    EXPECT_EQ(box->buttons, std::vector<int> { IDOK });
    ASSERT_NO_FATAL_FAILURE(Answer(kNoSpace, IDOK));
    ExpectStillEditing(m_dialog);

    auto payload = ReadBytes(m_paths.payload);
    ASSERT_TRUE(payload);
    const auto members = PayloadMembers(*payload);
    ASSERT_GE(members.size(), 2u);
    auto staging = ReadBytes(JoinPath(dir, kStagingFileName));
    ASSERT_TRUE(staging) << "no " << kStagingFileName << " left";
    EXPECT_TRUE(*staging == Staged(members[1])) << kStagingFileName << " does not hold QLX.hlp's member";
    EXPECT_EQ(ListDir(dir), (std::vector<std::string> { kMainProgram, kHelpFile, kStagingFileName }));
    EXPECT_TRUE(*ReadBytes(JoinPath(dir, kMainProgram)) == *ReadBytes(Product(kMainProgram)));
    ExpectNoLinks();

    held.Close();
    Click(m_dialog.Ok());
    ASSERT_NO_FATAL_FAILURE(Answer(kExistsQuestion, IDYES));
    const COutcome outcome = WaitOutcome(m_setup, m_dialog);
    ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
    CloseFinished();
    ExpectProductInstalled(dir);
    ExpectRecords(dir);
}

// Runs only under the full-disk script, which mounts small disks as the
// drives QLX_E2E_FULL_DRIVES lists (e.g. "Q:,R:").
TEST_F(FailureTest, FullDiskReportsNoSpaceAndNeverSucceeds)
{
    const std::string drives = EnvOr("QLX_E2E_FULL_DRIVES", "");
    ASSERT_FALSE(drives.empty()) << "QLX_E2E_FULL_DRIVES is not set; run this through full_disk.sh";
    std::stringstream list(drives);
    for (std::string drive; std::getline(list, drive, ',');) {
        SCOPED_TRACE("drive " + drive);
        const std::string dir = drive + "\\Quorlax";
        m_prefix.AddDir(dir);
        ASSERT_TRUE(DirExists(drive + "\\")) << "no drive " << drive;
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(Type(dir));
        const COutcome outcome = PressOk();
        ASSERT_EQ(outcome.kind, COutcome::kMessageBox) << outcome.Describe();
        EXPECT_EQ(outcome.box.text, kNoSpace);
        ASSERT_NO_FATAL_FAILURE(Answer(outcome.box.text, IDOK));
        ExpectStillEditing(m_dialog);
        ExpectNoLinks();
        Click(m_dialog.Cancel());
        ExpectExits();
        RemoveTree(dir);
    }
}

struct CPayloadCase {
    const char* variant;  // setup-NAME.exe, its payload in the data directory as payload-NAME.bin
    const char* message;  // "" for a completed installation
    // Installed name and source of each file expected; the source is a
    // product file name or, after "data/", a file of the data directory.
    std::vector<std::pair<const char*, const char*>> files;
    int failedMember;  // the member whose staging copy is left after a failure
};

void PrintTo(const CPayloadCase& c, std::ostream* os)
{
    *os << "setup-" << c.variant << ".exe";
}

class PayloadTest : public SetupTest, public ::testing::WithParamInterface<CPayloadCase> {
protected:
    std::string Source(const std::string& name) const
    {
        if (name.rfind("data/", 0) == 0)
            return JoinPath(m_paths.dataDir, name.substr(5));
        return Product(name.c_str());
    }
};

TEST_P(PayloadTest, InstallsWhatThePayloadHolds)
{
    const CPayloadCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [name, source] : c.files)
        files.emplace_back(name, Source(source));
    ASSERT_NO_FATAL_FAILURE(Open(c.variant));
    const COutcome outcome = PressOk();
    if (!*c.message) {
        ASSERT_EQ(outcome.kind, COutcome::kFinished) << outcome.Describe();
        CloseFinished();
        ExpectFiles(kDefaultDir, files);
        ExpectLinks("C:\\Program Files\\Quorlax\\QLX.exe");
        ExpectRecords(kDefaultDir);
        return;
    }
    ASSERT_EQ(outcome.kind, COutcome::kMessageBox) << outcome.Describe();
    EXPECT_EQ(outcome.box.text, c.message);
    ASSERT_NO_FATAL_FAILURE(Answer(outcome.box.text, IDOK));
    ExpectStillEditing(m_dialog);
    ExpectNoLinks();
    Click(m_dialog.Cancel());
    ExpectExits();

    auto payload = ReadBytes(JoinPath(m_paths.dataDir, std::string("payload-") + c.variant + ".bin"));
    ASSERT_TRUE(payload);
    const auto members = PayloadMembers(*payload);
    ASSERT_GT(members.size(), size_t(c.failedMember));
    auto staging = ReadBytes(JoinPath(kDefaultDir, kStagingFileName));
    ASSERT_TRUE(staging) << "no " << kStagingFileName << " left";
    EXPECT_TRUE(*staging == Staged(members[c.failedMember]));
    files.emplace_back(kStagingFileName, "");
    std::vector<std::string> names;
    for (const auto& f : files)
        names.push_back(f.first);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListDir(kDefaultDir), names) << "no truncated or extra file may be left";
}

INSTANTIATE_TEST_SUITE_P(Variants, PayloadTest,
    ::testing::Values(CPayloadCase { "two", "", { { kMainProgram, kMainProgram }, { kHelpFile, kHelpFile } }, 0 },
        CPayloadCase { "none", "", {}, 0 },
        CPayloadCase { "five", "",
            { { kMainProgram, kMainProgram }, { kHelpFile, kHelpFile }, { kUninstaller, kUninstaller },
                { kContentsFile, kContentsFile } },
            0 },
        CPayloadCase { "empty", kErrorInstalling, { { kMainProgram, kMainProgram } }, 1 },
        CPayloadCase { "exact", "", { { kMainProgram, "data/bytes-700000.bin" } }, 0 },
        CPayloadCase { "over", kErrorInstalling, {}, 0 },
        CPayloadCase {
            "cut", "The setup program is damaged: its files are incomplete", { { kMainProgram, kMainProgram } }, 0 },
        // A damaged header is refused, not installed raw or short.
        CPayloadCase { "signature", kErrorInstalling, { { kMainProgram, kMainProgram } }, 1 },
        CPayloadCase { "mode", kErrorInstalling, {}, 0 },
        CPayloadCase { "claim", kErrorInstalling, { { kMainProgram, kMainProgram } }, 1 }),
    [](const ::testing::TestParamInfo<CPayloadCase>& info) { return std::string(info.param.variant); });

}  // namespace
}  // namespace e2e
