#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osc/AllowList.h"
#include "osc/OscPacket.h"
#include "osc/OscSocket.h"

namespace vt::osc {

// Milliseconds on a clock that only goes forward.
int64_t SteadyMs();

// A command taken off the socket, with where it came from and when (on the
// server's clock, in milliseconds).
struct Inbound {
    Command command;
    Endpoint from;
    int64_t receivedMs = 0;
};

// What the server has seen since it started.
struct Counters {
    uint64_t received = 0;   // datagrams taken off the socket
    uint64_t refused = 0;    // from an address not allowed (or forged): dropped unread
    uint64_t oversized = 0;  // longer than kMaxPacket: dropped unread
    uint64_t malformed = 0;  // not OSC
    uint64_t foreign = 0;    // OSC messages for someone else
    uint64_t ignored = 0;    // messages of ours that are no command
    uint64_t dropped = 0;    // commands lost because the queue was full
    IpAddress lastRefused;   // valid when refused > 0
};

// The receiving side of the remote control: a thread of its own takes
// datagrams off the socket, drops those from addresses not allowed before
// reading them, parses the rest and queues their commands for the window.
// The queue is bounded, so a flood costs the window nothing but dropped
// commands (counted); the window takes them in order with take().
class OscServer {
public:
    static constexpr std::size_t kQueueLimit = 256;
    static constexpr std::size_t kMaxPacket = 8192;

    // `wake` runs on the server's thread whenever commands wait that the
    // window has not been told of; it must only post to the window.
    // `nowMs` stamps each command as it arrives (any thread; by default SteadyMs).
    OscServer(SocketFactory factory, std::function<void()> wake, std::function<int64_t()> nowMs = {});
    ~OscServer();
    OscServer(const OscServer&) = delete;
    OscServer& operator=(const OscServer&) = delete;

    // Opens the port (on the loopback interface only unless `allow` names
    // others) and starts the thread. False, with `error`, when the port
    // could not be opened.
    bool start(uint16_t port, AllowList allow, SocketError& error);
    // Stops the thread and closes the port; waiting commands are dropped.
    void stop();
    bool running() const { return socket_ != nullptr; }
    uint16_t port() const { return port_; }
    const AllowList& allowList() const { return allow_; }
    // The address it could not listen on besides the one it does, and why;
    // empty when none (see Socket::missing).
    std::string missing() const { return socket_ ? socket_->missing() : std::string(); }

    // Window thread: moves up to `max` waiting commands to `out`, oldest
    // first. True when more are waiting (the window should come back).
    bool take(std::vector<Inbound>& out, std::size_t max);
    // Sends a datagram to an allowed address; false for any other, or when
    // it could not go.
    bool send(const Endpoint& to, const std::vector<uint8_t>& bytes);
    Counters counters() const;
    // Commands queued that the window has not taken yet.
    std::size_t waiting() const;

    // One datagram from `from` on the socket of family `on`, as the thread
    // handles it (for tests and the fuzz target): `size` may exceed the
    // bytes given when it was cut.
    void handle(const uint8_t* data, std::size_t size, const Endpoint& from, Family on);

private:
    void run();

    SocketFactory factory_;
    std::function<void()> wake_;
    std::function<int64_t()> nowMs_;
    std::unique_ptr<Socket> socket_;
    std::thread thread_;
    uint16_t port_ = 0;
    AllowList allow_;  // fixed while the thread runs

    mutable std::mutex mutex_;  // guards queue_ and counters_
    std::deque<Inbound> queue_;
    Counters counters_;
    bool told_ = false;         // the window has been woken for what waits
};

} // namespace vt::osc
