// The staging file: where the setup program puts each member back together
// as the SZDD file LZ32 expands, and what the uninstaller knows it by when a
// pass left it. One member's life, in the install directory:
//
//   1. created, or truncated when it exists     (empty)
//   2. its first write: kStagingFirstWrite      "SZDD"
//   3. its second write: the member body        "SZDD" 88 F0 27 33 'A' ...
//      (payload_format.h), which begins with the rest of the SZDD signature
//
// A pass that is cut off or fails between those steps leaves the file in
// one of the three states; a pass that completes deletes it. Nothing else
// the setup program writes is ever in it. This header is linked into
// setup.exe and Uninstall.exe: it uses no part of the C++ library beyond
// <cstddef> and <cstdint>.
#pragma once

#include <cstddef>
#include <cstdint>

#include "payload_format.h"
#include "szdd_format.h"

constexpr const std::uint8_t (&kStagingFirstWrite)[sizeof kPayloadDroppedSignature] = kPayloadDroppedSignature;

// How much of the file's start tells the three states apart.
constexpr std::size_t kStagingHeadSize = sizeof kSzddSignature;

// Whether a file whose first bytes are pHead (nHead of them: the whole file
// when it is shorter than kStagingHeadSize, else kStagingHeadSize) is in one
// of the states above: empty, the first write alone, or led by the whole
// SZDD signature.
constexpr bool IsStagingFile(const std::uint8_t* pHead, std::size_t nHead)
{
    if (nHead != 0 && nHead != sizeof kStagingFirstWrite && nHead != kStagingHeadSize)
        return false;
    const std::uint8_t* pExpected = nHead == kStagingHeadSize ? kSzddSignature : kStagingFirstWrite;
    for (std::size_t i = 0; i < nHead; ++i) {
        if (pHead[i] != pExpected[i])
            return false;
    }
    return true;
}
