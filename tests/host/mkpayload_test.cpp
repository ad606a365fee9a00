// mkpayload and make_test_payload, run as the build and the end-to-end
// tests run them.
#include <sstream>

#include "codec_cases.h"
#include "host_support.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "szdd.h"

namespace {

std::vector<std::string> Words(const std::string& str)
{
    std::vector<std::string> words;
    std::istringstream stream(str);
    for (std::string strWord; stream >> strWord;)
        words.push_back(strWord);
    return words;
}

// The words of the line of a listing that begins with strFirst.
std::vector<std::string> Row(const std::string& strListing, const std::string& strFirst)
{
    std::istringstream stream(strListing);
    for (std::string strLine; std::getline(stream, strLine);) {
        std::vector<std::string> words = Words(strLine);
        if (!words.empty() && words[0] == strFirst)
            return words;
    }
    return {};
}

std::string Percent(std::uint32_t nPart, std::uint32_t nWhole)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * nPart / nWhole);
    return text;
}

class Mkpayload : public CScratchTest {
protected:
    void SetUp() override
    {
        CScratchTest::SetUp();
        m_files = { TextLines(5000, 1), RandomBytes(3000, 2), Bytes(std::string(700, ' ')), Bytes("[Index]\r\n") };
        const char* const kNames[] = { "QLX.exe", "QLX.hlp", "Uninstall.exe", "QLX.cnt" };
        for (std::size_t i = 0; i < 4; ++i)
            WriteBytes(Path(kNames[i]), m_files[i]);
    }

    int Mk(const std::string& strArgs) { return Run(Quote(MKPAYLOAD_PATH) + " " + strArgs); }

    // The members of a payload file, expanded.
    std::vector<std::vector<std::uint8_t>> Members(const std::string& strPayload)
    {
        std::vector<std::uint8_t> payload = ReadBytes(Path(strPayload));
        CPayloadWalker walker(payload.data(), payload.size());
        std::vector<std::vector<std::uint8_t>> members;
        const std::uint8_t* pBody;
        std::uint32_t nLength;
        while (walker.Next(pBody, nLength) == kPayloadMember) {
            std::vector<std::uint8_t> szdd = { 'S', 'Z', 'D', 'D' };
            szdd.insert(szdd.end(), pBody, pBody + nLength);
            std::vector<std::uint8_t> out;
            EXPECT_EQ(SzddExpand(szdd.data(), szdd.size(), 1 << 20, out), kSzddOk);
            members.push_back(out);
        }
        return members;
    }

    std::vector<std::vector<std::uint8_t>> m_files;
    const std::string m_strAll = "QLX.exe QLX.hlp Uninstall.exe QLX.cnt";
};

TEST_F(Mkpayload, BuildThenVerifyAndList)
{
    ASSERT_EQ(Mk("build p.bin " + m_strAll), 0) << m_strErr;
    EXPECT_TRUE(Members("p.bin") == m_files);

    std::vector<std::uint8_t> payload = ReadBytes(Path("p.bin"));
    ASSERT_GE(payload.size(), 4u + 10u);
    EXPECT_EQ(payload[4 + kPayloadBodyMissingCharOffset], 0) << "missing-character byte";
    EXPECT_EQ(ReadLe32(payload.data() + payload.size() - 4), 0u) << "end mark";

    EXPECT_EQ(Mk("verify p.bin " + m_strAll), 0) << m_strErr;
    EXPECT_EQ(Mk("verify p.bin"), 0) << m_strErr;

    ASSERT_EQ(Mk("list p.bin"), 0) << m_strErr;
    std::uint32_t nStored = ReadLe32(payload.data());
    EXPECT_EQ(Row(m_strOut, "0"), Words("0 QLX.exe " + std::to_string(nStored) + " 5000 " + Percent(nStored, 5000)));
    // Nine literals: two flag bytes and a 10-byte body header.
    EXPECT_EQ(Row(m_strOut, "3"), Words("3 QLX.cnt 21 9 233.3%"));
    EXPECT_NE(m_strOut.find("4 members, end mark at offset " + std::to_string(payload.size() - 4)), std::string::npos)
        << m_strOut;
}

TEST_F(Mkpayload, FewerFilesAreInstalledAsTheFirstNames)
{
    ASSERT_EQ(Mk("build p.bin QLX.exe QLX.hlp"), 0) << m_strErr;
    EXPECT_EQ(Members("p.bin").size(), 2u);
    EXPECT_EQ(Mk("verify p.bin QLX.exe QLX.hlp"), 0) << m_strErr;
}

TEST_F(Mkpayload, RefusalsLeaveNoOutput)
{
    WriteBytes(Path("big"), std::vector<std::uint8_t>(700001, 'x'));
    WriteBytes(Path("empty"), {});
    const struct {
        const char* pszArgs;
        const char* pszError;
    } kRefusals[] = {
        { "build out.bin QLX.exe big", "big: 700001 bytes, more than the 700000" },
        { "build out.bin QLX.exe QLX.hlp Uninstall.exe QLX.cnt QLX.cnt", "5 files given" },
        { "build out.bin QLX.exe missing", "missing: cannot open" },
        { "build out.bin empty", "empty: empty" },
        { "build no-such-dir/out.bin QLX.exe", "no-such-dir/out.bin: cannot create" },
    };
    std::vector<std::string> before = Listing();
    for (const auto& refusal : kRefusals) {
        EXPECT_EQ(Mk(refusal.pszArgs), 1) << refusal.pszArgs;
        EXPECT_NE(m_strErr.find(refusal.pszError), std::string::npos) << refusal.pszArgs << ": " << m_strErr;
        EXPECT_EQ(Listing(), before) << refusal.pszArgs;
    }
}

