// The extraction pass on small payloads made in memory, into a scratch
// directory, without a dialog: what it installs and the result it ends
// with. The texts the user sees for each result are checked end to end.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "identity/product_identity.h"
#include "install/extract.h"
#include "payload_format.h"
#include "support/files.h"
#include "support/paths.h"
#include "szdd.h"
#include "win/file_id.h"
#include "win/handle.h"

namespace {

typedef std::vector<std::uint8_t> Bytes;

Bytes Text(const char* psz)
{
    return Bytes(psz, psz + strlen(psz));
}

// A member body as the payload tool makes it: the SZDD file without "SZDD".
Bytes Body(const Bytes& content)
{
    const Bytes szdd = SzddCompress(content.data(), content.size());
    return Bytes(szdd.begin() + sizeof(kPayloadDroppedSignature), szdd.end());
}

void AppendMember(Bytes& payload, const Bytes& body)
{
    std::uint8_t length[kPayloadLengthSize];
    WriteLe32(length, static_cast<std::uint32_t>(body.size()));
    payload.insert(payload.end(), length, length + sizeof(length));
    payload.insert(payload.end(), body.begin(), body.end());
}

Bytes Payload(const std::vector<Bytes>& bodies)
{
    Bytes payload;
    for (const Bytes& body : bodies)
        AppendMember(payload, body);
    payload.resize(payload.size() + kPayloadLengthSize, 0);
    return payload;
}

class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.ok()) << m_scratch.path();
        m_dir = m_scratch.path();
    }

    EInstallResult Extract(const Bytes& payload)
    {
        CPayloadWalker walker(payload.data(), payload.size());
        return ExtractPayload(m_dir.c_str(), walker);
    }
    std::string Path(const char* name) const { return support::JoinPath(m_dir, name); }
    std::vector<std::string> Entries() const { return support::ListDir(m_dir); }
    Bytes Read(const char* name) const { return support::ReadBytes(Path(name)).value_or(Bytes()); }
    // Empties the directory between cases.
    void Clear() const
    {
        for (const std::string& name : Entries())
            ::DeleteFileA(Path(name.c_str()).c_str());
    }

    support::CScratchDir m_scratch;
    std::string m_dir;
};

