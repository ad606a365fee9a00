#include <cstring>

#include "little_endian.h"
#include "szdd.h"
#include "szdd_format.h"

const char* SzddErrorText(ESzddError eError)
{
    switch (eError) {
    case kSzddOk:
        return "no error";
    case kSzddShortHeader:
        return "too short for an SZDD header";
    case kSzddBadSignature:
        return "not an SZDD file (bad signature)";
    case kSzddBadMode:
        return "compression mode is not 'A'";
    case kSzddTooLarge:
        return "expanded length is larger than the expansion buffer";
    case kSzddTruncated:
        return "compressed data ends before the expanded length is reached";
    case kSzddOverrun:
        return "a match runs past the expanded length";
    case kSzddTrailingData:
        return "compressed data goes on after the expanded length is reached";
    }
    return "unknown error";
}

ESzddError SzddReadHeader(const std::uint8_t* pIn, std::size_t nIn, CSzddHeader& header)
{
    if (nIn < kSzddHeaderSize)
        return kSzddShortHeader;
    if (std::memcmp(pIn, kSzddSignature, sizeof kSzddSignature) != 0)
        return kSzddBadSignature;
    header.nMode = pIn[kSzddModeOffset];
    header.nMissingChar = pIn[kSzddMissingCharOffset];
    header.nExpandedLength = ReadLe32(pIn + kSzddLengthOffset);
    if (header.nMode != kSzddModeA)
        return kSzddBadMode;
    return kSzddOk;
}

ESzddError SzddExpand(
    const std::uint8_t* pIn, std::size_t nIn, std::uint8_t* pOut, std::size_t nCapacity, std::size_t& nOut)
{
    nOut = 0;
    CSzddHeader header;
    ESzddError eError = SzddReadHeader(pIn, nIn, header);
    if (eError != kSzddOk)
        return eError;
    if (header.nExpandedLength > nCapacity)
        return kSzddTooLarge;

    const std::uint8_t* p = pIn + kSzddHeaderSize;
    const std::uint8_t* const pEnd = pIn + nIn;
    const std::size_t nTotal = header.nExpandedLength;
    std::size_t n = 0;
    // Bit 8 and up count the flags left in the current byte.
    unsigned nFlags = 0;
    while (n < nTotal) {
        nFlags >>= 1;
        if ((nFlags & 0x100) == 0) {
            if (p == pEnd)
                break;
            nFlags = *p++ | 0xFF00u;
        }
        if (nFlags & 1) {
            if (p == pEnd)
                break;
            pOut[n++] = *p++;
            continue;
        }
        if (pEnd - p < 2)
            break;
        std::uint32_t nPos = p[0] | std::uint32_t(p[1] & 0xF0) << 4;
        std::size_t nLength = (p[1] & 0x0F) + kSzddMinMatch;
        p += 2;
        if (nLength > nTotal - n) {
            nOut = n;
            return kSzddOverrun;
        }
        // The ring position the decoder would write to now; the match starts
        // nBack bytes before it, 4096 when the two positions are equal.
        std::uint32_t nWritePos = (kSzddFirstWritePos + std::uint32_t(n)) & kSzddWindowMask;
        std::size_t nBack = ((nWritePos - nPos - 1) & kSzddWindowMask) + 1;
        std::uint8_t* pDst = pOut + n;
        if (nBack <= n) {
            const std::uint8_t* pSrc = pDst - nBack;
            for (std::size_t k = 0; k < nLength; ++k)
                pDst[k] = pSrc[k];
        } else {
            // Reaches back into the space fill before the first byte.
            std::size_t nFill = nBack - n;
            for (std::size_t k = 0; k < nLength; ++k)
                pDst[k] = k < nFill ? kSzddWindowFill : pOut[k - nFill];
        }
        n += nLength;
    }
    nOut = n;
    if (n < nTotal)
        return kSzddTruncated;
    return p == pEnd ? kSzddOk : kSzddTrailingData;
}

ESzddError SzddExpand(const std::uint8_t* pIn, std::size_t nIn, std::size_t nMaxLength, std::vector<std::uint8_t>& out)
{
    out.clear();
    CSzddHeader header;
    ESzddError eError = SzddReadHeader(pIn, nIn, header);
    if (eError != kSzddOk)
        return eError;
    if (header.nExpandedLength > nMaxLength)
        return kSzddTooLarge;
    out.resize(header.nExpandedLength);
    std::size_t nOut = 0;
    eError = SzddExpand(pIn, nIn, out.data(), out.size(), nOut);
    out.resize(nOut);
    return eError;
}
