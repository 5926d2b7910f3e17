/*
 * Implements Socket with POSIX UDP: one socket bound per address family, plus a wake descriptor
 * that shutdown() writes to. receive() polls the sockets and the wake descriptor together and
 * takes datagrams without blocking, starting with a different socket each time. open() fails only
 * if the IPv4 bind fails; an IPv6 failure is only recorded in missing_.
 */
#include "osc/OscSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/eventfd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vt::osc {

namespace {

// Fills a zeroed sockaddr_in or sockaddr_in6 from the endpoint and sets length to that structure's
// size, ready for bind or sendto.
sockaddr_storage ToSockaddr(const Endpoint& e, socklen_t& length) {
    sockaddr_storage s{};
    if (!e.address.v6) {
        auto* a = reinterpret_cast<sockaddr_in*>(&s);
        a->sin_family = AF_INET;
        a->sin_port = htons(e.port);
        std::memcpy(&a->sin_addr, e.address.bytes.data(), 4);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&s);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(e.port);
        std::memcpy(&a->sin6_addr, e.address.bytes.data(), 16);
        length = sizeof *a;
    }
    return s;
}

// The sender as the socket tells it: an IPv6 source stays IPv6, whatever
// it holds, so that ::ffff:127.0.0.1 over IPv6 is not taken for 127.0.0.1.
Endpoint FromSockaddr(const sockaddr_storage& s) {
    Endpoint e;
    if (s.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&s);
        e.address = IpAddress::FromBytes(reinterpret_cast<const uint8_t*>(&a->sin_addr), 4);
        e.port = ntohs(a->sin_port);
    } else if (s.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&s);
        e.address = IpAddress::V6(a->sin6_addr.s6_addr);
        e.port = ntohs(a->sin6_port);
    }
    return e;
}

class UdpSocket : public Socket {
public:
    ~UdpSocket() override {
        for (const Fd& f : fds_) ::close(f.fd);
        if (wakeRead_ >= 0) ::close(wakeRead_);
        // On Linux both ends are the same eventfd, so it is closed only once.
        if (wakeWrite_ >= 0 && wakeWrite_ != wakeRead_) ::close(wakeWrite_);
    }

