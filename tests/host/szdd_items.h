// Reads the items of an SZDD stream, to show which parts of the format a
// compressed case really uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "szdd_format.h"

struct SzddItem {
    std::size_t nAt;      // output offset the item expands to
    std::size_t nLength;  // 1 for a literal
    std::size_t nBack;    // for a match: how far back it starts, 1..4096
};

inline std::vector<SzddItem> SzddItems(const std::vector<std::uint8_t>& szdd)
{
    std::vector<SzddItem> items;
    std::size_t i = kSzddHeaderSize, nAt = 0;
    while (i < szdd.size()) {
        std::uint8_t nFlags = szdd[i++];
        for (int nBit = 0; nBit < 8 && i < szdd.size(); ++nBit) {
            if (nFlags >> nBit & 1) {
                items.push_back({ nAt, 1, 0 });
                ++i;
                ++nAt;
                continue;
            }
            std::uint32_t nPos = szdd[i] | (szdd[i + 1] & 0xF0) << 4;
            std::size_t nLength = (szdd[i + 1] & 0x0F) + kSzddMinMatch;
            std::uint32_t nWrite = (kSzddFirstWritePos + std::uint32_t(nAt)) & kSzddWindowMask;
            items.push_back({ nAt, nLength, ((nWrite - nPos - 1) & kSzddWindowMask) + 1 });
            i += 2;
            nAt += nLength;
        }
    }
    return items;
}
