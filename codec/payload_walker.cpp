#include "payload_walker.h"

#include "payload_format.h"
#include "szdd_format.h"

CPayloadWalker::CPayloadWalker(const void* pData, std::size_t nSize)
    : m_pData(static_cast<const std::uint8_t*>(pData))
    , m_nSize(nSize)
    , m_nOffset(0)
    , m_eStopped(kPayloadMember)
{
}

EPayloadStep CPayloadWalker::Next(const std::uint8_t*& pBody, std::uint32_t& nLength)
{
    if (m_eStopped != kPayloadMember)
        return m_eStopped;

    // Cannot wrap: the check below lets the cursor move only within m_nSize.
    std::size_t nLeft = m_nSize - m_nOffset;
    if (nLeft < kPayloadLengthSize) {
        m_eStopped = kPayloadMalformed;
        return m_eStopped;
    }
    std::uint32_t nStored = ReadLe32(m_pData + m_nOffset);
    if (nStored == kPayloadEndMark) {
        m_eStopped = kPayloadEnd;
        return m_eStopped;
    }
    // Compared this way round so that a huge length cannot wrap the sum.
    if (nStored > nLeft - kPayloadLengthSize) {
        m_eStopped = kPayloadMalformed;
        return m_eStopped;
    }
    pBody = m_pData + m_nOffset + kPayloadLengthSize;
    nLength = nStored;
    m_nOffset += kPayloadLengthSize + nStored;
    return kPayloadMember;
}

EPayloadHeader PayloadReadMemberHeader(const std::uint8_t* pBody, std::size_t nLength, CPayloadMemberHeader& header)
{
    if (nLength < kPayloadBodyHeaderSize)
        return kPayloadHeaderShort;
    const std::size_t nDropped = sizeof kPayloadDroppedSignature;
    for (std::size_t i = 0; i < sizeof kSzddSignature - nDropped; ++i) {
        if (pBody[i] != kSzddSignature[nDropped + i])
            return kPayloadHeaderBadSignature;
    }
    if (pBody[kPayloadBodyModeOffset] != kSzddModeA)
        return kPayloadHeaderBadMode;
    header.nMissingChar = pBody[kPayloadBodyMissingCharOffset];
    header.nExpandedLength = ReadLe32(pBody + kPayloadBodyLengthOffset);
    return kPayloadHeaderOk;
}
