/*
 * Keeps the feedback subscribers in a small vector keyed by their target endpoint, with the time
 * each was last renewed. expire() removes those whose age has reached kLifetimeMs.
 */
#include "osc/Subscribers.h"

#include <algorithm>

namespace vt::osc {

Endpoint Subscribers::Target(const Endpoint& from, uint16_t port) {
    return Endpoint{from.address, port != 0 ? port : from.port};
}

Subscribers::Result Subscribers::subscribe(const Endpoint& from, uint16_t port, int64_t nowMs) {
    const Endpoint to = Target(from, port);
    for (Entry& e : list_) {
        // Matching is by target, so a request from another source port that names the same port
        // renews the entry instead of adding one.
        if (e.to == to) {
            e.renewedMs = nowMs;
            return Result::Renewed;
        }
    }
    // The limit is checked only after the search, so existing subscribers can still renew at
    // kLimit.
    if (list_.size() >= kLimit) return Result::Full;
    list_.push_back({to, nowMs});
    return Result::Added;
}

bool Subscribers::unsubscribe(const Endpoint& from, uint16_t port) {
    const Endpoint to = Target(from, port);
    const auto it = std::find_if(list_.begin(), list_.end(), [&](const Entry& e) { return e.to == to; });
    if (it == list_.end()) return false;
    list_.erase(it);
    return true;
}

std::vector<Endpoint> Subscribers::expire(int64_t nowMs) {
    std::vector<Endpoint> gone;
    std::erase_if(list_, [&](const Entry& e) {
        // Expiry happens at exactly kLifetimeMs: renewed at 1000, an entry is gone at 11000 but
        // still present at 10999.
        if (nowMs - e.renewedMs < kLifetimeMs) return false;
        gone.push_back(e.to);
        return true;
    });
    return gone;
}

std::vector<Endpoint> Subscribers::endpoints() const {
    std::vector<Endpoint> out;
    out.reserve(list_.size());
    for (const Entry& e : list_) out.push_back(e.to);
    return out;
}

} // namespace vt::osc
