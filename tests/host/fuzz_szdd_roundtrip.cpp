// libFuzzer: whatever the compressor is given expands back to itself.
#include <cstdlib>
#include <vector>

#include "szdd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> szdd = SzddCompress(data, size);
    std::vector<std::uint8_t> out;
    if (SzddExpand(szdd.data(), szdd.size(), size, out) != kSzddOk
        || out != std::vector<std::uint8_t>(data, data + size) || szdd.size() > 14 + size + (size + 7) / 8)
        std::abort();
    return 0;
}
