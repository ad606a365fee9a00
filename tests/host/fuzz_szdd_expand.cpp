// libFuzzer: the expander on any input, into a buffer of exactly the size it
// is given, so that AddressSanitizer sees every stray access.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "little_endian.h"
#include "szdd.h"
#include "szdd_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As a whole file, header included.
    std::vector<std::uint8_t> out;
    SzddExpand(data, size, 1 << 16, out);

    // As the data behind a good header, so that the item decoder is reached:
    // the first two bytes give the expanded length, the third how much
    // smaller than it the buffer is.
    if (size < 3)
        return 0;
    std::uint32_t length = ReadLe16(data);
    std::size_t capacity = data[2] < 0x80 ? length : length - std::min<std::uint32_t>(length, data[2]);
    std::vector<std::uint8_t> file(kSzddSignature, kSzddSignature + 8);
    file.insert(file.end(), { kSzddModeA, 0, data[0], data[1], 0, 0 });
    file.insert(file.end(), data + 3, data + size);

    std::uint8_t* inBuffer = static_cast<std::uint8_t*>(std::malloc(file.size()));
    std::memcpy(inBuffer, file.data(), file.size());
    std::uint8_t* outBuffer = static_cast<std::uint8_t*>(std::malloc(capacity ? capacity : 1));
    std::size_t expanded = 0;
    ESzddError error = SzddExpand(inBuffer, file.size(), outBuffer, capacity, expanded);
    if (expanded > capacity || (error == kSzddOk && expanded != length)
        || (error == kSzddTooLarge) != (length > capacity))
        std::abort();
    std::free(outBuffer);
    std::free(inBuffer);
    return 0;
}
