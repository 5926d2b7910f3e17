#pragma once
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "midi/MidiBackend.h"

namespace vt::midi {

// The error and loss functions of a backend's open ports, each with its
// name and the far port it uses, told on the backend's own thread. The
// functions are called with no lock held, and remove() returns only once
// no call into that port's functions is in flight: what they use (the
// window whose events they post) may go right after. A function must not
// remove its own port.
template <class Port>
class PortListeners {
public:
    // A port whose error function hears of its far port going, once.
    int add(Port port, std::string name, BackendErrorFn onError) {
        std::lock_guard lock(mutex_);
        const int id = next_++;
        listeners_.emplace(id, Listener{std::move(port), std::move(name), std::move(onError), {}, 0});
        return id;
    }

    // Where losses of that port's messages are told from now on.
    void setLossFn(int id, BackendLossFn onLoss) {
        std::lock_guard lock(mutex_);
        if (auto it = listeners_.find(id); it != listeners_.end()) it->second.onLoss = std::move(onLoss);
    }

    // Waits for a call into the port's functions that is in flight.
    void remove(int id) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] {
            auto it = listeners_.find(id);
            return it == listeners_.end() || it->second.calls == 0;
        });
        listeners_.erase(id);
    }

    // Each port whose far port `matches` hears once that it has gone.
    template <class Match>
    void tellGone(Match matches, int code) {
        std::vector<std::pair<int, std::pair<std::string, BackendErrorFn>>> told;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, l] : listeners_)
                if (l.onError && matches(l.port)) {
                    ++l.calls;
                    told.push_back({id, {l.name, std::move(l.onError)}});
                    l.onError = nullptr;
                }
        }
        for (auto& [id, what] : told) what.second(code, "MIDI port lost: " + what.first + " has gone");
        done(told);
    }

    // The port hears of a loss, as its loss function takes it.
    void tellLoss(int id, std::size_t size, int code, const std::string& text) {
        BackendLossFn fn;
        {
            std::lock_guard lock(mutex_);
            auto it = listeners_.find(id);
            if (it == listeners_.end() || !it->second.onLoss) return;
            ++it->second.calls;
            fn = it->second.onLoss;
        }
        fn(size, code, text);
        std::vector<std::pair<int, int>> one{{id, 0}};
        done(one);
    }

private:
    struct Listener {
        Port port;
        std::string name;
        BackendErrorFn onError;  // cleared once told
        BackendLossFn onLoss;
        int calls;  // in flight
    };

    template <class Told>
    void done(const Told& told) {
        if (told.empty()) return;
        {
            std::lock_guard lock(mutex_);
            for (const auto& t : told)
                if (auto it = listeners_.find(t.first); it != listeners_.end()) --it->second.calls;
        }
        idle_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    std::map<int, Listener> listeners_;
    int next_ = 0;
};

} // namespace vt::midi
