/*
 * Parses address ranges into a base address with its host bits cleared plus a prefix length, tests
 * membership bit by bit, and builds an allow list from comma-separated text. The list keeps the
 * loopback ranges apart from the configured ones, so text(), ranges() and namesOthers() see only
 * configured ranges while allows() checks both. A sender is tested against ranges only when its
 * family matches the socket's and it does not embed an IPv4 address.
 */
#include "osc/AllowList.h"

#include <charconv>

#include "osc/Settings.h"

namespace vt::osc {

namespace {

void ClearHostBits(IpAddress& ip, int prefix) {
    const int bits = static_cast<int>(ip.size()) * 8;
    for (int bit = prefix; bit < bits; ++bit) ip.bytes[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
}

} // namespace

std::optional<AddressRange> AddressRange::Parse(std::string_view text) {
    text = TrimBlanks(text);
    const std::size_t slash = text.find('/');
    const std::string_view address = text.substr(0, slash);
    const auto ip = IpAddress::Parse(address);
    if (!ip) return std::nullopt;
    // Written as IPv6, held as IPv4: its prefix counts the 96 bits before.
    const int skipped = !ip->v6 && address.find(':') != std::string_view::npos ? 96 : 0;
    AddressRange r;
    r.base = *ip;
    // With no "/n" the range is the single address: 32 bits for IPv4, 128 for IPv6.
    r.prefix = static_cast<int>(ip->size()) * 8;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        // At most three digits keeps from_chars within int; signs, blanks and a bare "/" are
        // refused.
        if (digits.empty() || digits.size() > 3) return std::nullopt;
        for (char c : digits)
            if (c < '0' || c > '9') return std::nullopt;
        int n = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), n);
        n -= skipped;
        if (n < 0 || n > r.prefix) return std::nullopt;
        r.prefix = n;
    }
    ClearHostBits(r.base, r.prefix);
    return r;
}

// Compares whole bytes while eight more prefix bits fit, then masks the partial byte. Prefix 12:
// byte 0 is compared, then mask 0xFF00 >> 4 truncates to 0xF0 on byte 1. The base needs no mask
// since its host bits are already clear.
bool AddressRange::contains(const IpAddress& ip) const {
    if (ip.v6 != base.v6) return false;
    int bit = 0;
    for (; bit + 8 <= prefix; bit += 8)
        if (ip.bytes[bit / 8] != base.bytes[bit / 8]) return false;
    // A prefix that is a multiple of 8, including 0, stops here without touching the next byte.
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
        const std::string_view entry = TrimBlanks(text.substr(0, comma));
        if (!entry.empty()) {
            if (auto range = AddressRange::Parse(entry)) list.ranges_.push_back(*range);
            else if (rejected) rejected->emplace_back(entry);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return list;
}

bool AllowList::allows(const IpAddress& ip, Family on) const {
    // Family is checked before any range, so an IPv4 address reaching the IPv6 socket fails even
    // if a range would hold it.
    if (ip.family() != on || ip.embedsV4()) return false;
    for (const auto& r : local_)
        if (r.contains(ip)) return true;
    for (const auto& r : ranges_)
        if (r.contains(ip)) return true;
    return false;
}

std::string AllowList::text() const {
    std::string out;
    // The separator is added only between entries, so a single range has none.
    for (const auto& r : ranges_) out += (out.empty() ? "" : ", ") + r.text();
    return out;
}

} // namespace vt::osc
