// libFuzzer: the walker and the member header reader on any byte range,
// copied to an allocation of its exact size so that AddressSanitizer sees a
// read past the range.
#include <cstdlib>
#include <cstring>

#include "payload_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t* range = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    std::memcpy(range, data, size);
    CPayloadWalker walker(range, size);
    const std::uint8_t* body = nullptr;
    std::uint32_t length = 0;
    std::size_t end = 0;
    EPayloadStep step;
    while ((step = walker.Next(body, length)) == kPayloadMember) {
        // Each body lies inside the range, right after its length.
        if (length == 0 || body != range + end + 4 || end + 4 + length > size)
            std::abort();
        if (length > 0)
            (void)*(volatile const std::uint8_t*)(body + length - 1);
        CPayloadMemberHeader header;
        (void)PayloadReadMemberHeader(body, length, header);
        end += 4 + length;
    }
    if (walker.GetOffset() != end || walker.Next(body, length) != step)
        std::abort();
    if (step == kPayloadEnd && (end + 4 > size || std::memcmp(range + end, "\0\0\0\0", 4) != 0))
        std::abort();
    std::free(range);
    return 0;
}
