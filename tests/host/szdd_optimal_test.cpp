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
    std::uint32_t writePos = kSzddFirstWritePos;
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::size_t room = std::min<std::size_t>(kSzddMaxMatch, data.size() - i);
        for (std::uint32_t pos = 0; pos < kSzddWindowSize; ++pos) {
            std::size_t k = 0;
            for (; k < room; ++k) {
                std::uint32_t readPos = (pos + std::uint32_t(k)) & kSzddWindowMask;
                // Slots this copy has already written hold the file's bytes.
                std::size_t written = (readPos - writePos) & kSzddWindowMask;
                std::uint8_t c = written < k ? data[i + written] : ring[readPos];
                if (c != data[i + k])
                    break;
            }
            longest[i] = std::max(longest[i], k >= kSzddMinMatch ? k : 0);
        }
        ring[writePos] = data[i];
        writePos = (writePos + 1) & kSzddWindowMask;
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
        for (std::size_t length = kSzddMinMatch; length <= longest[i]; ++length)
            bits[i] = std::min(bits[i], 17 + bits[i + length]);
    }
    return bits[0];
}

// Fewest bytes by trying every sequence of items, counting flag bytes as
// they fall: for inputs of a dozen bytes or so.
std::size_t FewestBytes(const std::vector<std::size_t>& longest, std::size_t i, std::size_t items, std::size_t bytes)
{
    if (i == longest.size())
        return kSzddHeaderSize + (items + 7) / 8 + bytes;
    std::size_t best = FewestBytes(longest, i + 1, items + 1, bytes + 1);
    for (std::size_t length = kSzddMinMatch; length <= longest[i]; ++length)
        best = std::min(best, FewestBytes(longest, i + length, items + 1, bytes + 2));
    return best;
}

std::vector<std::uint8_t> FromAlphabet(const char* alphabet, std::size_t size, std::uint32_t seed)
{
    std::size_t letters = std::string(alphabet).size();
    std::vector<std::uint8_t> data = RandomBytes(size, seed);
    for (auto& b : data)
        b = std::uint8_t(alphabet[b % letters]);
    return data;
}

TEST(SzddOptimal, EveryParseOfTinyInputs)
{
    // All strings of up to 12 letters from " a", and random ones from "ab ".
    std::vector<std::vector<std::uint8_t>> inputs;
    for (std::size_t size = 0; size <= 12; ++size)
        for (std::uint32_t pattern = 0; pattern < (1u << size); ++pattern) {
            std::vector<std::uint8_t> data(size);
            for (std::size_t i = 0; i < size; ++i)
                data[i] = pattern >> i & 1 ? 'a' : ' ';
            inputs.push_back(data);
        }
    for (std::uint32_t seed = 0; seed < 200; ++seed)
        inputs.push_back(FromAlphabet("ab ", 8 + seed % 9, seed));

    for (const auto& data : inputs) {
        std::size_t size = SzddCompress(data.data(), data.size()).size();
        ASSERT_EQ(size, FewestBytes(LongestByDecoder(data), 0, 0, 0)) << std::string(data.begin(), data.end());
    }
}

TEST(SzddOptimal, FewestBitsOnLongerInputs)
{
    // Past one window, so that the ring wraps and the fill is gone.
    struct {
        const char* alphabet;
        std::size_t size;
    } const kInputs[] = { { "ab", 300 }, { "abc ", 1000 }, { "ab \r\n", 6000 }, { "abcdefgh", 9000 } };
    std::uint32_t seed = 1;
    for (const auto& input : kInputs) {
        std::vector<std::uint8_t> data = FromAlphabet(input.alphabet, input.size, seed++);
        std::size_t size = SzddCompress(data.data(), data.size()).size();
        EXPECT_EQ(size, kSzddHeaderSize + (FewestBits(data) + 7) / 8) << input.alphabet << " " << input.size;
    }
    for (const CCodecCase& c : CodecCases()) {
        if (c.data.size() > 60000)
            continue;
        std::size_t size = SzddCompress(c.data.data(), c.data.size()).size();
        EXPECT_EQ(size, kSzddHeaderSize + (FewestBits(c.data) + 7) / 8) << c.name;
    }
}

class SzddAgainstMscompress : public ScratchTest { };

TEST_F(SzddAgainstMscompress, NeverLarger)
{
    for (const CCodecCase& c : CodecCases()) {
        WriteBytes(Path("in"), c.data);
        ASSERT_EQ(Run("mscompress in"), 0) << m_err;
        std::size_t theirs = ReadBytes(Path("in_")).size();
        std::filesystem::remove(Path("in_"));
        std::size_t ours = SzddCompress(c.data.data(), c.data.size()).size();
        EXPECT_LE(ours, theirs) << c.name;
        if (std::string(c.name) == "TextCrLf")
            EXPECT_LT(ours * 100, theirs * 99) << "at least 1% smaller on text";
    }
}

}  // namespace
