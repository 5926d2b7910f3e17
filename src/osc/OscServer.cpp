/*
 * Runs the receiving side of the remote control on a thread of its own. start() opens the socket
 * through the factory and starts run(), which waits in receive() and passes each datagram to
 * handle(). handle() checks the sender against the allow list and then the size, parses the
 * packet, and under mutex_ counts it and queues its commands. told_ makes wake_ fire once for each
 * run of waiting commands: take(), on the window thread, clears it only when it empties the queue.
 * stop() joins the thread before the socket is released, because the thread reads socket_.
 */
#include "osc/OscServer.h"

namespace vt::osc {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

OscServer::OscServer(SocketFactory factory, std::function<void()> wake, std::function<int64_t()> nowMs)
    : factory_(std::move(factory)), wake_(std::move(wake)), nowMs_(nowMs ? std::move(nowMs) : &SteadyMs) {}

OscServer::~OscServer() { stop(); }

bool OscServer::start(uint16_t port, AllowList allow, SocketError& error) {
    // A second start() must end the old thread first: assigning to a std::thread that is still
    // joinable terminates the program.
    stop();
    allow_ = std::move(allow);
    // The allow list decides whether to bind every interface or only loopback. Without a factory
    // there is no socket, and error is filled in below.
    socket_ = factory_ ? factory_(port, allow_.namesOthers(), error) : nullptr;
    if (!socket_) {
        if (!factory_) error = SocketError{0, "no socket"};
        return false;
    }
    port_ = port;
    {
        // A fresh start begins with zeroed counters and an empty queue, so nothing left from an
        // earlier port reaches the window.
        std::lock_guard lock(mutex_);
        counters_ = Counters{};
        queue_.clear();
        told_ = false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void OscServer::stop() {
    if (!socket_) return;
    // shutdown() makes receive() return false, so run() ends. The join has to finish before reset,
    // or the thread would use a freed socket.
    socket_->shutdown();
    if (thread_.joinable()) thread_.join();
    socket_.reset();
    port_ = 0;
    std::lock_guard lock(mutex_);
    queue_.clear();
    told_ = false;
}

void OscServer::run() {
    std::vector<uint8_t> buffer(kMaxPacket);
    std::size_t size = 0;
    Endpoint from;
    Family on = Family::V4;
    while (socket_->receive(buffer.data(), buffer.size(), size, from, on)) handle(buffer.data(), size, from, on);
}

void OscServer::handle(const uint8_t* data, std::size_t size, const Endpoint& from, Family on) {
    // Read once per datagram, so every command in one bundle carries the same arrival time.
    const int64_t now = nowMs_();
    // The sender first: a datagram from an address not allowed is not read.
    if (!allow_.allows(from.address, on)) {
        std::lock_guard lock(mutex_);
        ++counters_.received;
        ++counters_.refused;
        counters_.lastRefused = from.address;
        return;
    }
    // A cut datagram reports more than it delivered (8193 for a full 8192-byte buffer), so this
    // also catches truncation before any parsing.
    if (size > kMaxPacket) {
        std::lock_guard lock(mutex_);
        ++counters_.received;
        ++counters_.oversized;
        return;
    }
    PacketResult r = ParsePacket(data, size);
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        ++counters_.received;
        if (r.malformed) ++counters_.malformed;
        counters_.foreign += static_cast<uint64_t>(r.foreign);
        for (Command& c : r.commands) {
            if (c.cmd == Cmd::Ignored) ++counters_.ignored;
            // Past kQueueLimit each command is counted as dropped, but the loop keeps going so
            // that Ignored entries are still counted.
            if (queue_.size() >= kQueueLimit) {
                ++counters_.dropped;
                continue;
            }
            queue_.push_back(Inbound{std::move(c), from, now});
        }
        // Only the first queued command after the window emptied the queue triggers a wake. Later
        // ones wait for the same take().
        if (!queue_.empty() && !told_) {
            told_ = true;
            wake = true;
        }
    }
    // Called after the lock is released, so the mutex is never held while a post goes to the
    // window.
    if (wake && wake_) wake_();
}

bool OscServer::take(std::vector<Inbound>& out, std::size_t max) {
    std::lock_guard lock(mutex_);
    // With max 0 nothing moves, but told_ still follows the state of the queue.
    while (max-- > 0 && !queue_.empty()) {
        out.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    // What arrives from now on wakes the window again.
    if (queue_.empty()) told_ = false;
    return !queue_.empty();
}

bool OscServer::send(const Endpoint& to, const std::vector<uint8_t>& bytes) {
    // Replies go only to allowed addresses; the check is by address alone, whichever socket family
    // it was.
    if (!socket_ || bytes.empty() || !allow_.allows(to.address)) return false;
    return socket_->send(to, bytes.data(), bytes.size());
}

Counters OscServer::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

std::size_t OscServer::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace vt::osc
