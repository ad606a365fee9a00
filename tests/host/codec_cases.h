// Inputs that break SZDD codecs, shared by the host tests and the LZ32 test
// under Wine. Deterministic on every platform: raw mt19937 output only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct CCodecCase {
    const char* name;
    std::vector<std::uint8_t> data;
};

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data)
        b = std::uint8_t(random() >> 24);
    return data;
}

inline std::vector<std::uint8_t> Bytes(const std::string& str)
{
    return std::vector<std::uint8_t>(str.begin(), str.end());
}

// Lines of words from a small vocabulary, ended by CR LF, like help text.
inline std::vector<std::uint8_t> TextLines(std::size_t size, std::uint32_t seed)
{
    static const char* const kWords[] = { "the", "setup", "program", "installs", "files", "into", "a", "folder", "of",
        "your", "choice", "and", "creates", "shortcuts", "Quorlax", "help", "index", "    ", "topic", "window" };
    std::mt19937 random(seed);
    std::string str;
    while (str.size() < size) {
        std::size_t words = 3 + random() % 9;
        for (std::size_t i = 0; i < words; ++i) {
            str += kWords[random() % (sizeof kWords / sizeof *kWords)];
            str += ' ';
        }
        str += "\r\n";
    }
    str.resize(size);
    return Bytes(str);
}

// Two copies of a random run of length bytes with random bytes around them,
// so that the longest match between the copies is length bytes long.
inline void AppendRepeatedRun(std::vector<std::uint8_t>& data, std::size_t length, std::uint32_t seed)
{
    std::vector<std::uint8_t> run = RandomBytes(length, seed);
    std::vector<std::uint8_t> gap = RandomBytes(40, seed + 1);
    data.insert(data.end(), gap.begin(), gap.end());
    data.insert(data.end(), run.begin(), run.end());
    data.push_back(0x01);
    data.insert(data.end(), gap.rbegin(), gap.rend());
    data.insert(data.end(), run.begin(), run.end());
    data.push_back(0x02);
}

inline std::vector<CCodecCase> CodecCases()
{
    std::vector<CCodecCase> cases;
    cases.push_back({ "Empty", {} });
    cases.push_back({ "OneByte", Bytes("x") });
    // Runs of spaces match the window's fill; "abc   abc" matches three
    // spaces of the fill followed by the file's own first bytes.
    cases.push_back({ "SpaceFill",
        Bytes(std::string(30, ' ') + "abc   abc" + std::string(5, ' ') + "\r\n" + std::string(200, ' ') + "end") });
    cases.push_back({ "OverlappingRuns",
        Bytes(std::string(1000, 'a') + "xyz" + std::string(100, 'b')
            + "abcabcabcabcabcabcabcabcabcabcabcabcabcabcabc") });

    // A random block of one window's size, three times over: the copies
    // match only 4096 bytes back, and the ring wraps several times.
    std::vector<std::uint8_t> block = RandomBytes(4096, 7);
    std::vector<std::uint8_t> wrap;
    for (int i = 0; i < 3; ++i)
        wrap.insert(wrap.end(), block.begin(), block.end());
    wrap.insert(wrap.end(), block.begin(), block.begin() + 1000);
    cases.push_back({ "WindowWrap", wrap });

    std::vector<std::uint8_t> lengths;
    for (std::size_t length = 3; length <= 20; ++length)
        AppendRepeatedRun(lengths, length, std::uint32_t(100 + length));
    cases.push_back({ "MatchLengths3To20", lengths });

    cases.push_back({ "TextCrLf", TextLines(50000, 3) });
    cases.push_back({ "Incompressible", RandomBytes(20000, 11) });

    // The largest member the setup program expands: text, zeros and noise.
    std::vector<std::uint8_t> largest = TextLines(300000, 5);
    largest.resize(500000, 0);
    std::vector<std::uint8_t> noise = RandomBytes(200000, 13);
    largest.insert(largest.end(), noise.begin(), noise.end());
    cases.push_back({ "Exactly700000", largest });
    return cases;
}
