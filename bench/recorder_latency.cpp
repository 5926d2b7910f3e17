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
// Through JACK: velotrak-recorder in a process of its own on a private JACK
// server (dummy driver, 48 kHz, 256 frames a cycle). A sender client writes
// DEFERRED PLAY to the recorder's "MMC in"; a listener client hears both the
// sender's output and the recorder's "MMC out". JACK runs the three in that
// order within a cycle, so the listener sees PLAY in the cycle in which the
// recorder receives it, and the first quarter frame in the cycle in which
// the recorder sends it, both with their JACK frame times. Target: at most
// one JACK period.
//
// Usage: bench_recorder_latency [passes in-process, default 2000] [passes through JACK, default 300]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "midi/fake/FakeBackend.h"
#include "midi/jack/JackMidiClient.h"
#include "mmc/MmcMessages.h"
#include "recorder/VirtualRecorderBackend.h"
#include "support/JackServer.h"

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

// Hears PLAY, the first quarter frame after it and full frames, on JACK's
// thread: atomics only.
class Listener : public vt::midi::JackMidiReceiver {
public:
    void reset() {
        playAt = -1;
        quarterAt = -1;
        fullFrame = false;
    }
    void receive(const unsigned char* data, std::size_t size, uint32_t frameTime) noexcept override {
        if (size == 6 && data[0] == 0xF0 && data[4] == 0x03) {
            if (playAt.load() < 0) playAt = frameTime;
        } else if (size == 2 && data[0] == 0xF1) {
            if (playAt.load() >= 0 && quarterAt.load() < 0) quarterAt = frameTime;
        } else if (size == 10 && data[0] == 0xF0 && data[3] == 0x01) {
            fullFrame = true;
        }
    }
    std::atomic<int64_t> playAt{-1}, quarterAt{-1};
    std::atomic<bool> fullFrame{false};
};

template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Returns false when the figures could not be taken at all.
bool ThroughJack(int passes) {
    if (!vt::test::JackdInstalled()) {
        std::printf("through JACK: jackd is not installed, skipped\n");
        return true;
    }
    vt::test::JackServer server;
    if (!server.running()) {
        std::printf("through JACK: the server did not start: %s\n", server.failure().c_str());
        return false;
    }
    const std::string name = "VtBenchRecorder";
    const pid_t child = ::fork();
    if (child == 0) {
        // Its line per event would drown the figures.
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) ::dup2(devNull, STDOUT_FILENO);
        ::execl(VT_RECORDER_PROGRAM, VT_RECORDER_PROGRAM, "--jack", "--name", name.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string failure;
    vt::midi::JackMidiClient::Options senderOptions, listenerOptions;
    senderOptions.clientName = "VtBenchSender";
    listenerOptions.clientName = "VtBenchListener";
    auto sender = vt::midi::JackMidiClient::open(senderOptions, &failure);
    auto listenerClient = vt::midi::JackMidiClient::open(listenerOptions, &failure);
    bool ok = sender && listenerClient &&
              WaitUntil([&] { return listenerClient->isSource(name + ":MMC out"); }, std::chrono::seconds(10));
    Listener listener;
    if (ok) {
        listenerClient->setReceiver(&listener);
        ok = sender->connectTo(name + ":MMC in") != vt::midi::JackMidiClient::Connection::Failed &&
             listenerClient->connectFrom(name + ":MMC out") != vt::midi::JackMidiClient::Connection::Failed &&
             listenerClient->connectFrom(sender->outPortName()) != vt::midi::JackMidiClient::Connection::Failed;
        sender->waitForLink(name + ":MMC in", true);
        listenerClient->waitForLink(name + ":MMC out", true);
        listenerClient->waitForLink(sender->outPortName(), true);
    }
    std::vector<double> frames;
    int missed = 0;
    const std::string play = vt::mmc::MMC_BuildCmd(0, vt::mmc::kDeferredPlay);
    const std::string stop = vt::mmc::MMC_BuildCmd(0, vt::mmc::kStop);
    auto send = [&](const std::string& m) {
        sender->send(reinterpret_cast<const unsigned char*>(m.data()), m.size());
    };
    for (int i = 0; ok && i < passes; ++i) {
        listener.reset();
        send(play);
        if (WaitUntil([&] { return listener.quarterAt.load() >= 0; }))
            frames.push_back(static_cast<double>(static_cast<uint32_t>(listener.quarterAt.load() - listener.playAt.load())));
        else
            ++missed;
        send(stop);
        if (!WaitUntil([&] { return listener.fullFrame.load(); })) ++missed;
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + i % 7 * 700));  // any point of a cycle
    }
    if (listenerClient) listenerClient->setReceiver(nullptr);
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!ok) {
        std::printf("through JACK: could not connect to velotrak-recorder (%s)\n", failure.c_str());
        return false;
    }
    constexpr double kPeriod = 256, kRate = 48000;
    const double median = Percentile(frames, 0.5), p99 = Percentile(frames, 0.99);
    std::printf("\nvelotrak-recorder through JACK (48 kHz, 256 frames a cycle): PLAY received -> first quarter frame sent\n");
    std::printf("  median %.0f frames (%.2f periods, %.2f ms), p99 %.0f frames (%.2f periods, %.2f ms), max %.0f frames\n",
                median, median / kPeriod, median / kRate * 1000, p99, p99 / kPeriod, p99 / kRate * 1000,
                Percentile(frames, 1.0));
    std::printf("  %zu passes, %d missed; recorder exit status %d\n", frames.size(), missed,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    const bool met = missed == 0 && p99 <= kPeriod;
    std::printf("target p99 <= one period, nothing missed: %s\n", met ? "met" : "NOT met");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int jackPasses = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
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
    input.reset();
    const bool jackMet = ThroughJack(jackPasses);
    return met && jackMet ? 0 : 1;
}
