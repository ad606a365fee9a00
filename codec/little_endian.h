// Unsigned little-endian integers in a byte buffer, as both the SZDD header
// and the payload store them. Linked into setup.exe: no part of the C++
// library beyond <cstdint>.
#pragma once

#include <cstdint>

inline std::uint16_t ReadLe16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

inline std::uint32_t ReadLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline void WriteLe32(std::uint8_t* p, std::uint32_t n)
{
    p[0] = std::uint8_t(n);
    p[1] = std::uint8_t(n >> 8);
    p[2] = std::uint8_t(n >> 16);
    p[3] = std::uint8_t(n >> 24);
}
