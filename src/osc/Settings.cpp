/*
 * Reads the OscPort setting: blanks and tabs are trimmed, then one decimal number is accepted if
 * it is 0 or within kLowestPort to 65535.
 */
#include "osc/Settings.h"

#include <charconv>

namespace vt::osc {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<uint16_t> ParseOscPort(std::string_view value) {
    value = TrimBlanks(value);
    // More than five characters cannot be a port, so "123456" is rejected before parsing; "70000"
    // passes here and fails the range check.
    if (value.empty() || value.size() > 5) return std::nullopt;
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    // 0 is kept as "off", but "80" is refused, while "1024" and "65535" pass.
    if (n != 0 && (n < kLowestPort || n > 65535)) return std::nullopt;
    return static_cast<uint16_t>(n);
}

} // namespace vt::osc
