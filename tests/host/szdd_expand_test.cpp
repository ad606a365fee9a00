// The expander on broken streams: the right diagnosis, and nothing written
// or read outside its buffers.
#include <cstring>

#include <gtest/gtest.h>

#include "codec_cases.h"
#include "szdd.h"
#include "szdd_format.h"

namespace {

// Feeds the SZDD expander damaged or cut streams and checks the error it names, how many bytes it
// says it expanded and that it leaves the bytes after its buffer alone. Streams come from two
// sources: a header built here with a hand-written body, for one chosen fault each, and real
// compressor output cut at every length. The last tests cover the limit on the output size and the
// missing character stored in the header.
std::vector<std::uint8_t> Header(std::uint32_t length, std::uint8_t mode = 'A')
{
    std::vector<std::uint8_t> szdd(kSzddSignature, kSzddSignature + 8);
    szdd.push_back(mode);
    szdd.push_back(0);
    for (int i = 0; i < 4; ++i)
        szdd.push_back(std::uint8_t(length >> (8 * i)));
    return szdd;
}

std::vector<std::uint8_t> Stream(std::uint32_t length, std::vector<std::uint8_t> body)
{
    std::vector<std::uint8_t> szdd = Header(length);
    szdd.insert(szdd.end(), body.begin(), body.end());
    return szdd;
}

struct CBrokenCase {
    const char* name;
    std::vector<std::uint8_t> szdd;
    std::size_t capacity;
    ESzddError error;
    std::size_t expanded;  // bytes expanded before the fault was seen
};

// Flag bits are taken from the lowest up, 1 for a literal and 0 for a two-byte match.
// MatchPastLength has flags 0x01: 'x' is a literal, then 0x00 0xF1 is a match of (0xF1 & 0x0F) + 3
// = 4 bytes where the declared length of 4 leaves room for 3. The count stays at 1, so no part of
// the match is included.
std::vector<CBrokenCase> BrokenCases()
{
    std::vector<std::uint8_t> badSig = Header(0);
    // Byte 5 lies past the letters "SZDD", so a check of those four alone would miss the change.
    badSig[5] ^= 1;
    std::vector<std::uint8_t> shortHeader = Header(3);
    shortHeader.pop_back();
    std::vector<std::uint8_t> modeB = Header(1, 'B');
    // The body is a valid single literal, which leaves the mode as the only fault.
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

void PrintTo(const CBrokenCase& c, std::ostream* os)
{
    *os << c.name;
}

class SzddBroken : public ::testing::TestWithParam<CBrokenCase> { };

TEST_P(SzddBroken, SaysWhatIsWrong)
{
    const CBrokenCase& c = GetParam();
    // Guard bytes after the output show a stray write; stray reads are for
    // the fuzzer, which runs under AddressSanitizer.
    std::vector<std::uint8_t> in(c.szdd);
    std::vector<std::uint8_t> out(c.capacity + 64, 0xA5);
    // An arbitrary start value, so a count of 0 in the header rows proves that the expander set
    // it.
    std::size_t expanded = 12345;
    // The expander is told c.capacity, not the vector's real size; the 64 bytes beyond it are the
    // guard.
    ESzddError error = SzddExpand(in.data(), in.size(), out.data(), c.capacity, expanded);
    EXPECT_EQ(error, c.error) << SzddErrorText(error);
    EXPECT_EQ(expanded, c.expanded);
    for (std::size_t i = c.capacity; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xA5) << "written past the buffer at " << i;
    EXPECT_STRNE(SzddErrorText(error), SzddErrorText(kSzddOk));
}

INSTANTIATE_TEST_SUITE_P(Streams, SzddBroken, ::testing::ValuesIn(BrokenCases()),
    [](const ::testing::TestParamInfo<CBrokenCase>& info) { return std::string(info.param.name); });

TEST(SzddExpand, EveryTruncationOfAStreamIsReported)
{
    std::vector<std::uint8_t> data = TextLines(3000, 1);
    std::vector<std::uint8_t> szdd = SzddCompress(data.data(), data.size());
    std::vector<std::uint8_t> out(data.size());
    for (std::size_t cutAt = 0; cutAt < szdd.size(); ++cutAt) {
        std::vector<std::uint8_t> cut(szdd.begin(), szdd.begin() + cutAt);
        std::size_t expanded = 0;
        ESzddError error = SzddExpand(cut.data(), cut.size(), out.data(), out.size(), expanded);
        // A cut at exactly the header size already counts as truncated: the header is whole, but
        // the first flag byte is missing.
        ASSERT_EQ(error, cutAt < kSzddHeaderSize ? kSzddShortHeader : kSzddTruncated) << "cut at " << cutAt;
        // Strictly less, because the last item needs its last byte: no proper prefix can give the
        // whole text.
        ASSERT_LT(expanded, data.size());
        ASSERT_EQ(std::memcmp(out.data(), data.data(), expanded), 0) << "cut at " << cutAt;
    }
}

TEST(SzddExpand, ExactBufferTakesTheWholeFile)
{
    std::vector<std::uint8_t> data = TextLines(5000, 2);
    std::vector<std::uint8_t> szdd = SzddCompress(data.data(), data.size());
    std::vector<std::uint8_t> out;
    // One byte too little must be refused with the output left empty, not filled with the part
    // that fits; the exact size must then succeed.
    EXPECT_EQ(SzddExpand(szdd.data(), szdd.size(), data.size() - 1, out), kSzddTooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(SzddExpand(szdd.data(), szdd.size(), data.size(), out), kSzddOk);
    EXPECT_TRUE(out == data);
}

TEST(SzddExpand, MissingCharacterIsKeptInTheHeader)
{
    std::vector<std::uint8_t> data = Bytes("hello");
    std::vector<std::uint8_t> szdd = SzddCompress(data.data(), data.size(), 'x');
    CSzddHeader header {};
    ASSERT_EQ(SzddReadHeader(szdd.data(), szdd.size(), header), kSzddOk);
    EXPECT_EQ(header.nMode, 'A');
    EXPECT_EQ(header.nMissingChar, 'x');
    EXPECT_EQ(header.nExpandedLength, 5u);
}

}  // namespace
