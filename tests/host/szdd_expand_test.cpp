// The expander on broken streams: the right diagnosis, and nothing written
// or read outside its buffers.
#include <cstring>

#include <gtest/gtest.h>

#include "codec_cases.h"
#include "szdd.h"
#include "szdd_format.h"

namespace {

std::vector<std::uint8_t> Header(std::uint32_t nLength, std::uint8_t nMode = 'A')
{
    std::vector<std::uint8_t> szdd(kSzddSignature, kSzddSignature + 8);
    szdd.push_back(nMode);
    szdd.push_back(0);
    for (int i = 0; i < 4; ++i)
        szdd.push_back(std::uint8_t(nLength >> (8 * i)));
    return szdd;
}

std::vector<std::uint8_t> Stream(std::uint32_t nLength, std::vector<std::uint8_t> body)
{
    std::vector<std::uint8_t> szdd = Header(nLength);
    szdd.insert(szdd.end(), body.begin(), body.end());
    return szdd;
}

struct BrokenCase {
    const char* pszName;
    std::vector<std::uint8_t> szdd;
    std::size_t nCapacity;
    ESzddError eError;
    std::size_t nOut;  // bytes expanded before the fault was seen
};

std::vector<BrokenCase> BrokenCases()
{
    std::vector<std::uint8_t> badSig = Header(0);
    badSig[5] ^= 1;
    std::vector<std::uint8_t> shortHeader = Header(3);
    shortHeader.pop_back();
    std::vector<std::uint8_t> modeB = Header(1, 'B');
    modeB.insert(modeB.end(), { 0x01, 'x' });
    return {
        { "ShortHeader", shortHeader, 100, kSzddShortHeader, 0 },
        { "BadSignature", badSig, 100, kSzddBadSignature, 0 },
        { "ModeB", modeB, 100, kSzddBadMode, 0 },
        { "LengthOverCapacity", Stream(101, { 0x01, 'x' }), 100, kSzddTooLarge, 0 },
        { "NoFlagByte", Stream(1, {}), 100, kSzddTruncated, 0 },
        { "NoLiteral", Stream(2, { 0x03, 'x' }), 100, kSzddTruncated, 1 },
        { "HalfAMatch", Stream(5, { 0x01, 'x', 0x00 }), 100, kSzddTruncated, 1 },
        { "MatchPastLength", Stream(4, { 0x01, 'x', 0x00, 0xF1 }), 100, kSzddOverrun, 1 },
        { "LiteralAfterLength", Stream(1, { 0x03, 'x', 'y' }), 100, kSzddTrailingData, 1 },
        { "FlagByteAfterLength", Stream(8, { 0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01 }), 100,
            kSzddTrailingData, 8 },
    };
}

void PrintTo(const BrokenCase& c, std::ostream* pStream)
{
    *pStream << c.pszName;
}

class SzddBroken : public ::testing::TestWithParam<BrokenCase> { };

TEST_P(SzddBroken, SaysWhatIsWrong)
{
    const BrokenCase& c = GetParam();
    // Guard bytes after the output show a stray write; stray reads are for
    // the fuzzer, which runs under AddressSanitizer.
    std::vector<std::uint8_t> in(c.szdd);
    std::vector<std::uint8_t> out(c.nCapacity + 64, 0xA5);
    std::size_t nOut = 12345;
    ESzddError eError = SzddExpand(in.data(), in.size(), out.data(), c.nCapacity, nOut);
    EXPECT_EQ(eError, c.eError) << SzddErrorText(eError);
    EXPECT_EQ(nOut, c.nOut);
    for (std::size_t i = c.nCapacity; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xA5) << "written past the buffer at " << i;
    EXPECT_STRNE(SzddErrorText(eError), SzddErrorText(kSzddOk));
}

INSTANTIATE_TEST_SUITE_P(Streams, SzddBroken, ::testing::ValuesIn(BrokenCases()),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.pszName); });

TEST(SzddExpand, EveryTruncationOfAStreamIsReported)
{
    std::vector<std::uint8_t> data = TextLines(3000, 1);
    std::vector<std::uint8_t> szdd = SzddCompress(data.data(), data.size());
    std::vector<std::uint8_t> out(data.size());
    for (std::size_t nCut = 0; nCut < szdd.size(); ++nCut) {
        std::vector<std::uint8_t> cut(szdd.begin(), szdd.begin() + nCut);
        std::size_t nOut = 0;
        ESzddError eError = SzddExpand(cut.data(), cut.size(), out.data(), out.size(), nOut);
        ASSERT_EQ(eError, nCut < kSzddHeaderSize ? kSzddShortHeader : kSzddTruncated) << "cut at " << nCut;
        ASSERT_LT(nOut, data.size());
        ASSERT_EQ(std::memcmp(out.data(), data.data(), nOut), 0) << "cut at " << nCut;
    }
}

TEST(SzddExpand, ExactBufferTakesTheWholeFile)
{
    std::vector<std::uint8_t> data = TextLines(5000, 2);
    std::vector<std::uint8_t> szdd = SzddCompress(data.data(), data.size());
    std::vector<std::uint8_t> out;
    EXPECT_EQ(SzddExpand(szdd.data(), szdd.size(), data.size() - 1, out), kSzddTooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(SzddExpand(szdd.data(), szdd.size(), data.size(), out), kSzddOk);
    EXPECT_TRUE(out == data);
}

TEST(SzddExpand, MissingCharacterIsKeptInTheHeader)
{
    std::vector<std::uint8_t> data = Bytes("hello");
    std::vector<std::uint8_t> szdd = SzddCompress(data.data(), data.size(), 'x');
    SzddHeader header {};
    ASSERT_EQ(SzddReadHeader(szdd.data(), szdd.size(), header), kSzddOk);
    EXPECT_EQ(header.nMode, 'A');
    EXPECT_EQ(header.nMissingChar, 'x');
    EXPECT_EQ(header.nExpandedLength, 5u);
}

}  // namespace
