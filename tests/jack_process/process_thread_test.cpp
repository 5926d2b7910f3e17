// JACK's process thread never allocates. A heap allocation there can wait for
// the allocator's lock, held meanwhile by the window thread, or for the
// kernel, and the cycle overruns for every client of the server. This program
// replaces the global operator new to count the allocations made on one
// watched thread, so it is a test program of its own: no other test runs
// with the replacement.
#include <pthread.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "midi/jack/JackBackend.h"
#include "midi/jack/JackMidiClient.h"
#include "midi/MidiPorts.h"
#include "midi/ui/WindowWakeup.h"
#include "support/JackServer.h"

namespace {

std::atomic<bool> gWatching{false};
pthread_t gWatched{};
std::atomic<uint64_t> gAllocations{0};

void Count() {
    if (gWatching.load(std::memory_order_acquire) && pthread_equal(pthread_self(), gWatched))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t n) {
    Count();
    return std::malloc(n ? n : 1);
}

void* AllocateAligned(std::size_t n, std::align_val_t alignment) {
    Count();
    const auto a = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(a, n == 0 ? a : (n + a - 1) / a * a);
}

// Watches `thread` from now on, with the count at 0.
void Watch(pthread_t thread) {
    gWatching.store(false);
    gWatched = thread;
    gAllocations.store(0);
    gWatching.store(true, std::memory_order_release);
}

uint64_t StopWatching() {
    gWatching.store(false);
    return gAllocations.load();
}

} // namespace

