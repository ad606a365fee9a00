// The walker over payload byte ranges, well-formed and not, and the reader
// of a member's header.
#include <gtest/gtest.h>

#include "codec_cases.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "szdd.h"

namespace {

// Checks a walker that steps through a byte range of members, each a 4-byte little-endian length
// followed by that many body bytes, up to a length of zero, and a reader for the header that opens
// a member's body. Small helpers build the ranges from pieces; a table pairs each range with the
// members expected and with the result and offset at which the walk stops, and one parameterised
// test runs every row. The header reader is held against bytes written by hand, then against the
// reader for whole SZDD files.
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

// The walk must return each entry of members in turn and then last. lastOffset is where the next
// length begins, or would begin, so a refused length or an end mark is not counted as passed.
struct CWalkCase {
    const char* name;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint32_t> members;  // stored lengths expected, in order
    EPayloadStep last;
    std::size_t lastOffset;
};

std::vector<CWalkCase> WalkCases()
{
    const std::vector<std::uint8_t> body3 = { 1, 2, 3 }, body1 = { 9 };
    std::vector<std::uint8_t> five;
    // Member i is i bytes of value i. The lengths take 5 * 4 = 20 bytes and the bodies 1 + 2 + 3 +
    // 4 + 5 = 15, which puts the end mark at 35.
    for (std::uint8_t i = 1; i <= 5; ++i)
        five = Concat({ five, Length(i), std::vector<std::uint8_t>(i, i) });
    // Offsets add 4 plus the body for each good member: 4 + 3 + 4 + 1 = 12 in the first row.
    // LengthPastTheEnd asks for 5 bytes where 4 are left and so stops at 7, the start of that
    // length. In HugeLength, 4 + 0xFFFFFFFF wraps to 3 in 32 bits, so a bounds check done by such
    // an addition would let it through.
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

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name where it
// would otherwise dump the whole struct.
void PrintTo(const CWalkCase& c, std::ostream* os)
{
    *os << c.name;
}

class PayloadWalk : public ::testing::TestWithParam<CWalkCase> { };

TEST_P(PayloadWalk, MembersThenEnd)
{
    const CWalkCase& c = GetParam();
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
        // The body is a pointer into the caller's range, just past the 4 length bytes, not a copy,
        // so it is good only as long as the payload is.
        EXPECT_EQ(body, payload.data() + offset + 4);
        offset += 4 + length;
    }
    const std::uint8_t* body = nullptr;
    // Null and 77 are marks: a call that yields no member must leave both outputs as they were.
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
    [](const ::testing::TestParamInfo<CWalkCase>& info) { return std::string(info.param.name); });

TEST(PayloadWalk, StopsAtTheRangeNotTheBuffer)
{
    // The end mark lies just beyond the range given: the walker must not see it.
    std::vector<std::uint8_t> bytes = Concat({ Length(2), { 7, 7 }, Length(0) });
    // 6 = 4 length bytes + 2 body bytes. The zero length at bytes 6 to 9 is in the vector but
    // outside the range, so a walker that read it would answer kPayloadEnd.
    CPayloadWalker walker(bytes.data(), 6);
    const std::uint8_t* body = nullptr;
    std::uint32_t length = 0;
    EXPECT_EQ(walker.Next(body, length), kPayloadMember);
    EXPECT_EQ(walker.Next(body, length), kPayloadMalformed);
    EXPECT_EQ(walker.GetOffset(), 6u);
}

// A body header written out byte by byte: the oracle for the reader.
std::vector<std::uint8_t> BodyHeader(std::uint8_t nMode, std::uint8_t nMissingChar, std::uint32_t nExpanded)
{
    // Ten bytes: four of signature, the mode, the missing character and the little-endian expanded
    // length.
    return Concat({ { 0x88, 0xF0, 0x27, 0x33, nMode, nMissingChar }, Length(nExpanded) });
}

TEST(CPayloadMemberHeader, ReadsWhatTheSetupProgramAccepts)
{
    // The four length bytes all differ, so a wrong byte order or a byte read from the wrong place
    // changes the value.
    const std::vector<std::uint8_t> good = BodyHeader('A', 'x', 0x0A0B0C0D);
    std::vector<std::uint8_t> wrongFirst = good, wrongLast = good;
    // Damage at either end of the signature shows that the comparison covers the first byte as
    // well as the fourth.
    wrongFirst[0] = 0x89;
    wrongLast[3] = 0x34;
    const struct {
        const char* name;
        std::vector<std::uint8_t> body;
        EPayloadHeader eResult;
    } kCases[] = {
        { "header and data", Concat({ good, { 1, 2, 3 } }), kPayloadHeaderOk },
        { "header alone", good, kPayloadHeaderOk },
        { "one byte short", std::vector<std::uint8_t>(good.begin(), good.end() - 1), kPayloadHeaderShort },
        { "empty", {}, kPayloadHeaderShort },
        { "first signature byte wrong", wrongFirst, kPayloadHeaderBadSignature },
        { "last signature byte wrong", wrongLast, kPayloadHeaderBadSignature },
        { "a whole SZDD file, signature kept", Concat({ Bytes("SZDD"), good }), kPayloadHeaderBadSignature },
        { "mode B", BodyHeader('B', 0, 5), kPayloadHeaderBadMode },
        { "mode a", BodyHeader('a', 0, 5), kPayloadHeaderBadMode },
    };
    for (const auto& c : kCases) {
        // Exactly the body's size, so that a read past it is a read past the allocation.
        std::vector<std::uint8_t> body(c.body);
        CPayloadMemberHeader header = { 0, 0 };
        EXPECT_EQ(PayloadReadMemberHeader(body.data(), body.size(), header), c.eResult) << c.name;
        // The fields are checked only on success; the rows that fail say nothing about what the
        // header then holds.
        if (c.eResult == kPayloadHeaderOk) {
            EXPECT_EQ(header.nMissingChar, 'x') << c.name;
            EXPECT_EQ(header.nExpandedLength, 0x0A0B0C0Du) << c.name;
        }
    }
}

// A member made from our compressor's file reads as that file's header.
TEST(CPayloadMemberHeader, AgreesWithTheWholeFile)
{
    std::vector<std::uint8_t> data = TextLines(3000, 7);
    std::vector<std::uint8_t> szdd = SzddCompress(data.data(), data.size(), '_');
    CSzddHeader whole;
    ASSERT_EQ(SzddReadHeader(szdd.data(), szdd.size(), whole), kSzddOk);
    CPayloadMemberHeader member;
    // A member's body is the file without its first four bytes, "SZDD". The assertion on the whole
    // header comes first, so the subtraction cannot wrap below zero.
    ASSERT_EQ(PayloadReadMemberHeader(szdd.data() + 4, szdd.size() - 4, member), kPayloadHeaderOk);
    EXPECT_EQ(member.nMissingChar, whole.nMissingChar);
    EXPECT_EQ(member.nExpandedLength, whole.nExpandedLength);
    EXPECT_EQ(member.nExpandedLength, data.size());
}

}  // namespace
