// Steps through the members of a payload (payload_format.h) held in a byte
// range, never reading outside that range, and reads a member's header.
#pragma once

#include <cstddef>
#include <cstdint>

enum EPayloadStep {
    kPayloadMember,    // a member: its body and stored length were given
    kPayloadEnd,       // the end mark
    kPayloadMalformed  // fewer than 4 bytes left for a length, or a length past the end
};

class CPayloadWalker {
public:
    CPayloadWalker(const void* pData, std::size_t nSize);

    // Reads the length at the cursor. On kPayloadMember, pBody and nLength
    // describe the member body and the cursor moves past it; otherwise they
    // are left unchanged and every later call gives the same answer.
    EPayloadStep Next(const std::uint8_t*& pBody, std::uint32_t& nLength);

    // Offset of the cursor from the start of the range: after kPayloadEnd
    // that of the end mark, after kPayloadMalformed that of the bad length.
    std::size_t GetOffset() const { return m_nOffset; }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    std::size_t m_nOffset;
    EPayloadStep m_eStopped;
};

enum EPayloadHeader {
    kPayloadHeaderOk,
    kPayloadHeaderShort,         // fewer bytes than the 10-byte body header
    kPayloadHeaderBadSignature,  // does not start with the rest of the SZDD signature, 88 F0 27 33
    kPayloadHeaderBadMode        // a compression mode other than 'A'
};

struct CPayloadMemberHeader {
    std::uint8_t nMissingChar;
    std::uint32_t nExpandedLength;
};

// Reads the header at the start of a member body of nLength bytes, as the
// walker gives it: what a member must begin with for the system's LZ
// expansion to expand it once "SZDD" is put back in front. header is filled
// on kPayloadHeaderOk only.
EPayloadHeader PayloadReadMemberHeader(const std::uint8_t* pBody, std::size_t nLength, CPayloadMemberHeader& header);
