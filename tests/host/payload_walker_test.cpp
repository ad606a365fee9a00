// The walker over payload byte ranges, well-formed and not.
#include <gtest/gtest.h>

#include "payload_format.h"
#include "payload_walker.h"

namespace {

std::vector<std::uint8_t> Length(std::uint32_t n)
{
    std::vector<std::uint8_t> bytes(4);
    WriteLe32(bytes.data(), n);
    return bytes;
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct WalkCase {
    const char* name;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint32_t> members;  // stored lengths expected, in order
    EPayloadStep last;
    std::size_t lastOffset;
};

std::vector<WalkCase> WalkCases()
{
    const std::vector<std::uint8_t> body3 = { 1, 2, 3 }, body1 = { 9 };
    std::vector<std::uint8_t> five;
    for (std::uint8_t i = 1; i <= 5; ++i)
        five = Concat({ five, Length(i), std::vector<std::uint8_t>(i, i) });
    return {
        { "TwoMembersThenEndMark", Concat({ Length(3), body3, Length(1), body1, Length(0) }), { 3, 1 }, kPayloadEnd,
            12 },
        { "EndMarkFirst", Length(0), {}, kPayloadEnd, 0 },
        { "FiveMembers", Concat({ five, Length(0) }), { 1, 2, 3, 4, 5 }, kPayloadEnd, 35 },
        { "LengthPastTheEnd", Concat({ Length(3), body3, Length(5), { 1, 2, 3, 4 } }), { 3 }, kPayloadMalformed, 7 },
        { "LengthJustPastTheEnd", Concat({ Length(4), body3 }), {}, kPayloadMalformed, 0 },
        { "HugeLength", Concat({ Length(0xFFFFFFFF), body3 }), {}, kPayloadMalformed, 0 },
        { "TooShortForALength", Concat({ Length(1), body1, { 0, 0, 0 } }), { 1 }, kPayloadMalformed, 5 },
        { "NoEndMark", Concat({ Length(3), body3 }), { 3 }, kPayloadMalformed, 7 },
        { "EmptyRange", {}, {}, kPayloadMalformed, 0 },
    };
}

void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}

class PayloadWalk : public ::testing::TestWithParam<WalkCase> { };

TEST_P(PayloadWalk, MembersThenEnd)
{
    const WalkCase& c = GetParam();
    // A copy of exactly the payload's size, so that a read past the range
    // is a read past the allocation.
    std::vector<std::uint8_t> payload(c.payload);
    CPayloadWalker walker(payload.data(), payload.size());
    std::size_t offset = 0;
    for (std::uint32_t expected : c.members) {
        const std::uint8_t* body = nullptr;
        std::uint32_t length = 0;
        ASSERT_EQ(walker.Next(body, length), kPayloadMember);
        EXPECT_EQ(length, expected);
        EXPECT_EQ(body, payload.data() + offset + 4);
        offset += 4 + length;
    }
    const std::uint8_t* body = nullptr;
    std::uint32_t length = 77;
    EXPECT_EQ(walker.Next(body, length), c.last);
    EXPECT_EQ(walker.GetOffset(), c.lastOffset);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(length, 77u);
    // It stays where it stopped.
    EXPECT_EQ(walker.Next(body, length), c.last);
    EXPECT_EQ(walker.GetOffset(), c.lastOffset);
}

INSTANTIATE_TEST_SUITE_P(Payloads, PayloadWalk, ::testing::ValuesIn(WalkCases()),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST(PayloadWalk, StopsAtTheRangeNotTheBuffer)
{
    // The end mark lies just beyond the range given: the walker must not see it.
    std::vector<std::uint8_t> bytes = Concat({ Length(2), { 7, 7 }, Length(0) });
    CPayloadWalker walker(bytes.data(), 6);
    const std::uint8_t* body = nullptr;
    std::uint32_t length = 0;
    EXPECT_EQ(walker.Next(body, length), kPayloadMember);
    EXPECT_EQ(walker.Next(body, length), kPayloadMalformed);
    EXPECT_EQ(walker.GetOffset(), 6u);
}

}  // namespace
