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
#include "szdd.h"

namespace {

const std::vector<CodecCase>& Cases()
{
    static const std::vector<CodecCase> cases = CodecCases();
    return cases;
}

class Lz32RoundTrip : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0u);
        m_strPath = std::string(temp) + "qlx-lz32-" + std::to_string(::GetCurrentProcessId()) + "-"
            + std::to_string(GetParam()) + ".tmp";
        m_pBuffer = static_cast<BYTE*>(::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, kPayloadMaxExpandedSize));
        ASSERT_NE(m_pBuffer, nullptr);
    }
    void TearDown() override
    {
        ::GlobalFree(m_pBuffer);
        ::DeleteFileA(m_strPath.c_str());
    }

    void WriteStaging(const std::vector<std::uint8_t>& bytes)
    {
        HANDLE hFile = ::CreateFileA(
            m_strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        DWORD nWritten = 0;
        BOOL bOk = ::WriteFile(hFile, bytes.data(), DWORD(bytes.size()), &nWritten, nullptr);
        ::CloseHandle(hFile);
        ASSERT_TRUE(bOk && nWritten == bytes.size());
    }

    // What LZRead gives for the staging file, or its negative error code.
    INT ExpandStaging()
    {
        OFSTRUCT open;
        std::memset(&open, 0, sizeof open);
        open.cBytes = sizeof open;
        open.fFixedDisk = 1;
        INT hFile = ::LZOpenFileA(const_cast<LPSTR>(m_strPath.c_str()), &open, OF_SHARE_DENY_WRITE);
        INT nRead = ::LZRead(hFile, reinterpret_cast<LPSTR>(m_pBuffer), kPayloadMaxExpandedSize);
        ::LZClose(hFile);
        return nRead;
    }

    std::string m_strPath;
    BYTE* m_pBuffer = nullptr;
};

TEST_P(Lz32RoundTrip, ExpandsToTheInput)
{
    const CodecCase& c = Cases()[GetParam()];
    std::vector<std::uint8_t> szdd = SzddCompress(c.data.data(), c.data.size());
    WriteStaging(szdd);
    INT nRead = ExpandStaging();
    ASSERT_EQ(nRead, INT(c.data.size()));
    EXPECT_EQ(std::memcmp(m_pBuffer, c.data.data(), c.data.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Lz32RoundTrip, ::testing::Range<std::size_t>(0, Cases().size()),
    [](const ::testing::TestParamInfo<std::size_t>& info) { return std::string(Cases()[info.param].pszName); });

}  // namespace
