#pragma once
// The CRC text of a file or of bytes: CRC-32 (IEEE 802.3, as zlib computes it) as exactly eight
// upper-case hexadecimal digits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

std::string CrcText(uint32_t crc);
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

// nullopt when the file cannot be opened or read to its end.
std::optional<std::string> FileCrcText(const std::string& path);

}  // namespace common
