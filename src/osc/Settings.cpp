#include "osc/Settings.h"

#include <charconv>

namespace vt::osc {

std::optional<uint16_t> ParseOscPort(std::string_view value) {
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (value.empty() || value.size() > 5) return std::nullopt;
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    if (n != 0 && (n < kLowestPort || n > 65535)) return std::nullopt;
    return static_cast<uint16_t>(n);
}

} // namespace vt::osc
