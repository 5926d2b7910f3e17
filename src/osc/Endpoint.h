#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::osc {

// The two kinds of socket the remote control listens on.
enum class Family : uint8_t { V4, V6 };

// An IPv4 or IPv6 address. An IPv4 address written as IPv6 in a text
// (::ffff:a.b.c.d) is held as IPv4, so it meets the same rules as the
// address itself; a sender's address is held as the socket gave it.
struct IpAddress {
    bool v6 = false;                 // false: IPv4 in bytes[0..3]
    std::array<uint8_t, 16> bytes{};

    static IpAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    // From 4 or 16 bytes in network order (16 bytes of a mapped IPv4
    // address give IPv4).
    static IpAddress FromBytes(const uint8_t* data, std::size_t size);
    // 16 bytes in network order as IPv6, whatever they hold: the sender
    // an IPv6 socket reports.
    static IpAddress V6(const uint8_t* data);
    // Dotted IPv4 or textual IPv6; nothing for anything else (no names, no
    // scope suffix).
    static std::optional<IpAddress> Parse(std::string_view text);

    std::size_t size() const { return v6 ? 16 : 4; }
    Family family() const { return v6 ? Family::V6 : Family::V4; }
    // An IPv6 address that stands for an IPv4 one: IPv4-mapped
    // (::ffff:0:0/96) or IPv4-compatible (::/96, apart from ::1). No real
    // IPv6 sender has one; over IPv6 it can only be forged.
    bool embedsV4() const;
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
