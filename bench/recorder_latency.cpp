// How soon the virtual recorder answers PLAY with its first quarter frame.
//
// In-process: the backend that Velotrak uses (VirtualRecorderBackend on the
// real clock, over a fake system with no ports): from the moment the output
// hands DEFERRED PLAY over until the first quarter frame reaches the open
// "Virtual recorder" input, from the recorder's own thread. Each pass sends
// STOP and waits for its full frame before the next PLAY.
//
// Target: at most 1 ms. Prints median, p99 and maximum.
//
// Usage: bench_recorder_latency [passes, default 2000]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "midi/FakeBackend.h"
#include "mmc/MmcMessages.h"
#include "recorder/VirtualRecorderBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// Waits for a flag set by another thread; false after a second.
bool WaitFor(const std::atomic<bool>& flag) {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (!flag.load(std::memory_order_acquire))
        if (Clock::now() > deadline) return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    vt::recorder::VirtualRecorderBackend backend(std::make_shared<vt::midi::FakeBackend>());

    std::atomic<bool> gotQuarterFrame{false}, gotFullFrame{false};
    std::atomic<int64_t> arrivedAt{0};
    auto input = backend.openInput(
        vt::recorder::VirtualRecorderBackend::kDeviceName,
        [&](const std::string& m) {
            const auto status = static_cast<unsigned char>(m[0]);
            if (status == 0xF1 && !gotQuarterFrame.load(std::memory_order_relaxed)) {
                arrivedAt.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
                gotQuarterFrame.store(true, std::memory_order_release);
            } else if (status == 0xF0 && m.size() == 10) {
                gotFullFrame.store(true, std::memory_order_release);
            }
        },
        {});
    auto output = backend.openOutput(vt::recorder::VirtualRecorderBackend::kDeviceName, {});
    const std::string play = vt::mmc::MMC_BuildCmd(0, vt::mmc::kDeferredPlay);
    const std::string stop = vt::mmc::MMC_BuildCmd(0, vt::mmc::kStop);

    std::vector<double> micros;
    int missed = 0;
    for (int i = 0; i < passes; ++i) {
        gotQuarterFrame = false;
        gotFullFrame = false;
        const auto sentAt = Clock::now();
        output->send(play);
        if (!WaitFor(gotQuarterFrame)) {
            ++missed;
        } else {
            micros.push_back(std::chrono::duration<double, std::micro>(
                                 Clock::time_point(Clock::duration(arrivedAt.load())) - sentAt)
                                 .count());
        }
        output->send(stop);
        if (!WaitFor(gotFullFrame)) ++missed;
        std::this_thread::sleep_for(std::chrono::microseconds(200 + i % 7 * 100));  // not in step with anything
    }

    const double median = Percentile(micros, 0.5), p99 = Percentile(micros, 0.99);
    std::printf("virtual recorder in-process: PLAY handed over -> first quarter frame delivered\n");
    std::printf("  median %.1f us, p99 %.1f us, max %.1f us (%zu passes, %d missed)\n", median, p99,
                Percentile(micros, 1.0), micros.size(), missed);
    const bool met = missed == 0 && p99 <= 1000.0;
    std::printf("target p99 <= 1 ms, nothing missed: %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
