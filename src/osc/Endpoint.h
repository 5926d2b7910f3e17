#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::osc {

// An IPv4 or IPv6 address. An IPv4 address written as IPv6 (::ffff:a.b.c.d,
// as a dual-stack socket reports IPv4 senders) is held as IPv4, so it meets
// the same rules as the address itself.
struct IpAddress {
    bool v6 = false;                 // false: IPv4 in bytes[0..3]
    std::array<uint8_t, 16> bytes{};

    static IpAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    // From 4 or 16 bytes in network order (16 bytes of a mapped IPv4
    // address give IPv4).
    static IpAddress FromBytes(const uint8_t* data, std::size_t size);
    // Dotted IPv4 or textual IPv6; nothing for anything else (no names, no
    // scope suffix).
    static std::optional<IpAddress> Parse(std::string_view text);

    std::size_t size() const { return v6 ? 16 : 4; }
    std::string text() const;
    // 127.0.0.0/8 or ::1: this machine.
    bool loopback() const;
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An address and a UDP port.
struct Endpoint {
    IpAddress address;
    uint16_t port = 0;
    // "127.0.0.1:9000", "[::1]:9000".
    std::string text() const;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

} // namespace vt::osc
