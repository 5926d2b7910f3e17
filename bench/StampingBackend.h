#pragma once
// The fake MIDI system with the time each message an output takes, for the
// benchmarks that measure from something received to its MMC handed over.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "midi/fake/FakeBackend.h"

namespace vt::bench {

class StampingBackend : public midi::FakeBackend {
public:
    using Clock = std::chrono::steady_clock;
    StampingBackend(std::vector<std::string> inputs, std::vector<std::string> outputs)
        : FakeBackend(std::move(inputs), std::move(outputs)) {
        stamps.reserve(100000);
    }
    std::unique_ptr<midi::BackendOutput> openOutput(const std::string&, midi::BackendErrorFn) override {
        struct Out : midi::BackendOutput {
            StampingBackend* b;
            void send(const midi::Bytes&) override {
                std::lock_guard lock(b->mutex);
                b->stamps.push_back(Clock::now());
            }
        };
        auto out = std::make_unique<Out>();
        out->b = this;
        return out;
    }
    // The stamps so far, and forgets them.
    std::vector<Clock::time_point> take() {
        std::lock_guard lock(mutex);
        return std::exchange(stamps, {});
    }

    std::mutex mutex;
    std::vector<Clock::time_point> stamps;
};

} // namespace vt::bench
