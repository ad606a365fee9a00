// libFuzzer: the walker and the member header reader on any byte range,
// copied to an allocation of its exact size so that AddressSanitizer sees a
// read past the range.
#include <cstdlib>
#include <cstring>

#include "payload_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    std::uint8_t* pRange = static_cast<std::uint8_t*>(std::malloc(nSize ? nSize : 1));
    std::memcpy(pRange, pData, nSize);
    CPayloadWalker walker(pRange, nSize);
    const std::uint8_t* pBody = nullptr;
    std::uint32_t nLength = 0;
    std::size_t nEnd = 0;
    EPayloadStep eStep;
    while ((eStep = walker.Next(pBody, nLength)) == kPayloadMember) {
        // Each body lies inside the range, right after its length.
        if (nLength == 0 || pBody != pRange + nEnd + 4 || nEnd + 4 + nLength > nSize)
            std::abort();
        if (nLength > 0)
            (void)*(volatile const std::uint8_t*)(pBody + nLength - 1);
        PayloadMemberHeader header;
        (void)PayloadReadMemberHeader(pBody, nLength, header);
        nEnd += 4 + nLength;
    }
    if (walker.GetOffset() != nEnd || walker.Next(pBody, nLength) != eStep)
        std::abort();
    if (eStep == kPayloadEnd && (nEnd + 4 > nSize || std::memcmp(pRange + nEnd, "\0\0\0\0", 4) != 0))
        std::abort();
    std::free(pRange);
    return 0;
}
