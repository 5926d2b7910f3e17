#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace vt::osc {

// The value of the configuration key OscPort: 0 (off) or a UDP port from
// 1024 to 65535, in decimal, blanks and tabs around it allowed. Nothing for any other
// value; the remote control then stays off.
std::optional<uint16_t> ParseOscPort(std::string_view value);

inline constexpr uint16_t kLowestPort = 1024;

// `text` without the blanks and tabs around it, as the keys' values are read.
std::string_view TrimBlanks(std::string_view text);

} // namespace vt::osc