TEST_F(ExtractTest, InstallsEachMemberUnderItsNameAndRemovesTheStagingFile)
{
    const Bytes exe = Text("MZ a program, or as good as one: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    const Bytes help = Text("help\r\n");
    // A member past the fourth is never read, even when it is damaged.
    Bytes payload = Payload({ Body(exe), Body(help), Body(Text("u")), Body(Text("c")), Text("junk") });

    ASSERT_EQ(kInstallOk, Extract(payload));
    // The installed names spelt out again, as a check on kInstallFiles.
    EXPECT_EQ((std::vector<std::string> { "QLX.cnt", "QLX.exe", "QLX.hlp", "Uninstall.exe" }), Entries());
    EXPECT_EQ(exe, Read("QLX.exe"));
    EXPECT_EQ(help, Read("QLX.hlp"));
    EXPECT_EQ(Text("u"), Read("Uninstall.exe"));
}

TEST_F(ExtractTest, AnEarlyEndMarkInstallsWhatCameBefore)
{
    ASSERT_EQ(kInstallOk, Extract(Payload({ Body(Text("only one")) })));
    EXPECT_EQ(std::vector<std::string> { "QLX.exe" }, Entries());
    ASSERT_EQ(kInstallOk, Extract(Payload({})));
}

struct CDamagedCase {
    const char* name;
    Bytes second;  // the second member's body; the first is sound
    EInstallResult expected;
};

// A damaged second member stops the pass after the first file, leaving the
// staging file with that member in it.
TEST_F(ExtractTest, ADamagedMemberStopsThePassWithItsOwnResult)
{
    const Bytes sound = Body(Text("text"));
    Bytes badSignature = sound;
    badSignature[0] ^= 0xFF;
    Bytes badMode = sound;
    badMode[kPayloadBodyModeOffset] = 'B';
    Bytes tooLarge = sound;
    WriteLe32(tooLarge.data() + kPayloadBodyLengthOffset, kExpandBufferSize + 1);
    Bytes longClaim = sound;
    WriteLe32(longClaim.data() + kPayloadBodyLengthOffset, 5);
    Bytes shortClaim = sound;
    WriteLe32(shortClaim.data() + kPayloadBodyLengthOffset, 3);
    const Bytes empty = Body(Bytes());
    const CDamagedCase cases[] = {
        { "short header", Bytes(sound.begin(), sound.begin() + kPayloadBodyHeaderSize - 1), kInstallBadHeader },
        { "signature", badSignature, kInstallBadHeader },
        { "mode", badMode, kInstallBadHeader },
        { "claims more than the buffer", tooLarge, kInstallMemberTooLarge },
        { "claims more than it holds", longClaim, kInstallWrongLength },
        { "claims less than it holds", shortClaim, kInstallWrongLength },
        { "expands to nothing", empty, kInstallWrongLength },
    };
    for (const CDamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        EXPECT_EQ(c.expected, Extract(Payload({ Body(Text("first")), c.second })));
        EXPECT_EQ((std::vector<std::string> { "QLX.exe", kStagingFileName }), Entries());
        Bytes staged(kPayloadDroppedSignature, kPayloadDroppedSignature + sizeof(kPayloadDroppedSignature));
        staged.insert(staged.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(staged, Read(kStagingFileName));
    }
}

struct CPlantedCase {
    const char* name;
    const char* pszEntry;  // the name planted in the directory
    bool bHardLink;        // a hard link to the victim, else a Unix link
    bool bVictimExists;    // false: the link leads to a missing file
    EInstallResult expected;
};

// What stands in the directory under a name the pass writes may lead to
// another user's file. That file is never written, stamped, created or
// deleted; a hard link's name is replaced by a plain file.
TEST_F(ExtractTest, AnEntryLeadingOutOfTheDirectoryIsNeverWrittenThrough)
{
    support::CScratchDir outside;
    ASSERT_TRUE(outside.ok());
    const std::string victim = outside.Sub("thesis.txt");
    const Bytes help = Text("help");
    const CPlantedCase cases[] = {
        { "link as the help file", "QLX.hlp", false, true, kInstallEntryRefused },
        { "link as the staging file", kStagingFileName, false, true, kInstallEntryRefused },
        { "link to a missing file", "QLX.hlp", false, false, kInstallEntryRefused },
        { "hard link as the help file", "QLX.hlp", true, true, kInstallOk },
        { "hard link as the staging file", kStagingFileName, true, true, kInstallOk },
    };
    for (const CPlantedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        ::DeleteFileA(victim.c_str());
        const FILETIME old = { 0x12345678, 0x01c00000 };
        if (c.bVictimExists) {
            ASSERT_TRUE(support::WriteText(victim, "thesis"));
            CHandle file(::CreateFileA(victim.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(::SetFileTime(file.m_h, nullptr, nullptr, &old));
        }
        std::unique_ptr<support::CUnixLink> link;
        if (c.bHardLink) {
            ASSERT_TRUE(::CreateHardLinkA(Path(c.pszEntry).c_str(), victim.c_str(), nullptr));
        } else {
            link = std::make_unique<support::CUnixLink>(Path(c.pszEntry), victim);
            ASSERT_TRUE(link->ok());
        }

        EXPECT_EQ(c.expected, Extract(Payload({ Body(Text("program")), Body(help) })));
        if (c.bVictimExists) {
            EXPECT_EQ("thesis", support::ReadText(victim).value_or(""));
            const auto time = support::WriteTime(victim);
            EXPECT_TRUE(time && ::CompareFileTime(&*time, &old) == 0) << "the victim was stamped";
        } else {
            EXPECT_FALSE(support::PathExists(victim)) << "created through the link";
        }
        if (c.expected == kInstallOk) {
            EXPECT_EQ(help, Read("QLX.hlp"));
            EXPECT_FALSE(support::PathExists(Path(kStagingFileName)));
        } else if (c.bVictimExists) {
            EXPECT_TRUE(SameFileObject(Path(c.pszEntry).c_str(), victim.c_str())) << "the link is gone";
        }
    }
}

TEST_F(ExtractTest, ALengthPastThePayloadEndStopsBeforeThatMember)
{
    Bytes payload = Payload({ Body(Text("first")), Body(Text("second")) });
    payload.resize(payload.size() - kPayloadLengthSize - 1);
    EXPECT_EQ(kInstallPayloadIncomplete, Extract(payload));
    EXPECT_EQ((std::vector<std::string> { "QLX.exe", kStagingFileName }), Entries());
}

TEST_F(ExtractTest, ATargetHeldOpenIsReportedAsTheTargetFailing)
{
    CHandle held(::CreateFileA(Path("QLX.hlp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(held.IsValid());
    EXPECT_EQ(kInstallTargetFailed, Extract(Payload({ Body(Text("first")), Body(Text("second")) })));
    held.Close();
    EXPECT_EQ(Text("first"), Read("QLX.exe"));
}

TEST_F(ExtractTest, DirectoriesThatCannotTakeTheFiles)
{
    const Bytes payload = Payload({ Body(Text("first")) });
    CPayloadWalker missing(payload.data(), payload.size());
    EXPECT_EQ(kInstallStagingFailed, ExtractPayload((m_dir + "\\missing").c_str(), missing));

    // Fits for the staging file but not for "Uninstall.exe": refused before
    // anything is written.
    const std::string deep = m_dir + "\\" + std::string(MAX_PATH - 1 - m_dir.size() - 2 - 12, 'd');
    ASSERT_LT(deep.size() + 1 + strlen(kStagingFileName), size_t(MAX_PATH));
    CPayloadWalker tooLong(payload.data(), payload.size());
    EXPECT_EQ(kInstallPathTooLong, ExtractPayload(deep.c_str(), tooLong));
    EXPECT_TRUE(Entries().empty());
}

}  // namespace
