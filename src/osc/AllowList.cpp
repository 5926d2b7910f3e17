#include "osc/AllowList.h"

#include <charconv>

namespace vt::osc {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

void ClearHostBits(IpAddress& ip, int prefix) {
    const int bits = static_cast<int>(ip.size()) * 8;
    for (int bit = prefix; bit < bits; ++bit) ip.bytes[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
}

} // namespace

std::optional<AddressRange> AddressRange::Parse(std::string_view text) {
    text = Trim(text);
    const std::size_t slash = text.find('/');
    const auto ip = IpAddress::Parse(text.substr(0, slash));
    if (!ip) return std::nullopt;
    AddressRange r;
    r.base = *ip;
    r.prefix = static_cast<int>(ip->size()) * 8;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        int n = -1;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || digits.size() > 3 || ec != std::errc() || end != digits.data() + digits.size() ||
            n < 0 || n > r.prefix)
            return std::nullopt;
        r.prefix = n;
    }
    ClearHostBits(r.base, r.prefix);
    return r;
}

bool AddressRange::contains(const IpAddress& ip) const {
    if (ip.v6 != base.v6) return false;
    int bit = 0;
    for (; bit + 8 <= prefix; bit += 8)
        if (ip.bytes[bit / 8] != base.bytes[bit / 8]) return false;
    if (bit == prefix) return true;
    const auto mask = static_cast<uint8_t>(0xFF00u >> (prefix - bit));
    return (ip.bytes[bit / 8] & mask) == base.bytes[bit / 8];
}

std::string AddressRange::text() const {
    return base.text() + "/" + std::to_string(prefix);
}

AllowList::AllowList()
    : local_{*AddressRange::Parse("127.0.0.0/8"), *AddressRange::Parse("::1/128")} {}

AllowList AllowList::Parse(std::string_view text, std::vector<std::string>* rejected) {
    AllowList list;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view entry = Trim(text.substr(0, comma));
        if (!entry.empty()) {
            if (auto range = AddressRange::Parse(entry)) list.ranges_.push_back(*range);
            else if (rejected) rejected->emplace_back(entry);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return list;
}

bool AllowList::allows(const IpAddress& ip) const {
    for (const auto& r : local_)
        if (r.contains(ip)) return true;
    for (const auto& r : ranges_)
        if (r.contains(ip)) return true;
    return false;
}

std::string AllowList::text() const {
    std::string out;
    for (const auto& r : ranges_) out += (out.empty() ? "" : ", ") + r.text();
    return out;
}

} // namespace vt::osc
