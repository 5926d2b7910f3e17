#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "osc/OscSocket.h"

namespace vt::osc {

// A socket for tests: datagrams are injected by hand, each on the IPv4 or
// the IPv6 socket, and whatever is sent is recorded. A factory hands out one
// at a time and can refuse a port.
class FakeSocket : public Socket {
public:
    struct Sent {
        Endpoint to;
        std::vector<uint8_t> bytes;
    };

    bool receive(uint8_t* buffer, std::size_t capacity, std::size_t& size, Endpoint& from, Family& on) override;
    void shutdown() noexcept override;
    bool send(const Endpoint& to, const uint8_t* data, std::size_t size) noexcept override;

    // Queues a datagram for receive(), as if it came from `from` on the
    // socket of family `on` (by default, the address's own).
    void inject(std::vector<uint8_t> bytes, const Endpoint& from);
    void inject(std::vector<uint8_t> bytes, const Endpoint& from, Family on);
    // Waits until receive() has taken every injected datagram and come
    // back for more (or the socket is shut down).
    void waitUntilTaken();
    std::vector<Sent> sent() const;
    void clearSent();
    bool isShutDown() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    struct Datagram {
        std::vector<uint8_t> bytes;
        Endpoint from;
        Family on;
    };
    std::deque<Datagram> waiting_;
    bool receiving_ = false;  // a receive() waits with nothing to take
    bool shutDown_ = false;
    std::vector<Sent> sent_;
};

// Hands out FakeSockets and remembers what was asked for.
class FakeSocketFactory {
public:
    struct Opened {
        uint16_t port;
        bool everywhere;
    };
    FakeSocketFactory();
    // A factory function for the server. Sockets it makes stay owned by the
    // server; last() gives the newest while it is open.
    SocketFactory factory();
    FakeSocket* last() const;
    std::vector<Opened> opened() const;
    // Make the next opens fail with this error (number 0: succeed again).
    void failWith(int number, std::string text);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vt::osc
