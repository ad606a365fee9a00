// The payload: the product's files, SZDD-compressed, one after another.
// All integers are unsigned 32-bit little-endian.
//
//   +----------+---------------------+----------+-------------+-- ... --+----------+
//   | L0       | member body 0       | L1       | body 1      |         | 00000000 |
//   | 4 bytes  | L0 bytes            | 4 bytes  | L1 bytes    |         | end mark |
//   +----------+---------------------+----------+-------------+-- ... --+----------+
//
// A stored length is never 0 for a member; a length of 0 is the end mark.
// Member i is installed under the setup program's kInstallFiles entry i; the
// payload itself holds no names.
//
// Member body: an SZDD file (szdd_format.h) without its first four bytes
// "SZDD"; putting them back in front restores the file LZ32 expands.
//
//   offset  size    field
//   0       4       88 F0 27 33, the rest of the SZDD signature
//   4       1       compression mode 'A'
//   5       1       missing-character byte, 0 in every member we write
//   6       4       expanded length
//   10      L - 10  compressed data
//
// PayloadReadMemberHeader (payload_walker.h) reads this header for the setup
// program and mkpayload alike. This header, little_endian.h, szdd_format.h
// and payload_walker.h are linked into setup.exe: they use no part of the
// C++ library beyond <cstddef> and <cstdint>.
#pragma once

#include <cstddef>
#include <cstdint>

#include "little_endian.h"

constexpr std::size_t kPayloadLengthSize = 4;
constexpr std::uint32_t kPayloadEndMark = 0;

// The "SZDD" that a member body lacks.
constexpr std::uint8_t kPayloadDroppedSignature[4] = { 'S', 'Z', 'D', 'D' };
constexpr std::size_t kPayloadBodyModeOffset = 4;
constexpr std::size_t kPayloadBodyMissingCharOffset = 5;
constexpr std::size_t kPayloadBodyLengthOffset = 6;
constexpr std::size_t kPayloadBodyHeaderSize = 10;

// What the setup program can install: it reads at most this many members
// (its kInstallFiles has four entries) and expands each into a buffer of
// kExpandBufferSize bytes.
constexpr std::uint32_t kPayloadMaxMembers = 4;
constexpr std::uint32_t kPayloadMaxExpandedSize = 700000;
