/*
 * Implements Link over one connected UDP socket: OpenLink resolves the server, creates and
 * connects the socket, and hands it to UdpLink, which owns the descriptor, encodes outgoing
 * messages with osc::Encode and decodes each incoming datagram with Decode, never blocking in
 * either direction.
 */
#include "nsm/NsmLink.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vt::nsm {

namespace {

class UdpLink : public Link {
public:
    explicit UdpLink(int fd) : fd_(fd) {}
    ~UdpLink() override { ::close(fd_); }

    bool Send(const Message& m) override {
        const std::vector<uint8_t> bytes = osc::Encode(m);
        if (bytes.empty()) return false;
        // Never blocks and never raises SIGPIPE; a datagram sent only in part counts as failed.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    std::optional<Incoming> Receive(bool& gone) override {
        gone = false;
        while (true) {
            // MSG_TRUNC makes recv return the datagram's full length, so one longer than the
            // 65536-byte buffer shows as n greater than the size and is dropped, and the next one
            // is read.
            const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC);
            if (n >= 0) {
                if (static_cast<std::size_t>(n) > buffer_.size()) continue;  // larger than any of ours
                return Decode(buffer_.data(), static_cast<std::size_t>(n));
            }
            if (errno == EINTR) continue;
            // On a connected UDP socket ECONNREFUSED reports an earlier port-unreachable; EAGAIN,
            // meaning nothing waits, leaves gone false.
            gone = errno == ECONNREFUSED;
            return std::nullopt;
        }
    }

    int Fd() const override { return fd_; }

private:
    int fd_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(65536);
};

} // namespace

std::unique_ptr<Link> OpenLink(const ServerUrl& server, std::string& why) {
    addrinfo hints{};  // a family of 0: IPv4 and IPv6 addresses alike
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string host = server.host;
    const std::string port = std::to_string(server.port);
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        why = "cannot resolve " + host + ": " + ::gai_strerror(rc);
        return nullptr;
    }
    const addrinfo* use = found;
    // Takes the first IPv4 address if there is one, else the first result.
    for (const addrinfo* a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET) {
            use = a;
            break;
        }
    const int fd = ::socket(use->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connected: datagrams from any other address never reach us.
    if (fd < 0 || ::connect(fd, use->ai_addr, use->ai_addrlen) != 0) {
        why = std::string("cannot reach the server: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ::freeaddrinfo(found);
        return nullptr;
    }
    ::freeaddrinfo(found);
    return std::make_unique<UdpLink>(fd);
}

} // namespace vt::nsm
