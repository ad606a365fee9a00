#include <algorithm>

#include "little_endian.h"
#include "szdd.h"
#include "szdd_format.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kLiteralBits = 9;
constexpr std::uint32_t kMatchBits = 17;

// The longest match at every position of the input, found over the text
// "4096 spaces, then the input", which is exactly what the decoder's window
// holds. Binary trees of suffixes, one per first two bytes, in which every
// node is newer than the nodes below it: a search that meets a node out of
// the window can stop, since all below it are older still. Keys are
// compared over at most 18 bytes, and an older node equal to a new one over
// that many is dropped, since the new one serves every later search as well
// and stays in the window longer. The search path then holds the key's
// neighbours in sorted order, and so the longest match there is.
class CMatchFinder {
public:
    CMatchFinder(const std::uint8_t* pText, std::size_t nText)
        : m_pText(pText)
        , m_nText(nText)
        , m_head(65536, kNone)
        , m_left(nText)
        , m_right(nText)
    {
    }

    // Inserts position nPos and gives the longest match (0 when shorter
    // than 3) and the position where it starts.
    std::uint32_t Insert(std::uint32_t nPos, std::uint32_t& nMatchPos)
    {
        const std::uint8_t* pText = m_pText;
        const std::uint32_t nLimit = std::uint32_t(std::min<std::size_t>(kSzddMaxMatch, m_nText - nPos));
        std::uint32_t& head = m_head[pText[nPos] | pText[nPos + 1] << 8];
        std::uint32_t nCur = head;
        head = nPos;

        std::uint32_t* pLess = &m_left[nPos];
        std::uint32_t* pGreater = &m_right[nPos];
        // Every node of this tree shares the first two bytes.
        std::uint32_t nLenLess = 2, nLenGreater = 2;
        std::uint32_t nBest = 2;
        for (;;) {
            if (nCur == kNone || nPos - nCur > kSzddWindowSize) {
                *pLess = *pGreater = kNone;
                break;
            }
            std::uint32_t nLen = std::min(nLenLess, nLenGreater);
            while (nLen < nLimit && pText[nCur + nLen] == pText[nPos + nLen])
                ++nLen;
            if (nLen > nBest) {
                nBest = nLen;
                nMatchPos = nCur;
                if (nLen == nLimit) {
                    *pLess = m_left[nCur];
                    *pGreater = m_right[nCur];
                    break;
                }
            }
            if (pText[nCur + nLen] < pText[nPos + nLen]) {
                *pLess = nCur;
                pLess = &m_right[nCur];
                nCur = *pLess;
                nLenLess = nLen;
            } else {
                *pGreater = nCur;
                pGreater = &m_left[nCur];
                nCur = *pGreater;
                nLenGreater = nLen;
            }
        }
        return nBest >= kSzddMinMatch ? nBest : 0;
    }

private:
    const std::uint8_t* m_pText;
    std::size_t m_nText;
    std::vector<std::uint32_t> m_head;
    std::vector<std::uint32_t> m_left;   // subtree of keys below the node's
    std::vector<std::uint32_t> m_right;  // subtree of keys above the node's
};

}  // namespace

std::vector<std::uint8_t> SzddCompress(const std::uint8_t* pData, std::size_t nSize, std::uint8_t nMissingChar)
{
    const std::size_t nFill = kSzddWindowSize;
    std::vector<std::uint8_t> text(nFill + nSize, kSzddWindowFill);
    std::copy(pData, pData + nSize, text.begin() + nFill);

    // Longest match and its window position at every input position.
    std::vector<std::uint8_t> matchLen(nSize, 0);
    std::vector<std::uint16_t> matchRing(nSize, 0);
    CMatchFinder finder(text.data(), text.size());
    for (std::size_t nPos = 0; nPos + kSzddMinMatch <= text.size(); ++nPos) {
        std::uint32_t nMatchPos = 0;
        std::uint32_t nLen = finder.Insert(std::uint32_t(nPos), nMatchPos);
        if (nPos >= nFill && nLen != 0) {
            matchLen[nPos - nFill] = std::uint8_t(nLen);
            // Text position q sits in the ring at q - 16: the first input
            // byte, at q = 4096, is written to 4096 - 16.
            matchRing[nPos - nFill] = std::uint16_t((nMatchPos + kSzddFirstWritePos) & kSzddWindowMask);
        }
    }

    // Cheapest way in bits from each position to the end; any length from 3
    // up to the longest is there for the same 17 bits. Fewest bits is also
    // fewest bytes: the bits of the flag bytes are the number of items.
    std::vector<std::uint32_t> cost(nSize + 1, 0);
    std::vector<std::uint8_t> step(nSize, 1);
    for (std::size_t i = nSize; i-- > 0;) {
        std::uint32_t nBest = kLiteralBits + cost[i + 1];
        std::uint8_t nStep = 1;
        for (std::uint32_t nLen = matchLen[i]; nLen >= kSzddMinMatch; --nLen) {
            std::uint32_t nCost = kMatchBits + cost[i + nLen];
            if (nCost < nBest) {
                nBest = nCost;
                nStep = std::uint8_t(nLen);
            }
        }
        cost[i] = nBest;
        step[i] = nStep;
    }

    std::vector<std::uint8_t> out(kSzddSignature, kSzddSignature + sizeof kSzddSignature);
    out.reserve(kSzddHeaderSize + (cost[0] + 7) / 8);
    out.push_back(kSzddModeA);
    out.push_back(nMissingChar);
    out.resize(kSzddHeaderSize);
    WriteLe32(out.data() + kSzddLengthOffset, std::uint32_t(nSize));

    std::size_t nFlagAt = 0;
    unsigned nItem = 8;
    for (std::size_t i = 0; i < nSize; i += step[i]) {
        if (nItem == 8) {
            nFlagAt = out.size();
            out.push_back(0);
            nItem = 0;
        }
        if (step[i] == 1) {
            out[nFlagAt] |= std::uint8_t(1u << nItem);
            out.push_back(pData[i]);
        } else {
            std::uint32_t nRing = matchRing[i];
            out.push_back(std::uint8_t(nRing));
            out.push_back(std::uint8_t((nRing >> 4 & 0xF0) | (step[i] - kSzddMinMatch)));
        }
        ++nItem;
    }
    return out;
}
