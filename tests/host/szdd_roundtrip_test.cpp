// Our compressor's output expands to the input through our expander,
// Debian's msexpand and libmspack; our expander reads mscompress's output.
#include <mspack.h>

#include <algorithm>

#include "codec_cases.h"
#include "host_support.h"
#include "szdd.h"
#include "szdd_items.h"

namespace {

// Compresses each shared codec case and expands it with three independent expanders, then runs the
// other direction from mscompress to the expander under test. The tests take an index into one
// list, built on first use, which also supplies their count and names. A second group decodes the
// compressor's output into literals and matches, to prove that the named cases exercise the fill,
// overlap, window and length limits they are meant for.
const std::vector<CCodecCase>& Cases()
{
    static const std::vector<CCodecCase> cases = CodecCases();
    return cases;
}

// ScratchTest already brings in the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in a second copy of that base.
class SzddRoundTrip : public ScratchTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    const CCodecCase& Case() const { return Cases()[GetParam()]; }
    std::vector<std::uint8_t> Compressed() const { return SzddCompress(Case().data.data(), Case().data.size()); }
};

TEST_P(SzddRoundTrip, OurExpander)
{
    std::vector<std::uint8_t> szdd = Compressed();
    std::vector<std::uint8_t> out;
    ASSERT_EQ(SzddExpand(szdd.data(), szdd.size(), Case().data.size(), out), kSzddOk);
    EXPECT_TRUE(out == Case().data);
    // Never larger than the same bytes stored as literals.
    EXPECT_LE(szdd.size(), kSzddHeaderSize + Case().data.size() + (Case().data.size() + 7) / 8);
}

TEST_P(SzddRoundTrip, Msexpand)
{
    WriteBytes(Path("in.sz_"), Compressed());
    ASSERT_EQ(Run("msexpand <in.sz_ >out"), 0) << m_err;
    EXPECT_TRUE(ReadBytes(Path("out")) == Case().data);
}

TEST_P(SzddRoundTrip, Libmspack)
{
    WriteBytes(Path("in.sz_"), Compressed());
    msszdd_decompressor* expander = mspack_create_szdd_decompressor(nullptr);
    ASSERT_NE(expander, nullptr);
    int error = expander->decompress(expander, Path("in.sz_").c_str(), Path("out").c_str());
    // Destroyed before the result is asserted, since a failing ASSERT returns from the test at
    // once and would leak the decompressor.
    mspack_destroy_szdd_decompressor(expander);
    ASSERT_EQ(error, MSPACK_ERR_OK);
    EXPECT_TRUE(ReadBytes(Path("out")) == Case().data);
}

TEST_P(SzddRoundTrip, MscompressToOurExpander)
{
    if (Case().data.size() < 16)
        GTEST_SKIP() << "mscompress writes wrong data for files under 16 bytes";
    WriteBytes(Path("in"), Case().data);
    ASSERT_EQ(Run("mscompress in"), 0) << m_err;
    std::vector<std::uint8_t> szdd = ReadBytes(Path("in_"));
    std::vector<std::uint8_t> out;
    EXPECT_EQ(SzddExpand(szdd.data(), szdd.size(), Case().data.size(), out), kSzddOk);
    EXPECT_TRUE(out == Case().data);
}

INSTANTIATE_TEST_SUITE_P(Cases, SzddRoundTrip, ::testing::Range<std::size_t>(0, Cases().size()),
    [](const ::testing::TestParamInfo<std::size_t>& info) { return std::string(Cases()[info.param].name); });

// The cases really reach the corners of the format they are named for.
std::vector<CSzddItem> ItemsOf(const char* name)
{
    for (const CCodecCase& c : Cases())
        if (std::string(c.name) == name)
            return SzddItems(SzddCompress(c.data.data(), c.data.size()));
    // A non-fatal failure, so the caller goes on with an empty list; its own checks then fail too.
    ADD_FAILURE() << "no case " << name;
    return {};
}

TEST(SzddCases, SpaceFillIsMatchedBeforeTheFirstByte)
{
    std::vector<CSzddItem> items = ItemsOf("SpaceFill");
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].length, 18u) << "the leading spaces come from the fill";
    // A distance greater than the offset starts before the first output byte. At offset 5 with
    // distance 8 the copy begins 3 bytes inside the fill, so a length of 4 or more runs on into
    // the file.
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const CSzddItem& item) {
        return item.length > 1 && item.distance > item.offset && item.distance - item.offset < item.length;
    })) << "a match that starts in the fill and runs into the file";
}

TEST(SzddCases, OverlappingMatches)
{
    std::vector<CSzddItem> items = ItemsOf("OverlappingRuns");
    // At distance 1 the copy reads bytes it has itself just written, repeating one byte 18 times;
    // at distance 3 the same happens from the fourth byte on.
    EXPECT_TRUE(std::any_of(
        items.begin(), items.end(), [](const CSzddItem& item) { return item.length == 18 && item.distance == 1; }));
    EXPECT_TRUE(std::any_of(
        items.begin(), items.end(), [](const CSzddItem& item) { return item.length > 3 && item.distance == 3; }));
}

TEST(SzddCases, WindowWrapMatchesFullWindowBack)
{
    std::vector<CSzddItem> items = ItemsOf("WindowWrap");
    std::size_t full = std::count_if(items.begin(), items.end(),
        [](const CSzddItem& item) { return item.length > 1 && item.distance == kSzddWindowSize; });
    // Everything after the first block comes from exactly one window back.
    EXPECT_GE(full, (2 * 4096 + 1000) / 18);
}

TEST(SzddCases, LongestLengthsAreUsed)
{
    std::vector<CSzddItem> items = ItemsOf("MatchLengths3To20");
    // The shortest match, the longest and the one just below it, stored as 0, 15 and 14 in the low
    // four bits.
    for (std::size_t length : { 3u, 17u, 18u }) {
        EXPECT_TRUE(
            std::any_of(items.begin(), items.end(), [&](const CSzddItem& item) { return item.length == length; }))
            << "length " << length;
    }
}

}  // namespace
