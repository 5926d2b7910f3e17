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

sockaddr_storage ToSockaddr(const Endpoint& e, bool asV6, socklen_t& length) {
    sockaddr_storage s{};
    if (!asV6) {
        auto* a = reinterpret_cast<sockaddr_in*>(&s);
        a->sin_family = AF_INET;
        a->sin_port = htons(e.port);
        std::memcpy(&a->sin_addr, e.address.bytes.data(), 4);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&s);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(e.port);
        if (e.address.v6) {
            std::memcpy(&a->sin6_addr, e.address.bytes.data(), 16);
        } else {  // an IPv4 address through a dual-stack socket
            a->sin6_addr.s6_addr[10] = 0xFF;
            a->sin6_addr.s6_addr[11] = 0xFF;
            std::memcpy(&a->sin6_addr.s6_addr[12], e.address.bytes.data(), 4);
        }
        length = sizeof *a;
    }
    return s;
}

Endpoint FromSockaddr(const sockaddr_storage& s) {
    Endpoint e;
    if (s.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&s);
        e.address = IpAddress::FromBytes(reinterpret_cast<const uint8_t*>(&a->sin_addr), 4);
        e.port = ntohs(a->sin_port);
    } else if (s.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&s);
        e.address = IpAddress::FromBytes(a->sin6_addr.s6_addr, 16);
        e.port = ntohs(a->sin6_port);
    }
    return e;
}

class UdpSocket : public Socket {
public:
    ~UdpSocket() override {
        for (const Fd& f : fds_) ::close(f.fd);
        if (wakeRead_ >= 0) ::close(wakeRead_);
        if (wakeWrite_ >= 0 && wakeWrite_ != wakeRead_) ::close(wakeWrite_);
    }

    bool open(uint16_t port, bool everywhere, SocketError& error) {
#if defined(__linux__)
        wakeRead_ = wakeWrite_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeRead_ < 0) return fail(error);
#else
        int p[2];
        if (::pipe(p) != 0) return fail(error);
        wakeRead_ = p[0];
        wakeWrite_ = p[1];
        for (int fd : p) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#endif
        if (everywhere) {
            // One dual-stack socket takes IPv4 and IPv6; without IPv6, IPv4.
            IpAddress any;
            any.v6 = true;
            if (bindOne(AF_INET6, Endpoint{any, port}, false, error)) return true;
            if (error.number != EAFNOSUPPORT) return false;
            return bindOne(AF_INET, Endpoint{IpAddress{}, port}, false, error);
        }
        if (!bindOne(AF_INET, Endpoint{IpAddress::V4(127, 0, 0, 1), port}, false, error)) return false;
        // ::1 where the machine has IPv6.
        SocketError v6error;
        bindOne(AF_INET6, Endpoint{*IpAddress::Parse("::1"), port}, true, v6error);
        return true;
    }

    bool receive(uint8_t* buffer, std::size_t capacity, std::size_t& size, Endpoint& from) override {
        std::vector<pollfd> polls;
        for (const Fd& f : fds_) polls.push_back({f.fd, POLLIN, 0});
        polls.push_back({wakeRead_, POLLIN, 0});
        while (!stopped_.load(std::memory_order_acquire)) {
            // Take a waiting datagram from any socket first, beginning with
            // a different one each time, so that none is starved.
            for (std::size_t k = 0; k < fds_.size(); ++k) {
                const Fd& f = fds_[(next_ + k) % fds_.size()];
                sockaddr_storage s{};
                iovec io{buffer, capacity};
                msghdr m{};
                m.msg_name = &s;
                m.msg_namelen = sizeof s;
                m.msg_iov = &io;
                m.msg_iovlen = 1;
                const ssize_t n = ::recvmsg(f.fd, &m, MSG_DONTWAIT | MSG_TRUNC);
                if (n < 0) continue;
                size = static_cast<std::size_t>(n);
                if ((m.msg_flags & MSG_TRUNC) && size <= capacity) size = capacity + 1;
                from = FromSockaddr(s);
                next_ = (next_ + k + 1) % fds_.size();
                return true;
            }
            for (auto& p : polls) p.revents = 0;
            if (::poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) return false;
        }
        return false;
    }

    void shutdown() noexcept override {
        stopped_.store(true, std::memory_order_release);
        const uint64_t one = 1;
        [[maybe_unused]] const auto written =
            ::write(wakeWrite_, &one, wakeRead_ == wakeWrite_ ? sizeof one : std::size_t{1});
    }

    bool send(const Endpoint& to, const uint8_t* data, std::size_t size) noexcept override {
        // The socket of the address's family, or the dual-stack one.
        const Fd* use = nullptr;
        for (const Fd& f : fds_)
            if ((f.family == AF_INET6) == to.address.v6) use = &f;
        for (const Fd& f : fds_)
            if (!use && !to.address.v6 && f.family == AF_INET6 && !f.v6only) use = &f;
        if (!use) return false;
        socklen_t length = 0;
        const sockaddr_storage s = ToSockaddr(to, use->family == AF_INET6, length);
        return ::sendto(use->fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&s),
                        length) == static_cast<ssize_t>(size);
    }

private:
    struct Fd {
        int fd;
        int family;
        bool v6only;
    };

    static bool fail(SocketError& error) {
        error.number = errno;
        error.text = std::strerror(errno);
        return false;
    }

    bool bindOne(int family, const Endpoint& at, bool v6only, SocketError& error) {
        const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(error);
        if (family == AF_INET6) {
            const int flag = v6only ? 1 : 0;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &flag, sizeof flag);
        }
        socklen_t length = 0;
        const sockaddr_storage s = ToSockaddr(at, family == AF_INET6, length);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&s), length) != 0) {
            fail(error);
            ::close(fd);
            return false;
        }
        fds_.push_back({fd, family, v6only});
        return true;
    }

    std::vector<Fd> fds_;
    std::size_t next_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopped_{false};
};

} // namespace

std::unique_ptr<Socket> OpenUdpSocket(uint16_t port, bool everywhere, SocketError& error) {
    auto socket = std::make_unique<UdpSocket>();
    if (!socket->open(port, everywhere, error)) return nullptr;
    return socket;
}

} // namespace vt::osc