void* operator new(std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = AllocateAligned(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
    if (void* p = AllocateAligned(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return AllocateAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using vt::midi::MidiInput;

TEST(AllocationCounter, CountsWhatTheWatchedThreadAllocatesAndNothingElse) {
    std::atomic<int> step{0};
    std::thread other([&] {
        while (step.load() != 1) std::this_thread::yield();
        delete new std::vector<int>(1000);  // not the watched thread
        step.store(2);
    });
    Watch(pthread_self());
    auto* mine = new std::string(100, 'x');  // longer than a string holds in itself: two allocations
    step.store(1);
    while (step.load() != 2) std::this_thread::yield();
    const uint64_t counted = StopWatching();
    other.join();
    delete mine;
    EXPECT_EQ(counted, 2u);
}

// A message of n bytes, different for each seed: a quarter frame for 2, a
// System Exclusive message otherwise.
std::string Message(std::size_t n, int seed) {
    if (n == 2) return {'\xF1', static_cast<char>(seed & 0x7F)};
    std::string m(n, '\0');
    m.front() = '\xF0';
    for (std::size_t i = 1; i + 1 < n; ++i) m[i] = static_cast<char>((seed + i) & 0x7F);
    m.back() = '\xF7';
    return m;
}

// Runs the window thread's events until `done` or 10 seconds have passed.
template <class Done>
bool RunUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST(JackProcessThread, ReceivingEveryMessageTheInputTakesAllocatesNothingAndLongerOnesAreDroppedAndCounted) {
    VT_REQUIRE_JACKD();
    vt::test::JackServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    vt::test::JackPeer source("VtSource");
    // The time code's input on "MIDI in", and the controllers' on "Control in".
    for (auto role : {MidiInput::Role::TimeCode, MidiInput::Role::Control}) {
        SCOPED_TRACE(role == MidiInput::Role::Control ? "Control in" : "MIDI in");
        const std::size_t sentBefore = source.sentCount();
        auto backend = std::make_shared<vt::midi::JackBackend>("VtUnderTest");
        MidiInput in(
            backend, [](std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }, nullptr,
            [](std::function<void()> onRing) { return vt::ui::MakeWindowWakeup(std::move(onRing)); });
        in.setRole(role);
        std::vector<std::string> got;
        in.Message = [&] {
            for (; in.QueuedMessageCount() > 0; in.PortCommand(vt::midi::NextMessage)) got.push_back(in.MessageText());
        };
        const int16_t count = in.DeviceCount();
        int16_t index = -1;
        for (int16_t i = 0; i < count && index < 0; ++i) {
            in.setDeviceIndex(i);
            if (in.DeviceName() == source.outPort()) index = i;
        }
        ASSERT_GE(index, 0) << source.outPort() << " is not listed";
        in.setDeviceIndex(index);
        in.PortCommand(vt::midi::Open);
        in.PortCommand(vt::midi::Start);
        EXPECT_EQ(source.connections(source.outPort()),
                  std::vector<std::string>{role == MidiInput::Role::Control ? "VtUnderTest:Control in"
                                                                            : "VtUnderTest:MIDI in"});

        // The connection carries a message before the process thread is watched.
        std::vector<std::string> taken{Message(2, 0)};
        ASSERT_TRUE(source.send(taken.front()));
        ASSERT_TRUE(RunUntil([&] { return !got.empty(); }));
        const auto client = backend->client();
        ASSERT_TRUE(client);
        const auto thread = client->processThread();

        // Every size the input takes, from a quarter frame to the longest, and
        // longer ones, in a few rounds, so that every kind lands in many queue
        // places.
        const std::size_t limit = MidiInput::kLongestMessage;
        const std::size_t sizes[] = {2, 10, 13, 16, 17, 64, 100, 1000, limit - 1, limit, limit + 1, limit + 1000};
        std::size_t tooLong = 0;
        Watch(thread);
        for (int round = 0; round < 4; ++round) {
            for (std::size_t n : sizes) {
                const std::string m = Message(n, round * 16 + static_cast<int>(n));
                ASSERT_TRUE(source.send(m));
                if (n <= limit) taken.push_back(m);
                else ++tooLong;
            }
        }
        ASSERT_TRUE(source.waitForSent(sentBefore + 1 + std::size(sizes) * 4, std::chrono::seconds(10)));
        const bool all = RunUntil([&] { return got.size() >= taken.size() && in.droppedCount() >= tooLong; });
        const uint64_t allocations = StopWatching();

        EXPECT_EQ(allocations, 0u) << "allocations on JACK's process thread";
        EXPECT_TRUE(all);
        // JACK repeats a cycle's events when a client misses its cycle on a
        // loaded machine; those repeats are no fault of the input.
        std::size_t repeats = 0;
        EXPECT_EQ(vt::test::WithoutRepeats(got, repeats), taken);
        EXPECT_GE(in.droppedCount(), tooLong);
        EXPECT_EQ(in.receivedCount(), got.size() + in.droppedCount());
        in.PortCommand(vt::midi::Close);
    }
}

TEST(JackProcessThread, SendingTimedMessagesHeldForLaterCyclesOrLateAllocatesNothing) {
    VT_REQUIRE_JACKD();
    vt::test::JackServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    vt::test::JackPeer recorder("VtRecorder");
    auto backend = std::make_shared<vt::midi::JackBackend>("VtUnderTest");
    auto out = backend->openOutput(recorder.inPort(), nullptr);
    const auto client = backend->client();
    ASSERT_TRUE(client);
    out->send(Message(6, 1));  // a cycle has run: its length is known
    ASSERT_TRUE(recorder.waitForReceived(1, std::chrono::seconds(2)));
    const uint32_t period = client->cycleFrames();
    ASSERT_GT(period, 0u);

    Watch(client->processThread());
    std::size_t sent = 1;
    for (int round = 0; round < 8; ++round) {
        const uint32_t now = recorder.cycleStart();
        // Held a few cycles, with an untimed one behind it; then one whose
        // frame has long passed.
        out->sendAt(Message(6, round), now + static_cast<uint32_t>(round % 4 + 2) * period + 17 * round);
        out->send(Message(13, round));
        out->sendAt(Message(100, round), now - 50 * period);
        sent += 3;
    }
    const bool all = recorder.waitForReceived(sent, std::chrono::seconds(5));
    const uint64_t allocations = StopWatching();
    EXPECT_EQ(allocations, 0u) << "allocations on JACK's process thread";
    EXPECT_TRUE(all);
    EXPECT_GE(client->lateCount(), 8u);
}

} // namespace
