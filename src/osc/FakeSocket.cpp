/*
 * A test double in which one mutex and condition variable guard a queue of injected datagrams, a
 * record of sends and a shut-down flag. receive() blocks until a datagram or shutdown arrives;
 * waitUntilTaken() lets a test wait until the receiver has drained the queue and blocked again.
 * The factory hands the server Handles that share each FakeSocket with the factory's State. Tests
 * can therefore reach a socket through last() after the server drops it, and destroying a Handle
 * shuts its socket down.
 */
#include "osc/FakeSocket.h"

#include <algorithm>
#include <cstring>

namespace vt::osc {

bool FakeSocket::receive(uint8_t* buffer, std::size_t capacity, std::size_t& size, Endpoint& from, Family& on) {
    std::unique_lock lock(mutex_);
    // Marks the receiver as idle and wakes waiters before sleeping, which is what lets
    // waitUntilTaken() return; the loop rechecks after every wakeup.
    while (!shutDown_ && waiting_.empty()) {
        receiving_ = true;
        changed_.notify_all();
        changed_.wait(lock);
    }
    receiving_ = false;
    // Shutdown wins over queued datagrams: none is delivered once shut down.
    if (shutDown_) return false;
    Datagram d = std::move(waiting_.front());
    waiting_.pop_front();
    // `size` is the full datagram length while the copy stops at `capacity`, so a caller sees
    // truncation as size > capacity.
    size = d.bytes.size();
    std::memcpy(buffer, d.bytes.data(), std::min(capacity, d.bytes.size()));
    from = d.from;
    on = d.on;
    return true;
}

void FakeSocket::shutdown() noexcept {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    changed_.notify_all();
}

bool FakeSocket::send(const Endpoint& to, const uint8_t* data, std::size_t size) noexcept {
    std::lock_guard lock(mutex_);
    sent_.push_back({to, std::vector<uint8_t>(data, data + size)});
    return true;
}

void FakeSocket::inject(std::vector<uint8_t> bytes, const Endpoint& from) {
    inject(std::move(bytes), from, from.address.family());
}

void FakeSocket::inject(std::vector<uint8_t> bytes, const Endpoint& from, Family on) {
    std::lock_guard lock(mutex_);
    waiting_.push_back({std::move(bytes), from, on});
    // Clearing the flag keeps waitUntilTaken() from returning before the receiver has taken this
    // datagram and come back.
    receiving_ = false;
    changed_.notify_all();
}

void FakeSocket::waitUntilTaken() {
    std::unique_lock lock(mutex_);
    // Without a running receive(), this returns only on shutdown.
    changed_.wait(lock, [this] { return shutDown_ || (waiting_.empty() && receiving_); });
}

// Returns a copy taken under the lock, so the test can read it while the server keeps sending.
std::vector<FakeSocket::Sent> FakeSocket::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

void FakeSocket::clearSent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

bool FakeSocket::isShutDown() const {
    std::lock_guard lock(mutex_);
    return shutDown_;
}

// A socket the server owns, forwarding to one the factory keeps alive, so
// that tests can still look at it after the server has let it go.
namespace {
class Handle : public Socket {
public:
    explicit Handle(std::shared_ptr<FakeSocket> s) : s_(std::move(s)) {}
    // Shutting down on destruction makes a receive() still blocked on the shared socket return
    // false.
    ~Handle() override { s_->shutdown(); }
    bool receive(uint8_t* buffer, std::size_t capacity, std::size_t& size, Endpoint& from, Family& on) override {
        return s_->receive(buffer, capacity, size, from, on);
    }
    void shutdown() noexcept override { s_->shutdown(); }
    bool send(const Endpoint& to, const uint8_t* data, std::size_t size) noexcept override {
        return s_->send(to, data, size);
    }

private:
    std::shared_ptr<FakeSocket> s_;
};
} // namespace

struct FakeSocketFactory::State {
    std::mutex mutex;
    std::shared_ptr<FakeSocket> last;
    std::vector<Opened> opened;
    SocketError failure;
};

FakeSocketFactory::FakeSocketFactory() : state_(std::make_shared<State>()) {}

SocketFactory FakeSocketFactory::factory() {
    std::shared_ptr<State> state = state_;
    // The lambda holds its own reference to the state, so the function works even after the
    // FakeSocketFactory is gone.
    return [state](uint16_t port, bool everywhere, SocketError& error) -> std::unique_ptr<Socket> {
        std::lock_guard lock(state->mutex);
        // Every attempt is recorded, failed ones included.
        state->opened.push_back({port, everywhere});
        if (state->failure.number != 0) {
            error = state->failure;
            return nullptr;
        }
        // Each successful open replaces `last`; an earlier socket then lives only as long as its
        // Handle.
        state->last = std::make_shared<FakeSocket>();
        return std::make_unique<Handle>(state->last);
    };
}

// The state keeps `last` alive, so the pointer stays valid until the next successful open.
FakeSocket* FakeSocketFactory::last() const {
    std::lock_guard lock(state_->mutex);
    return state_->last.get();
}

std::vector<FakeSocketFactory::Opened> FakeSocketFactory::opened() const {
    std::lock_guard lock(state_->mutex);
    return state_->opened;
}

// The failure holds for every later open until it is reset with number 0.
void FakeSocketFactory::failWith(int number, std::string text) {
    std::lock_guard lock(state_->mutex);
    state_->failure = SocketError{number, std::move(text)};
}

} // namespace vt::osc
