// libFuzzer: the expander on any input, into a buffer of exactly the size it
// is given, so that AddressSanitizer sees every stray access.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "little_endian.h"
#include "szdd.h"
#include "szdd_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    // As a whole file, header included.
    std::vector<std::uint8_t> out;
    SzddExpand(pData, nSize, 1 << 16, out);

    // As the data behind a good header, so that the item decoder is reached:
    // the first two bytes give the expanded length, the third how much
    // smaller than it the buffer is.
    if (nSize < 3)
        return 0;
    std::uint32_t nLength = ReadLe16(pData);
    std::size_t nCapacity = pData[2] < 0x80 ? nLength : nLength - std::min<std::uint32_t>(nLength, pData[2]);
    std::vector<std::uint8_t> file(kSzddSignature, kSzddSignature + 8);
    file.insert(file.end(), { kSzddModeA, 0, pData[0], pData[1], 0, 0 });
    file.insert(file.end(), pData + 3, pData + nSize);

    std::uint8_t* pIn = static_cast<std::uint8_t*>(std::malloc(file.size()));
    std::memcpy(pIn, file.data(), file.size());
    std::uint8_t* pOut = static_cast<std::uint8_t*>(std::malloc(nCapacity ? nCapacity : 1));
    std::size_t nOut = 0;
    ESzddError eError = SzddExpand(pIn, file.size(), pOut, nCapacity, nOut);
    if (nOut > nCapacity || (eError == kSzddOk && nOut != nLength)
        || (eError == kSzddTooLarge) != (nLength > nCapacity))
        std::abort();
    std::free(pOut);
    std::free(pIn);
    return 0;
}
