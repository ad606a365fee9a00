// libFuzzer: whatever the compressor is given expands back to itself.
#include <cstdlib>
#include <vector>

#include "szdd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    std::vector<std::uint8_t> szdd = SzddCompress(pData, nSize);
    std::vector<std::uint8_t> out;
    if (SzddExpand(szdd.data(), szdd.size(), nSize, out) != kSzddOk
        || out != std::vector<std::uint8_t>(pData, pData + nSize) || szdd.size() > 14 + nSize + (nSize + 7) / 8)
        std::abort();
    return 0;
}
