#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vt::midi {

// Which of JACK's cycles a client ran. JACK does not run a client that has
// not begun the cycle before when the next one begins (on a loaded machine
// its thread woke too late): that client misses the cycle, and what its
// peers wrote for it in that cycle is gone. Its process callback tells the
// log the frame time each cycle began at (jack_last_frame_time); the log
// keeps the first and the last and the latest kGaps gaps between them.
//
// ran() is for the process callback alone: relaxed and release stores, no
// lock, no allocation. The questions may come from any thread.
class JackCycleLog {
public:
    static constexpr std::size_t kGaps = 1024;
    enum class Ran { Yes, No, Unknown };

    void ran(uint32_t cycleStart, uint32_t frames) noexcept {
        const uint64_t runs = runs_.load(std::memory_order_relaxed);
        if (runs == 0) {
            first_.store(cycleStart, std::memory_order_relaxed);
        } else {
            const uint32_t last = last_.load(std::memory_order_relaxed);
            const uint32_t step = cycleStart - last;
            if (step == 0) {
                const uint64_t n = again_.load(std::memory_order_relaxed);
                twice_[n % kGaps].store(cycleStart, std::memory_order_relaxed);
                again_.store(n + 1, std::memory_order_release);
            } else if (step != frames && frames > 0 && step % frames == 0) {
                const uint64_t n = gaps_.load(std::memory_order_relaxed);
                Gap& gap = gap_[n % kGaps];
                gap.from.store(last + frames, std::memory_order_relaxed);
                gap.to.store(cycleStart, std::memory_order_relaxed);
                missed_.fetch_add(step / frames - 1, std::memory_order_relaxed);
                gaps_.store(n + 1, std::memory_order_release);
            }
        }
        last_.store(cycleStart, std::memory_order_relaxed);
        runs_.store(runs + 1, std::memory_order_release);
    }

    // Whether the client ran the cycle that began at `cycleStart`: Unknown
    // before its first cycle, after its last, and before the oldest gap
    // the log still keeps. Asked once the client has stopped or between its
    // cycles it is exact; while it runs, a gap may come in as it answers.
    Ran ranCycle(uint32_t cycleStart) const {
        const uint64_t runs = runs_.load(std::memory_order_acquire);
        if (runs == 0) return Ran::Unknown;
        const uint32_t first = first_.load(std::memory_order_relaxed);
        const uint32_t last = last_.load(std::memory_order_relaxed);
        const uint32_t at = cycleStart - first;
        if (at > last - first) return Ran::Unknown;
        const uint64_t gaps = gaps_.load(std::memory_order_acquire);
        const uint64_t kept = gaps < kGaps ? gaps : kGaps;
        for (uint64_t i = gaps - kept; i < gaps; ++i) {
            const Gap& gap = gap_[i % kGaps];
            const uint32_t from = gap.from.load(std::memory_order_relaxed);
            const uint32_t to = gap.to.load(std::memory_order_relaxed);
            if (i == gaps - kept && gaps > kGaps && at < from - first) return Ran::Unknown;
            if (cycleStart - from < to - from) return Ran::No;
        }
        return Ran::Yes;
    }

    // Whether the callback ran twice in the cycle that began at
    // `cycleStart` (the latest kGaps such cycles are kept).
    bool ranTwice(uint32_t cycleStart) const {
        const uint64_t n = again_.load(std::memory_order_acquire);
        for (uint64_t i = n > kGaps ? n - kGaps : 0; i < n; ++i)
            if (twice_[i % kGaps].load(std::memory_order_relaxed) == cycleStart) return true;
        return false;
    }

    uint64_t cyclesRun() const { return runs_.load(std::memory_order_acquire); }
    // The frame time the latest cycle run began at (0 before the first).
    uint32_t lastCycleStart() const {
        return runs_.load(std::memory_order_acquire) ? last_.load(std::memory_order_relaxed) : 0;
    }
    // Cycles missed between the first and the last run.
    uint64_t cyclesMissed() const { return missed_.load(std::memory_order_relaxed); }
    // Callbacks that found the cycle of the one before: a callback that
    // began late, after the next cycle had begun, is called again for that
    // cycle at once.
    uint64_t cyclesRunTwice() const { return again_.load(std::memory_order_acquire); }

private:
    struct Gap {
        std::atomic<uint32_t> from{0};  // the first cycle missed
        std::atomic<uint32_t> to{0};    // the next cycle run
    };
    std::atomic<uint64_t> runs_{0};
    std::atomic<uint32_t> first_{0};
    std::atomic<uint32_t> last_{0};
    std::atomic<uint64_t> gaps_{0};
    std::atomic<uint64_t> missed_{0};
    std::atomic<uint64_t> again_{0};
    std::array<Gap, kGaps> gap_{};
    std::array<std::atomic<uint32_t>, kGaps> twice_{};
};

} // namespace vt::midi
