#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "osc/Endpoint.h"

namespace vt::osc {

// The UDP sockets of the remote control, one for IPv4 and one for IPv6
// (IPv6 only), behind a seam: the server's thread waits in receive(), the
// window sends feedback.
class Socket {
public:
    virtual ~Socket() = default;
    // Waits for the next datagram and copies at most `capacity` bytes of it;
    // `size` is its whole size (more than `capacity` when it was cut), `on`
    // the socket it came in on, `from` its sender as that socket tells it.
    // False once shutdown() has been called.
    virtual bool receive(uint8_t* buffer, std::size_t capacity, std::size_t& size, Endpoint& from, Family& on) = 0;
    // Makes receive() return false, now and from then on. Any thread.
    virtual void shutdown() noexcept = 0;
    // Sends one datagram without waiting; false when it could not go.
    virtual bool send(const Endpoint& to, const uint8_t* data, std::size_t size) noexcept = 0;
    // The address it could not listen on although it listens on the other,
    // and why ("[::1]:9000: Address already in use"); empty when none.
    virtual std::string missing() const { return {}; }
};

struct SocketError {
    int number = 0;
    std::string text;
};

// Opens a UDP port: on the loopback interface only (127.0.0.1 and ::1), or
// on every interface when `everywhere`. The IPv4 address is needed; the
// IPv6 one is opened where it can be (missing() tells why not). Null with
// `error` set on failure.
using SocketFactory = std::function<std::unique_ptr<Socket>(uint16_t port, bool everywhere, SocketError& error)>;

// The system's UDP sockets.
std::unique_ptr<Socket> OpenUdpSocket(uint16_t port, bool everywhere, SocketError& error);

} // namespace vt::osc