TEST_F(Mkpayload, FailedBuildKeepsThePreviousPayload)
{
    ASSERT_EQ(Mk("build p.bin QLX.exe"), 0) << m_strErr;
    std::vector<std::uint8_t> old = ReadBytes(Path("p.bin"));
    EXPECT_EQ(Mk("build p.bin QLX.exe missing"), 1);
    EXPECT_TRUE(ReadBytes(Path("p.bin")) == old);
}

TEST_F(Mkpayload, VerifyFindsFaults)
{
    ASSERT_EQ(Mk("build p.bin " + m_strAll), 0) << m_strErr;
    std::vector<std::uint8_t> good = ReadBytes(Path("p.bin"));

    std::vector<std::uint8_t> flipped = good;
    flipped[4 + 10 + 20] ^= 0x40;  // a byte inside member 0's data
    std::vector<std::uint8_t> longer = good;
    WriteLe32(longer.data() + 4 + kPayloadBodyLengthOffset, 5001);
    std::vector<std::uint8_t> cut(good.begin(), good.end() - 6);
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);

    const struct {
        const char* pszName;
        std::vector<std::uint8_t> payload;
        const char* pszFiles;
        const char* pszError;
    } kFaults[] = {
        { "flipped", flipped, "QLX.exe", "member 0 (QLX.exe): differs from QLX.exe at offset" },
        { "longer", longer, "", "member 0 (QLX.exe): compressed data ends before the expanded" },
        { "cut", cut, "", "malformed at offset" },
        { "trailing", trailing, "", "1 bytes after the end mark" },
        { "swapped", good, "QLX.hlp QLX.exe Uninstall.exe QLX.cnt",
            "member 0 (QLX.exe): differs from QLX.hlp at offset 0 (5000 bytes against 3000)" },
        { "fewer files", good, "QLX.exe", "4 members, but 1 files given" },
    };
    for (const auto& fault : kFaults) {
        WriteBytes(Path("bad.bin"), fault.payload);
        EXPECT_EQ(Mk(std::string("verify bad.bin ") + fault.pszFiles), 1) << fault.pszName;
        EXPECT_NE(m_strErr.find(std::string("bad.bin: ") + fault.pszError), std::string::npos)
            << fault.pszName << ": " << m_strErr;
    }
}

TEST_F(Mkpayload, UsageAndHelp)
{
    EXPECT_EQ(Mk("--help"), 0);
    EXPECT_NE(m_strOut.find("mkpayload build OUT FILE..."), std::string::npos);
    EXPECT_EQ(Mk(""), 2);
    EXPECT_EQ(Mk("pack x"), 2);
    EXPECT_NE(m_strErr.find("unknown command 'pack'"), std::string::npos) << m_strErr;
    EXPECT_EQ(Mk("list"), 2);
}

// Payloads that only the test tool writes, and how mkpayload judges them.
TEST_F(Mkpayload, TestPayloadsOutsideWhatMkpayloadBuilds)
{
    const std::string strTool = Quote(MAKE_TEST_PAYLOAD_PATH);
    WriteBytes(Path("big"), std::vector<std::uint8_t>(700001, 'x'));

    ASSERT_EQ(Run(strTool
                  + " five.bin --file QLX.exe --file QLX.hlp --file QLX.exe --file "
                    "QLX.hlp --file QLX.cnt"),
        0)
        << m_strErr;
    EXPECT_EQ(Members("five.bin").size(), 5u);
    EXPECT_EQ(Mk("verify five.bin"), 1);
    EXPECT_NE(m_strErr.find("member 4: more members than the setup program installs"), std::string::npos) << m_strErr;
    ASSERT_EQ(Mk("list five.bin"), 0) << m_strErr;
    EXPECT_NE(m_strOut.find("(not installed)"), std::string::npos) << m_strOut;

    ASSERT_EQ(Run(strTool + " empty.bin --file QLX.cnt --empty"), 0) << m_strErr;
    std::vector<std::uint8_t> empty = ReadBytes(Path("empty.bin"));
    // The empty member is a bare body header: 10 bytes, expanded length 0.
    std::size_t nSecond = 4 + ReadLe32(empty.data());
    EXPECT_EQ(ReadLe32(empty.data() + nSecond), 10u);
    EXPECT_EQ(ReadLe32(empty.data() + nSecond + 4 + kPayloadBodyLengthOffset), 0u);
    EXPECT_EQ(Mk("verify empty.bin"), 1);
    EXPECT_NE(m_strErr.find("member 1 (QLX.hlp): expands to nothing"), std::string::npos) << m_strErr;

    ASSERT_EQ(Run(strTool + " big.bin --file big --no-end-mark"), 0) << m_strErr;
    std::vector<std::uint8_t> big = ReadBytes(Path("big.bin"));
    EXPECT_EQ(ReadLe32(big.data()) + 4, big.size()) << "one member and no end mark";
    EXPECT_EQ(Mk("verify big.bin"), 1);
    EXPECT_NE(m_strErr.find("expanded length 700001 is more than the 700000"), std::string::npos) << m_strErr;

    ASSERT_EQ(Run(strTool + " none.bin"), 0) << m_strErr;
    EXPECT_TRUE(ReadBytes(Path("none.bin")) == std::vector<std::uint8_t>(4, 0));
}

}  // namespace
