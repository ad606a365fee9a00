// Reads the items of an SZDD stream, to show which parts of the format a
// compressed case really uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "szdd_format.h"

struct CSzddItem {
    std::size_t offset;    // output offset the item expands to
    std::size_t length;    // 1 for a literal
    std::size_t distance;  // for a match: how far back it starts, 1..4096
};

inline std::vector<CSzddItem> SzddItems(const std::vector<std::uint8_t>& szdd)
{
    std::vector<CSzddItem> items;
    std::size_t i = kSzddHeaderSize, offset = 0;
    while (i < szdd.size()) {
        std::uint8_t flags = szdd[i++];
        for (int bit = 0; bit < 8 && i < szdd.size(); ++bit) {
            if (flags >> bit & 1) {
                items.push_back({ offset, 1, 0 });
                ++i;
                ++offset;
                continue;
            }
            std::uint32_t pos = szdd[i] | (szdd[i + 1] & 0xF0) << 4;
            std::size_t length = (szdd[i + 1] & 0x0F) + kSzddMinMatch;
            std::uint32_t writePos = (kSzddFirstWritePos + std::uint32_t(offset)) & kSzddWindowMask;
            items.push_back({ offset, length, ((writePos - pos - 1) & kSzddWindowMask) + 1 });
            i += 2;
            offset += length;
        }
    }
    return items;
}
