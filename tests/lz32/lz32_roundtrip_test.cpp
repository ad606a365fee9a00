// Our compressor, built for Windows, against the system's LZ32 expander:
// each case is written as a compressed file and read back the way the setup
// program reads a member, with one LZRead into a 700,000-byte buffer.
#include <windows.h>

#include <lzexpand.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "../host/codec_cases.h"
#include "payload_format.h"
#include "support/files.h"
#include "szdd.h"
#include "win/memory.h"

namespace {

using namespace support;

const std::vector<CCodecCase>& Cases()
{
    static const std::vector<CCodecCase> cases = CodecCases();
    return cases;
}

class Lz32RoundTrip : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.ok());
        ASSERT_TRUE(m_buffer.Allocate(kPayloadMaxExpandedSize, GMEM_ZEROINIT));
    }

    // What LZRead gives for the staging file, or its negative error code.
    INT ExpandStaging()
    {
        OFSTRUCT open;
        std::memset(&open, 0, sizeof open);
        open.cBytes = sizeof open;
        open.fFixedDisk = 1;
        INT lzFile = ::LZOpenFileA(const_cast<LPSTR>(m_path.c_str()), &open, OF_SHARE_DENY_WRITE);
        INT expanded = ::LZRead(lzFile, reinterpret_cast<LPSTR>(m_buffer.m_p), kPayloadMaxExpandedSize);
        ::LZClose(lzFile);
        return expanded;
    }

    CScratchDir m_scratch;
    const std::string m_path = m_scratch.Sub("staging.tmp");
    CGlobalMemory m_buffer;
};

TEST_P(Lz32RoundTrip, ExpandsToTheInput)
{
    const CCodecCase& c = Cases()[GetParam()];
    std::vector<std::uint8_t> szdd = SzddCompress(c.data.data(), c.data.size());
    ASSERT_TRUE(WriteBytes(m_path, szdd));
    INT expanded = ExpandStaging();
    ASSERT_EQ(expanded, INT(c.data.size()));
    EXPECT_EQ(std::memcmp(m_buffer.m_p, c.data.data(), c.data.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Lz32RoundTrip, ::testing::Range<std::size_t>(0, Cases().size()),
    [](const ::testing::TestParamInfo<std::size_t>& info) { return std::string(Cases()[info.param].name); });

}  // namespace
