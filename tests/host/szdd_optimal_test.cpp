// The compressor's output is the smallest the format allows, checked
// against a search over every item the decoder would accept.
#include <algorithm>

#include "codec_cases.h"
#include "host_support.h"
#include "szdd.h"
#include "szdd_format.h"

namespace {

// For each input position, the longest match any of the 4096 window
// positions gives, found by running the decoder's copy loop on its ring.
std::vector<std::size_t> LongestByDecoder(const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> ring(kSzddWindowSize, kSzddWindowFill);
    std::vector<std::size_t> longest(data.size(), 0);
    std::uint32_t nWrite = kSzddFirstWritePos;
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::size_t nRoom = std::min<std::size_t>(kSzddMaxMatch, data.size() - i);
        for (std::uint32_t nPos = 0; nPos < kSzddWindowSize; ++nPos) {
            std::size_t k = 0;
            for (; k < nRoom; ++k) {
                std::uint32_t nRead = (nPos + std::uint32_t(k)) & kSzddWindowMask;
                // Slots this copy has already written hold the file's bytes.
                std::size_t nWritten = (nRead - nWrite) & kSzddWindowMask;
                std::uint8_t c = nWritten < k ? data[i + nWritten] : ring[nRead];
                if (c != data[i + k])
                    break;
            }
            longest[i] = std::max(longest[i], k >= kSzddMinMatch ? k : 0);
        }
        ring[nWrite] = data[i];
        nWrite = (nWrite + 1) & kSzddWindowMask;
    }
    return longest;
}

// Fewest bits over all parses: 9 a literal, 17 a match of any length the
// window offers at that point.
std::size_t FewestBits(const std::vector<std::uint8_t>& data)
{
    std::vector<std::size_t> longest = LongestByDecoder(data);
    std::vector<std::size_t> bits(data.size() + 1, 0);
    for (std::size_t i = data.size(); i-- > 0;) {
        bits[i] = 9 + bits[i + 1];
        for (std::size_t nLength = kSzddMinMatch; nLength <= longest[i]; ++nLength)
            bits[i] = std::min(bits[i], 17 + bits[i + nLength]);
    }
    return bits[0];
}

// Fewest bytes by trying every sequence of items, counting flag bytes as
// they fall: for inputs of a dozen bytes or so.
std::size_t FewestBytes(const std::vector<std::size_t>& longest, std::size_t i, std::size_t nItems, std::size_t nBytes)
{
    if (i == longest.size())
        return kSzddHeaderSize + (nItems + 7) / 8 + nBytes;
    std::size_t nBest = FewestBytes(longest, i + 1, nItems + 1, nBytes + 1);
    for (std::size_t nLength = kSzddMinMatch; nLength <= longest[i]; ++nLength)
        nBest = std::min(nBest, FewestBytes(longest, i + nLength, nItems + 1, nBytes + 2));
    return nBest;
}

std::vector<std::uint8_t> FromAlphabet(const char* pszAlphabet, std::size_t nSize, std::uint32_t nSeed)
{
    std::size_t nLetters = std::string(pszAlphabet).size();
    std::vector<std::uint8_t> data = RandomBytes(nSize, nSeed);
    for (auto& b : data)
        b = std::uint8_t(pszAlphabet[b % nLetters]);
    return data;
}

TEST(SzddOptimal, EveryParseOfTinyInputs)
{
    // All strings of up to 12 letters from " a", and random ones from "ab ".
    std::vector<std::vector<std::uint8_t>> inputs;
    for (std::size_t nSize = 0; nSize <= 12; ++nSize)
        for (std::uint32_t nBits = 0; nBits < (1u << nSize); ++nBits) {
            std::vector<std::uint8_t> data(nSize);
            for (std::size_t i = 0; i < nSize; ++i)
                data[i] = nBits >> i & 1 ? 'a' : ' ';
            inputs.push_back(data);
        }
    for (std::uint32_t nSeed = 0; nSeed < 200; ++nSeed)
        inputs.push_back(FromAlphabet("ab ", 8 + nSeed % 9, nSeed));

    for (const auto& data : inputs) {
        std::size_t nSize = SzddCompress(data.data(), data.size()).size();
        ASSERT_EQ(nSize, FewestBytes(LongestByDecoder(data), 0, 0, 0)) << std::string(data.begin(), data.end());
    }
}

TEST(SzddOptimal, FewestBitsOnLongerInputs)
{
    // Past one window, so that the ring wraps and the fill is gone.
    struct {
        const char* pszAlphabet;
        std::size_t nSize;
    } const kInputs[] = { { "ab", 300 }, { "abc ", 1000 }, { "ab \r\n", 6000 }, { "abcdefgh", 9000 } };
    std::uint32_t nSeed = 1;
    for (const auto& input : kInputs) {
        std::vector<std::uint8_t> data = FromAlphabet(input.pszAlphabet, input.nSize, nSeed++);
        std::size_t nSize = SzddCompress(data.data(), data.size()).size();
        EXPECT_EQ(nSize, kSzddHeaderSize + (FewestBits(data) + 7) / 8) << input.pszAlphabet << " " << input.nSize;
    }
    for (const CodecCase& c : CodecCases()) {
        if (c.data.size() > 60000)
            continue;
        std::size_t nSize = SzddCompress(c.data.data(), c.data.size()).size();
        EXPECT_EQ(nSize, kSzddHeaderSize + (FewestBits(c.data) + 7) / 8) << c.pszName;
    }
}

class SzddAgainstMscompress : public CScratchTest { };

TEST_F(SzddAgainstMscompress, NeverLarger)
{
    for (const CodecCase& c : CodecCases()) {
        WriteBytes(Path("in"), c.data);
        ASSERT_EQ(Run("mscompress in"), 0) << m_strErr;
        std::size_t nTheirs = ReadBytes(Path("in_")).size();
        std::filesystem::remove(Path("in_"));
        std::size_t nOurs = SzddCompress(c.data.data(), c.data.size()).size();
        EXPECT_LE(nOurs, nTheirs) << c.pszName;
        if (std::string(c.pszName) == "TextCrLf")
            EXPECT_LT(nOurs * 100, nTheirs * 99) << "at least 1% smaller on text";
    }
}

}  // namespace
