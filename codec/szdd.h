// Our SZDD compressor and expander (mode 'A', szdd_format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A complete SZDD file holding nSize bytes at pData, as small as the format
// allows: every position's cheapest way to the end (9 bits a literal, 17 bits
// a match) over all matches the window offers, the space fill included.
std::vector<std::uint8_t> SzddCompress(const std::uint8_t* pData, std::size_t nSize, std::uint8_t nMissingChar = 0);

enum ESzddError {
    kSzddOk,
    kSzddShortHeader,   // fewer bytes than the 14-byte header
    kSzddBadSignature,  // does not start with "SZDD" 88 F0 27 33
    kSzddBadMode,       // a compression mode other than 'A'
    kSzddTooLarge,      // the expanded length does not fit the output buffer
    kSzddTruncated,     // the data ends before the expanded length is reached
    kSzddOverrun,       // a match runs past the expanded length
    kSzddTrailingData   // bytes remain after the expanded length is reached
};

// What is wrong, in words fit for a message after the file's name.
const char* SzddErrorText(ESzddError eError);

struct CSzddHeader {
    std::uint8_t nMode;
    std::uint8_t nMissingChar;
    std::uint32_t nExpandedLength;
};

// Reads the header of the SZDD file at pIn.
ESzddError SzddReadHeader(const std::uint8_t* pIn, std::size_t nIn, CSzddHeader& header);

// Expands the SZDD file of nIn bytes at pIn into pOut, which has room for
// nCapacity bytes. nOut receives the number of bytes written; on kSzddOk and
// kSzddTrailingData that is the header's expanded length and the output is
// complete. Nothing outside either buffer is read or written, whatever the
// input holds.
ESzddError SzddExpand(
    const std::uint8_t* pIn, std::size_t nIn, std::uint8_t* pOut, std::size_t nCapacity, std::size_t& nOut);

// The same into a vector sized from the header, refusing a header that
// claims more than nMaxLength bytes.
ESzddError SzddExpand(const std::uint8_t* pIn, std::size_t nIn, std::size_t nMaxLength, std::vector<std::uint8_t>& out);
