#pragma once
#include <cstdint>
#include <vector>

#include "osc/Endpoint.h"

namespace vt::osc {

// The clients that asked for feedback. A subscriber is the endpoint the
// feedback goes to: always the sender's own address, at the port it named
// or else the port it sent from, so nobody can have feedback sent to a
// third party. A subscription lapses kLifetimeMs after its last renewal.
class Subscribers {
public:
    static constexpr int64_t kLifetimeMs = 10000;
    static constexpr std::size_t kLimit = 16;

    enum class Result { Added, Renewed, Full };
    // `from` is where the request came from; `port` the port it named, 0
    // for none. Times are milliseconds on a clock that only goes forward.
    Result subscribe(const Endpoint& from, uint16_t port, int64_t nowMs);
    // Removes the subscription that subscribe() with the same arguments
    // made; false when there was none.
    bool unsubscribe(const Endpoint& from, uint16_t port);
    // Drops the subscriptions not renewed for kLifetimeMs and returns them.
    std::vector<Endpoint> expire(int64_t nowMs);
    void clear() { list_.clear(); }

    bool empty() const { return list_.empty(); }
    std::size_t size() const { return list_.size(); }
    std::vector<Endpoint> endpoints() const;

    // Where feedback for a request from `from` naming `port` goes.
    static Endpoint Target(const Endpoint& from, uint16_t port);

private:
    struct Entry {
        Endpoint to;
        int64_t renewedMs;
    };
    std::vector<Entry> list_;
};

} // namespace vt::osc
