// The SZDD compressed file, mode 'A', as LZ32 and the classic EXPAND read it.
//
//   offset  size  field
//   0       8     signature "SZDD" 88 F0 27 33
//   8       1     compression mode 'A'
//   9       1     the file name's missing last character (0 when not given)
//   10      4     expanded length, little-endian
//   14      ...   items in groups of up to eight, each group led by a flag byte
//                 read from its lowest bit: 1 = literal (one byte),
//                 0 = match (two bytes b0 b1):
//                     window position = b0 | (b1 & 0xF0) << 4
//                     length          = (b1 & 0x0F) + 3        (3..18)
//
// The window is a ring of 4096 bytes, filled with spaces before the first
// item; the first byte expanded goes to position 4096 - 16. A match copies
// byte by byte from its window position while writing at the current one, so
// it may overlap the bytes it produces, and position == current position
// reaches back the full 4096 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint8_t kSzddSignature[8] = { 'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33 };
constexpr std::uint8_t kSzddModeA = 'A';
constexpr std::size_t kSzddModeOffset = 8;
constexpr std::size_t kSzddMissingCharOffset = 9;
constexpr std::size_t kSzddLengthOffset = 10;
constexpr std::size_t kSzddHeaderSize = 14;

constexpr std::uint32_t kSzddWindowSize = 4096;
constexpr std::uint32_t kSzddWindowMask = kSzddWindowSize - 1;
constexpr std::uint32_t kSzddFirstWritePos = kSzddWindowSize - 16;
constexpr std::uint8_t kSzddWindowFill = ' ';
constexpr std::uint32_t kSzddMinMatch = 3;
constexpr std::uint32_t kSzddMaxMatch = 18;