    bool open(uint16_t port, bool everywhere, SocketError& error) {
#if defined(__linux__)
        // A single eventfd serves as both read and write end.
        wakeRead_ = wakeWrite_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeRead_ < 0) return fail(error);
#else
        int p[2];
        if (::pipe(p) != 0) return fail(error);
        wakeRead_ = p[0];
        wakeWrite_ = p[1];
        // Both pipe ends are non-blocking, so a write from shutdown() never stalls, even when the
        // pipe is full.
        for (int fd : p) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#endif
        // One socket per family, the IPv6 one for IPv6 only: a dual-stack
        // socket would show IPv4 senders and IPv6 ones that merely write an
        // IPv4 address alike.
        IpAddress any6;
        any6.v6 = true;
        const Endpoint v4{everywhere ? IpAddress{} : IpAddress::V4(127, 0, 0, 1), port};
        const Endpoint v6{everywhere ? any6 : *IpAddress::Parse("::1"), port};
        // The IPv4 bind is required, so its error is what the caller sees.
        if (!bindOne(v4, error)) return false;
        SocketError v6error;
        // If IPv6 fails, the port still opens; the reason is kept for missing().
        if (!bindOne(v6, v6error)) missing_ = v6.text() + ": " + v6error.text;
        return true;
    }

    bool receive(uint8_t* buffer, std::size_t capacity, std::size_t& size, Endpoint& from, Family& on) override {
        std::vector<pollfd> polls;
        for (const Fd& f : fds_) polls.push_back({f.fd, POLLIN, 0});
        polls.push_back({wakeRead_, POLLIN, 0});
        // Checked on each pass, so a wake from shutdown() ends the loop even while datagrams keep
        // arriving.
        while (!stopped_.load(std::memory_order_acquire)) {
            // Take a waiting datagram from any socket first, beginning with
            // a different one each time, so that none is starved.
            for (std::size_t k = 0; k < fds_.size(); ++k) {
                // next_ rotates the starting socket; after taking from the IPv4 socket, the next
                // call tries IPv6 first.
                const Fd& f = fds_[(next_ + k) % fds_.size()];
                sockaddr_storage s{};
                iovec io{buffer, capacity};
                msghdr m{};
                m.msg_name = &s;
                m.msg_namelen = sizeof s;
                m.msg_iov = &io;
                m.msg_iovlen = 1;
                // MSG_TRUNC asks for the datagram's full length even when only capacity bytes were
                // copied.
                const ssize_t n = ::recvmsg(f.fd, &m, MSG_DONTWAIT | MSG_TRUNC);
                // Failure here, usually because nothing is waiting on this non-blocking read,
                // moves on to the next socket.
                if (n < 0) continue;
                size = static_cast<std::size_t>(n);
                // Where the length comes back clipped but the flag is set, size becomes capacity +
                // 1 (8193 for 8192), so the caller still sees the datagram as cut.
                if ((m.msg_flags & MSG_TRUNC) && size <= capacity) size = capacity + 1;
                from = FromSockaddr(s);
                on = f.family;
                next_ = (next_ + k + 1) % fds_.size();
                return true;
            }
            for (auto& p : polls) p.revents = 0;
            // Waits with no timeout until a socket or the wake descriptor is readable. EINTR just
            // loops again; any other failure ends receiving.
            if (::poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) return false;
        }
        return false;
    }

    void shutdown() noexcept override {
        // stopped_ is set before the write, so the woken thread sees it at the loop check. The
        // wake descriptor is never drained, so later polls return at once.
        stopped_.store(true, std::memory_order_release);
        const uint64_t one = 1;
        [[maybe_unused]] const auto written =
            ::write(wakeWrite_, &one, wakeRead_ == wakeWrite_ ? sizeof one : std::size_t{1});
    }

    bool send(const Endpoint& to, const uint8_t* data, std::size_t size) noexcept override {
        // The socket of the address's family.
        for (const Fd& f : fds_) {
            // Only the socket of the destination's family is used. If that family has no socket,
            // the send fails.
            if (f.family != to.address.family()) continue;
            socklen_t length = 0;
            const sockaddr_storage s = ToSockaddr(to, length);
            // Success means the whole datagram was accepted in one non-blocking call, with no
            // SIGPIPE.
            return ::sendto(f.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&s),
                            length) == static_cast<ssize_t>(size);
        }
        return false;
    }

    std::string missing() const override { return missing_; }

private:
    struct Fd {
        int fd;
        Family family;
    };

    static bool fail(SocketError& error) {
        error.number = errno;
        error.text = std::strerror(errno);
        return false;
    }

    // Creates and binds one socket, and records it in fds_ with its family only if every step
    // succeeds.
    bool bindOne(const Endpoint& at, SocketError& error) {
        const bool v6 = at.address.v6;
        const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(error);
        const int on = 1;
        socklen_t length = 0;
        const sockaddr_storage s = ToSockaddr(at, length);
        // IPV6_V6ONLY must be set before bind, so that this socket never receives IPv4 traffic.
        if ((v6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&s), length) != 0) {
            // errno is read before close() can overwrite it.
            fail(error);
            ::close(fd);
            return false;
        }
        fds_.push_back({fd, at.address.family()});
        return true;
    }

    std::vector<Fd> fds_;
    std::string missing_;
    std::size_t next_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopped_{false};
};

} // namespace

std::unique_ptr<Socket> OpenUdpSocket(uint16_t port, bool everywhere, SocketError& error) {
    auto socket = std::make_unique<UdpSocket>();
    // If open() fails, the object is destroyed and its destructor closes whatever was already
    // opened.
    if (!socket->open(port, everywhere, error)) return nullptr;
    return socket;
}

} // namespace vt::osc
