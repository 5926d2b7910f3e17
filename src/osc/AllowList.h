#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "osc/Endpoint.h"

namespace vt::osc {

// An address with a prefix length: 192.168.1.0/24, fd00::/8, or a single
// address (/32, /128).
struct AddressRange {
    IpAddress base;   // host bits cleared
    int prefix = 32;

    // "a.b.c.d", "a.b.c.d/n" (n 0..32), an IPv6 address with or without
    // "/n" (n 0..128); n is decimal digits only; blanks around it allowed.
    // An IPv4-mapped address (::ffff:a.b.c.d) is that IPv4 address, and
    // with "/n" (n 96..128) the IPv4 range of the last n - 96 bits. Host
    // bits set in the base are cleared (192.168.1.7/24 is 192.168.1.0/24).
    // Nothing for anything else.
    static std::optional<AddressRange> Parse(std::string_view text);
    bool contains(const IpAddress& ip) const;
    std::string text() const;
};

// Who may talk to the remote control: this machine always, and the ranges
// a configuration file names (the OscAllow key: a comma-separated list).
class AllowList {
public:
    AllowList();
    // The ranges of `text`. Entries that are not an address or a range are
    // left out and given in `rejected` as written; empty entries are
    // skipped.
    static AllowList Parse(std::string_view text, std::vector<std::string>* rejected = nullptr);

    // Whether a datagram from `ip` that arrived on the socket of family
    // `on` may be read. This machine is 127.0.0.0/8 over IPv4 and ::1 over
    // IPv6, nothing else; an address of the other family than its socket,
    // or an IPv6 one that stands for an IPv4 address, is never let in:
    // whoever can send over IPv6 could write ::ffff:127.0.0.1.
    bool allows(const IpAddress& ip, Family on) const;
    // Whether feedback may go to `ip` (over the socket of its family).
    bool allows(const IpAddress& ip) const { return allows(ip, ip.family()); }
    // Whether anybody besides this machine is named: only then does the
    // server listen beyond the loopback interface.
    bool namesOthers() const { return !ranges_.empty(); }
    const std::vector<AddressRange>& ranges() const { return ranges_; }
    // "192.168.1.0/24, fd00::/8"; empty when none.
    std::string text() const;

    // What counts as this machine: 127.0.0.0/8 and ::1. Tests narrow it, to
    // have a sender on the loopback interface that is not allowed.
    void setLocal(std::vector<AddressRange> local) { local_ = std::move(local); }

private:
    std::vector<AddressRange> local_;
    std::vector<AddressRange> ranges_;
};

} // namespace vt::osc
