// The controllers' input over several MIDI systems at once: a named port
// is opened on the system that lists it, and with no port named every
// system's controllers' port feeds the one receiver, one message at a time
// although each system hands them on from a thread of its own. Plain
// logic: the systems are stand-ins.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/RunTimeError.h"
#include "midi/SystemBackend.h"

namespace {

using namespace vt::midi;

// A system with a controllers' port of its own; it keeps what it was asked
// to open, and the receiver, so the test can play its thread.
class StandIn : public MidiBackend {
public:
    explicit StandIn(std::vector<std::string> inputs, bool running = true)
        : inputs_(std::move(inputs)), running_(running) {}

    std::vector<std::string> inputNames() override { return inputs_; }
    std::vector<std::string> outputNames() override { return {}; }
    std::string defaultOutputName() override { return {}; }
    std::unique_ptr<BackendInput> openInput(const std::string& name, ReceiveFn, BackendErrorFn) override {
        opened.push_back("input " + name);
        return std::make_unique<BackendInput>();
    }
    std::unique_ptr<BackendOutput> openOutput(const std::string&, BackendErrorFn) override { return nullptr; }
    std::unique_ptr<BackendInput> openControlInput(const std::string& name, ReceiveFn onReceive,
                                                   BackendErrorFn) override {
        if (!running_) throw vt::RunTimeError(1, "not running", "MIDIInput");
        opened.push_back("control " + name);
        receiver = std::move(onReceive);
        return std::make_unique<BackendInput>();
    }

    std::vector<std::string> opened;
    ReceiveFn receiver;

private:
    std::vector<std::string> inputs_;
    bool running_;
};

TEST(SystemBackendControlInput, ANamedPortOpensOnTheSystemThatListsItAsTheControllersInput) {
    auto alsa = std::make_shared<StandIn>(std::vector<std::string>{"UM-ONE:UM-ONE MIDI 1"});
    auto jack = std::make_shared<StandIn>(std::vector<std::string>{"VtKeys:out"});
    SystemBackend system({alsa, jack});
    auto in = system.openControlInput("VtKeys:out", {}, {});
    EXPECT_TRUE(alsa->opened.empty());
    EXPECT_EQ(jack->opened, std::vector<std::string>{"control VtKeys:out"});
    EXPECT_THROW(system.openControlInput("VtGone:out", {}, {}), vt::RunTimeError);
}

TEST(SystemBackendControlInput, WithNoPortNamedEverySystemFeedsTheReceiverOneMessageAtATime) {
    auto alsa = std::make_shared<StandIn>(std::vector<std::string>{});
    auto stopped = std::make_shared<StandIn>(std::vector<std::string>{}, false);  // JACK with no server
    auto jack = std::make_shared<StandIn>(std::vector<std::string>{});
    SystemBackend system({alsa, stopped, jack});

    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int fromAlsa = 0, fromJack = 0;  // written only inside the receiver
    auto in = system.openControlInput(
        "",
        [&](const Bytes& m, FrameTime) {
            if (inside.fetch_add(1) != 0) overlapped = true;
            (m[0] == '\xB0' ? fromAlsa : fromJack) += 1;
            inside.fetch_sub(1);
        },
        {});
    ASSERT_EQ(alsa->opened, std::vector<std::string>{"control "});
    ASSERT_EQ(jack->opened, std::vector<std::string>{"control "});

    constexpr int kEach = 50000;
    std::atomic<int> ready{0};
    auto play = [&ready](StandIn& s, char status) {
        const Bytes m{status, 0x40, 0x7F};
        ready.fetch_add(1);
        while (ready.load() < 2) {}  // both threads at once
        for (int i = 0; i < kEach; ++i) s.receiver(m, kNoFrameTime);
    };
    std::thread alsaThread(play, std::ref(*alsa), '\xB0');
    std::thread jackThread(play, std::ref(*jack), '\x90');
    alsaThread.join();
    jackThread.join();
    EXPECT_FALSE(overlapped);
    // A thread that finds the other one held up for long drops a message
    // rather than wait: rare, never the rule.
    EXPECT_GT(fromAlsa, kEach * 9 / 10);
    EXPECT_GT(fromJack, kEach * 9 / 10);
}

} // namespace
