/*
 * Converts between text, raw network-order bytes and IpAddress. Text and FromBytes fold a 16-byte
 * IPv4-mapped address into plain IPv4. V6 keeps the bytes as given, so embedsV4() can later
 * recognise such a sender. Formatting goes through inet_ntop, and Endpoint brackets IPv6 hosts
 * before the port.
 */
#include "osc/Endpoint.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace vt::osc {

namespace {
// The standard IPv4-mapped prefix: ten zero bytes, then two 0xFF bytes, before the four IPv4
// bytes.
constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
} // namespace

IpAddress IpAddress::V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    IpAddress ip;
    ip.bytes[0] = a;
    ip.bytes[1] = b;
    ip.bytes[2] = c;
    ip.bytes[3] = d;
    return ip;
}

// A size other than 4 or 16 leaves the default, IPv4 0.0.0.0.
IpAddress IpAddress::FromBytes(const uint8_t* data, std::size_t size) {
    IpAddress ip;
    if (size == 16 && std::memcmp(data, kMappedPrefix, sizeof kMappedPrefix) == 0) {
        std::copy(data + 12, data + 16, ip.bytes.begin());
    } else if (size == 16) {
        ip.v6 = true;
        std::copy(data, data + 16, ip.bytes.begin());
    } else if (size == 4) {
        std::copy(data, data + 4, ip.bytes.begin());
    }
    return ip;
}

IpAddress IpAddress::V6(const uint8_t* data) {
    IpAddress ip;
    ip.v6 = true;
    std::copy(data, data + 16, ip.bytes.begin());
    return ip;
}

// Also catches the IPv4-compatible form: twelve zero bytes. ::1 is excluded as loopback, while ::
// itself counts as embedding.
bool IpAddress::embedsV4() const {
    if (!v6) return false;
    if (std::memcmp(bytes.data(), kMappedPrefix, sizeof kMappedPrefix) == 0) return true;
    for (int i = 0; i < 12; ++i)
        if (bytes[i] != 0) return false;
    return !loopback();
}

std::optional<IpAddress> IpAddress::Parse(std::string_view text) {
    // Empty or over-long text is refused before it is copied into a terminated string for
    // inet_pton.
    if (text.empty() || text.size() > 63) return std::nullopt;
    const std::string s(text);
    uint8_t buffer[16];
    if (inet_pton(AF_INET, s.c_str(), buffer) == 1) return FromBytes(buffer, 4);
    if (inet_pton(AF_INET6, s.c_str(), buffer) == 1) return FromBytes(buffer, 16);
    return std::nullopt;
}

std::string IpAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    // Gives "?" when inet_ntop cannot format the bytes.
    if (!inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer)) return "?";
    return buffer;
}

bool IpAddress::loopback() const {
    if (!v6) return bytes[0] == 127;
    for (int i = 0; i < 15; ++i)
        if (bytes[i] != 0) return false;
    return bytes[15] == 1;
}

std::string Endpoint::text() const {
    const std::string port_ = std::to_string(port);
    // Brackets keep an IPv6 address's colons apart from the port's.
    return address.v6 ? "[" + address.text() + "]:" + port_ : address.text() + ":" + port_;
}

} // namespace vt::osc
