/*
 * Builds a payload at the end of the caller's vector: one AppendPayloadMember call per file, in
 * install order, then a single AppendPayloadEndMark, since a reader stops at the first zero
 * length.
 */
#include "payload_writer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "payload_format.h"

void AppendPayloadMember(std::vector<std::uint8_t>& payload, const std::vector<std::uint8_t>& szdd)
{
    const std::size_t nDrop = sizeof kPayloadDroppedSignature;
    // Exactly four bytes is refused too, as a stored length of 0 would read as the end mark.
    if (szdd.size() <= nDrop || !std::equal(kPayloadDroppedSignature, kPayloadDroppedSignature + nDrop, szdd.begin()))
        throw std::invalid_argument("a payload member must be an SZDD file");
    if (szdd.size() - nDrop > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("a payload member must be shorter than 4 GB");

    std::uint8_t length[kPayloadLengthSize];
    WriteLe32(length, std::uint32_t(szdd.size() - nDrop));
    payload.insert(payload.end(), length, length + kPayloadLengthSize);
    payload.insert(payload.end(), szdd.begin() + nDrop, szdd.end());
}

void AppendPayloadEndMark(std::vector<std::uint8_t>& payload)
{
    std::uint8_t mark[kPayloadLengthSize];
    WriteLe32(mark, kPayloadEndMark);
    payload.insert(payload.end(), mark, mark + kPayloadLengthSize);
}
