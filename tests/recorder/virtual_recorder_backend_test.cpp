// The backend that adds the virtual recorder to the system's ports.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "midi/fake/FakeBackend.h"
#include "mmc/MmcMessages.h"
#include "recorder/VirtualRecorderBackend.h"

namespace {

using vt::midi::FakeBackend;
using vt::recorder::RecorderRunner;
using vt::recorder::VirtualRecorderBackend;
using Names = std::vector<std::string>;

// In the cases below, ports named after this loopback, its a2j bridge included, are listed after
// the virtual recorder, while other system ports come before it.
constexpr const char* kThrough = "Midi Through:Midi Through Port-0 14:0";
constexpr const char* kVirtual = "Virtual recorder";

TEST(VirtualRecorderBackend, ListsTheSystemsPortsThenTheVirtualRecorderThenLoopbacksAndPicksTheDefaultOutput) {
    struct Case {
        const char* name;
        Names system;
        Names listed;
        std::string defaultOutput;
    };
    // Third case: system order Through, USB, a2j, Mixer becomes USB, Mixer, recorder, Through,
    // a2j, and the default output is USB rather than the recorder.
    const Case cases[] = {
        {"no ports at all", {}, {kVirtual}, kVirtual},
        {"only the loopback", {kThrough}, {kVirtual, kThrough}, kVirtual},
        {"a recorder's interface and the loopback",
         {kThrough, "USB MIDI:USB MIDI 20:0", "a2j:Midi Through [14] (playback): Midi Through Port-0", "Mixer:in"},
         {"USB MIDI:USB MIDI 20:0", "Mixer:in", kVirtual, kThrough,
          "a2j:Midi Through [14] (playback): Midi Through Port-0"},
         "USB MIDI:USB MIDI 20:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake gets the same names as inputs and outputs, so both lists must match; the manual
        // clock lets no time pass during the checks.
        VirtualRecorderBackend backend(std::make_shared<FakeBackend>(c.system, c.system), RecorderRunner::Clock::Manual);
        EXPECT_EQ(backend.inputNames(), c.listed);
        EXPECT_EQ(backend.outputNames(), c.listed);
        EXPECT_EQ(backend.defaultOutputName(), c.defaultOutput);
    }
}

TEST(VirtualRecorderBackend, TheDefaultOutputReachesTheVirtualRecorderOnlyWhenTheSystemHasNoOtherOutput) {
    auto system = std::make_shared<FakeBackend>(Names{kThrough}, Names{kThrough});
    VirtualRecorderBackend backend(system, RecorderRunner::Clock::Manual);
    std::vector<std::string> heard;
    auto input = backend.openInput(kVirtual, [&](const std::string& m) { heard.push_back(m); }, {});
    const std::string stop = vt::mmc::MMC_BuildCmd(0, vt::mmc::kStop);

    // An empty name opens the default output; with only the loopback that is the recorder, so the
    // system backend receives nothing.
    backend.openOutput("", {})->send(stop);
    ASSERT_EQ(heard.size(), 1u) << "the recorder answers STOP with a full frame";
    EXPECT_TRUE(system->allSent().empty());

    // Outputs change after construction, and the next default open picks the USB port, so the
    // default is resolved at each open.
    system->setOutputs({kThrough, "USB MIDI:USB MIDI 20:0"});
    backend.openOutput("", {})->send(stop);
    EXPECT_EQ(system->sent("USB MIDI:USB MIDI 20:0"), Names{stop});
    EXPECT_EQ(heard.size(), 1u);

    // Named ports go where they say; a closed input hears nothing more.
    backend.openOutput(kVirtual, {})->send(stop);
    EXPECT_EQ(heard.size(), 2u);
    // Dropping the handle closes the input: the recorder still receives the STOP below, but its
    // answer reaches no callback.
    input.reset();
    backend.openOutput(kVirtual, {})->send(stop);
    EXPECT_EQ(heard.size(), 2u);
}

TEST(VirtualRecorderBackend, OnTheRealClockTimeCodeFlowsFromTheRecordersOwnThread) {
    // With no clock given the recorder runs on the real clock and its own thread.
    VirtualRecorderBackend backend(std::make_shared<FakeBackend>());
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, std::string>> heard;
    auto input = backend.openInput(kVirtual, [&](const std::string& m) {
        // The callback runs on the recorder's thread while the test thread reads heard, so both
        // sides take the mutex.
        std::lock_guard lock(mutex);
        heard.emplace_back(std::this_thread::get_id(), m);
    }, {});
    // Checks the condition under the lock every millisecond for up to ten seconds.
    auto waitFor = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (done()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    auto output = backend.openOutput(kVirtual, {});
    output->send(vt::mmc::MMC_BuildCmd(0, vt::mmc::kDeferredPlay));
    // Sixteen messages are two sequences of eight quarter frames.
    ASSERT_TRUE(waitFor([&] { return heard.size() >= 16; })) << "two sequences of quarter frames";
    output->send(vt::mmc::MMC_BuildCmd(0, vt::mmc::kStop));
    // A MIDI time code full frame is ten bytes, F0 through F7.
    ASSERT_TRUE(waitFor([&] { return heard.back().second.size() == 10; })) << "the full frame of the stop";
    // Closed before the checks so no further message arrives while heard is read.
    input.reset();

    std::lock_guard lock(mutex);
    for (auto& [thread, message] : heard) EXPECT_NE(thread, std::this_thread::get_id());
    // 0xF1 is the quarter-frame status; a second byte of 0 means piece 0 carrying value 0.
    EXPECT_EQ(static_cast<unsigned char>(heard.front().second[0]), 0xF1);
    EXPECT_EQ(heard.front().second[1], 0x00) << "piece 0 of 00:00:00.00 first";
}

} // namespace
