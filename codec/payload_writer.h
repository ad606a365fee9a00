// Builds a payload (payload_format.h) in memory, for the payload tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends one member made from a complete SZDD file: its "SZDD" signature
// is dropped and the rest stored behind its length. Throws
// std::invalid_argument for a file that does not start with "SZDD" or has
// nothing after it.
void AppendPayloadMember(std::vector<std::uint8_t>& payload, const std::vector<std::uint8_t>& szdd);

void AppendPayloadEndMark(std::vector<std::uint8_t>& payload);
