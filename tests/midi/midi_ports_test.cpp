/*
 * Tests MidiInput and MidiOutput against a FakeBackend. Events are handed to a Poster and run only
 * when the test calls runAll, as the window thread would run them. The tests cover the
 * port-command state rules and the input queue's limits on message count, total bytes and message
 * length. They also cover choosing ports by name, when an output connects, error reporting, the
 * command log, the wakeup used for realtime input ports, and quarter frames that wait without
 * raising an event.
 */
#include <gtest/gtest.h>

#include <deque>

#include "app/RunTimeError.h"
#include "midi/fake/FakeBackend.h"
#include "midi/MidiPorts.h"
#include "support/TestText.h"

using namespace vt::midi;
using vt::test::Hex;

namespace {
// Posted events wait here until the test runs them, as the window thread would.
struct Poster {
    // Functions posted through fn() collect here in arrival order.
    std::deque<std::function<void()>> queue;
    PostFn fn() {
        return [this](std::function<void()> f) { queue.push_back(std::move(f)); };
    }
    void runAll() {
        while (!queue.empty()) {
            // The function is moved out before it is popped and run, so anything it posts joins
            // the same queue and runs before runAll returns.
            auto f = std::move(queue.front());
            queue.pop_front();
            f();
        }
    }
};

class PortsTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(
        std::vector<std::string>{"In A", "In B"}, std::vector<std::string>{"Out A", "Out B"});
    Poster poster;
    PortLog log;
    // The input and the output share one poster and one log.
    MidiInput in{backend, poster.fn(), &log};
    MidiOutput out{backend, poster.fn(), &log};

    void startInput(int16_t index) {
        // The devices are listed before one is chosen by index, as every test here does.
        ASSERT_EQ(in.DeviceCount(), 2);
        in.setDeviceIndex(index);
        in.PortCommand(Open);
        in.PortCommand(Start);
    }
};
} // namespace

TEST_F(PortsTest, CommandsThatDoNotFitTheStateChangeNothing) {
    EXPECT_EQ(in.PortState(), Closed);
    in.PortCommand(Stop);
    in.PortCommand(Close);
    EXPECT_EQ(in.PortState(), Closed);
    startInput(0);
    EXPECT_EQ(in.PortState(), Started);
    // Open on a started port is ignored and opens no second backend input.
    in.PortCommand(Open);
    EXPECT_EQ(in.PortState(), Started);
    EXPECT_EQ(backend->openInputCount(), 1);
    in.PortCommand(Stop);
    EXPECT_EQ(in.PortState(), Stopped);
    in.PortCommand(Start);
    EXPECT_EQ(in.PortState(), Started);
    in.PortCommand(Stop);
    in.PortCommand(Close);
    EXPECT_EQ(in.PortState(), Closed);
    EXPECT_EQ(backend->openInputCount(), 0);
}

TEST_F(PortsTest, ReceivedMessagesQueueInOrderAndRaiseOneMessageEvent) {
    int events = 0;
    in.Message = [&] { ++events; };
    startInput(1);
    // The input is on "In B", so the later message on "In A" is not queued.
    backend->inject("In B", std::string("\xF1\x23", 2));
    backend->inject("In B", std::string("\xF0\x7F\x7F\x01\x01\x61\x02\x03\x04\xF7", 10));
    backend->inject("In A", std::string("\xF1\x00", 2));  // not the open port
    EXPECT_EQ(events, 0);  // raised on the window thread, not inside the receive
    // Two messages still raise only one Message event.
    poster.runAll();
    EXPECT_EQ(events, 1);
    ASSERT_EQ(in.QueuedMessageCount(), 2);
    EXPECT_EQ(in.MessageStatus(), 0xF1);
    EXPECT_EQ(in.MessageData1(), 0x23);
    in.PortCommand(NextMessage);
    EXPECT_EQ(in.MessageStatus(), 0xF0);
    EXPECT_EQ(in.MessageText().size(), 10u);
    in.PortCommand(NextMessage);
    EXPECT_EQ(in.QueuedMessageCount(), 0);
    // Advancing past the last message leaves status 0 rather than failing.
    in.PortCommand(NextMessage);  // nothing left: no harm
    EXPECT_EQ(in.MessageStatus(), 0);
}

TEST_F(PortsTest, EachQueuedMessageKeepsTheFrameTimeItArrivedAt) {
    startInput(0);
    // 4294967295 is 2^32 - 1; the time is kept as is, and a message injected without a time reads
    // kNoFrameTime.
    backend->inject("In A", "\xF8", 4294967295);  // JACK's frame counter just before it wraps
    backend->inject("In A", "\xF8");              // a system that tells no time
    EXPECT_EQ(in.MessageFrameTime(), 4294967295);
    in.PortCommand(NextMessage);
    EXPECT_EQ(in.MessageFrameTime(), kNoFrameTime);
}

TEST_F(PortsTest, NothingIsQueuedUntilStartedOrAfterStopAndResetEmptiesTheQueue) {
    in.DeviceCount();
    in.setDeviceIndex(0);
    in.PortCommand(Open);
    backend->inject("In A", "\xF8");
    EXPECT_EQ(in.QueuedMessageCount(), 0);
    in.PortCommand(Start);
    backend->inject("In A", "\xF8");
    backend->inject("In A", "\xF8");
    EXPECT_EQ(in.QueuedMessageCount(), 2);
    // Reset empties the queue but leaves the port started.
    in.PortCommand(Reset);
    EXPECT_EQ(in.QueuedMessageCount(), 0);
    EXPECT_EQ(in.PortState(), Started);
    in.PortCommand(Stop);
    backend->inject("In A", "\xF8");
    EXPECT_EQ(in.QueuedMessageCount(), 0);
}

TEST_F(PortsTest, AFullQueueDropsTheNewestAndCountsThem) {
    startInput(0);
    for (std::size_t i = 0; i < MidiInput::kQueueLimit + 5; ++i)
        backend->inject("In A", std::string{'\xF1', static_cast<char>(i & 0x7F)});
    EXPECT_EQ(in.droppedCount(), 5u);
    EXPECT_EQ(in.receivedCount(), MidiInput::kQueueLimit + 5);
    // The message from i = 0 has data byte 0, so the front is still the first one queued.
    EXPECT_EQ(in.MessageData1(), 0);  // the oldest is kept
}

namespace {
// A System Exclusive message of n bytes, different for each seed.
std::string SysEx(std::size_t n, int seed) {
    std::string m(n, '\0');
    m.front() = '\xF0';
    for (std::size_t i = 1; i + 1 < n; ++i) m[i] = static_cast<char>((seed * 7 + i) & 0x7F);
    m.back() = '\xF7';
    return m;
}

// Reads each queued message's text and advances until the count reaches zero.
std::vector<std::string> Drain(MidiInput& in) {
    std::vector<std::string> got;
    for (; in.QueuedMessageCount() > 0; in.PortCommand(NextMessage)) got.push_back(in.MessageText());
    return got;
}
} // namespace

TEST_F(PortsTest, MessagesUpToTheLongestAreQueuedWholeAndLongerOnesAreDroppedAndCounted) {
    startInput(0);
    const std::size_t limit = MidiInput::kLongestMessage;
    std::vector<std::string> taken;
    struct Case { std::size_t size; bool queued; };
    // A message of exactly kLongestMessage is queued; the two longer ones are dropped, and the
    // 10-byte message after them is still taken.
    for (Case c : {Case{16, true}, Case{limit - 1, true}, Case{limit, true}, Case{limit + 1, false},
                   Case{limit * 4, false}, Case{10, true}}) {
        const std::string m = SysEx(c.size, static_cast<int>(c.size));
        backend->inject("In A", m);
        if (c.queued) taken.push_back(m);
    }
    EXPECT_EQ(in.receivedCount(), 6u);
    EXPECT_EQ(in.droppedCount(), 2u);
    EXPECT_EQ(Drain(in), taken);
}

TEST_F(PortsTest, LongMessagesFillTheQueuesBytesBeforeItsCountAndReadOnesMakeRoom) {
    startInput(0);
    // Messages of 1000 bytes: the queue's bytes hold this many whole ones
    // and a few hundred bytes more.
    const std::size_t fit = MidiInput::kQueueBytes / 1000;
    // The byte limit must be reached before the count limit for this test to measure the bytes.
    ASSERT_LT(fit, MidiInput::kQueueLimit);
    std::vector<std::string> taken;
    for (std::size_t i = 0; i <= fit; ++i) {
        const std::string m = SysEx(1000, static_cast<int>(i));
        backend->inject("In A", m);
        // The (fit + 1)-th message does not fit the bytes and is dropped.
        if (i < fit) taken.push_back(m);
    }
    EXPECT_EQ(in.QueuedMessageCount(), static_cast<int16_t>(fit));
    EXPECT_EQ(in.droppedCount(), 1u);
    EXPECT_EQ(in.MessageText(), taken.front());

    // Reading one makes room for one that runs round the end of the bytes
    // and on at their start, but not for two.
    in.PortCommand(NextMessage);
    taken.erase(taken.begin());
    taken.push_back(SysEx(1500, 1));
    backend->inject("In A", taken.back());
    backend->inject("In A", SysEx(1500, 2));
    EXPECT_EQ(in.droppedCount(), 2u);
    EXPECT_EQ(Drain(in), taken);

    // Emptied, the queue takes the longest messages again.
    backend->inject("In A", SysEx(MidiInput::kLongestMessage, 3));
    EXPECT_EQ(Drain(in), std::vector<std::string>{SysEx(MidiInput::kLongestMessage, 3)});
}

TEST_F(PortsTest, PortsAreChosenByNameAndAGoneNameFailsAtOpen) {
    ASSERT_EQ(in.DeviceCount(), 2);
    backend->setInputs({"In B"});  // "In A" unplugged, "In B" moved up
    // Index 1 names "In B" as listed before the change, and the port is found by that name.
    in.setDeviceIndex(1);          // as listed: "In B"
    EXPECT_EQ(in.DeviceName(), "In B");
    in.PortCommand(Open);
    EXPECT_EQ(in.PortState(), Opened);
    in.PortCommand(Close);
    in.setDeviceIndex(0);  // "In A", gone
    // A name that is no longer listed makes Open throw a RunTimeError from "MIDIInput" and leaves
    // the port Closed.
    try {
        in.PortCommand(Open);
        FAIL() << "opening a port that is gone must fail";
    } catch (const vt::RunTimeError& e) {
        EXPECT_EQ(e.source(), "MIDIInput");
    }
    EXPECT_EQ(in.PortState(), Closed);
}

TEST_F(PortsTest, OutputKeepsItsConnectionAcrossMessagesUntilADeviceIsChosen) {
    ASSERT_EQ(out.DeviceCount(), 2);
    out.setDeviceIndex(1);
    EXPECT_EQ(out.DeviceName(), "Out B");
    // Three rounds of open, send and close connect to the backend only once.
    for (int i = 0; i < 3; ++i) {
        out.PortCommand(Open);
        out.SendText(std::string("\xF0\x7F\x00\x06\x01\xF7", 6));
        // 240 is 0xF0, the System Exclusive status, matching the text being sent.
        out.SendStatus(240);
        out.PortCommand(Send);
        out.PortCommand(Close);
        EXPECT_EQ(out.PortState(), Closed);
    }
    EXPECT_EQ(backend->sent("Out B").size(), 3u);
    EXPECT_EQ(backend->outputConnects(), 1);
    // Choosing an index again, even the same one, forces a new connection at the next Open.
    out.setDeviceIndex(1);  // the same entry again: connect anew
    out.PortCommand(Open);
    EXPECT_EQ(backend->outputConnects(), 2);
}

TEST_F(PortsTest, AChosenOutputIsConnectedOnceTheCodeThatChoseItHasRun) {
    ASSERT_EQ(out.DeviceCount(), 2);
    // Each choice posts a connection; when they run, only the last choice connects.
    for (int16_t index : {-1, 0, 1}) out.setDeviceIndex(index);  // as listing the names does
    EXPECT_EQ(backend->outputConnects(), 0);
    poster.runAll();
    EXPECT_EQ(backend->outputConnects(), 1);  // the last choice only
    out.PortCommand(Open);
    out.SendText("\xF0\xF7");
    out.SendStatus(240);
    out.PortCommand(Send);
    EXPECT_EQ(backend->outputConnects(), 1);
    // The message goes to "Out B", the port at index 1.
    EXPECT_EQ(backend->sent("Out B").size(), 1u);
    EXPECT_TRUE(backend->sent("Out A").empty());
}

TEST_F(PortsTest, AChosenOutputThatCannotBeConnectedFailsAtTheNextOpen) {
    out.DeviceCount();
    // The fake backend fails the output open with code 4.
    backend->failCall("openOutput", 4, "Port busy");
    out.setDeviceIndex(0);
    // The posted connection swallows the failure, which then surfaces at the next Open as a
    // RunTimeError carrying that code.
    EXPECT_NO_THROW(poster.runAll());
    try {
        out.PortCommand(Open);
        FAIL() << "Open succeeded without a connection";
    } catch (const vt::RunTimeError& e) {
        EXPECT_EQ(e.number(), 4);
        EXPECT_EQ(e.source(), "MIDIOutput");
    }
    backend->clearFailures();
    out.PortCommand(Open);
    EXPECT_EQ(out.PortState(), Opened);
    // The failed attempt is not counted, so after the failures are cleared a single successful
    // connect is recorded.
    EXPECT_EQ(backend->outputConnects(), 1);
}

TEST_F(PortsTest, DefaultOutputIsTheFirstSystemPort) {
    out.DeviceCount();
    // Index -1 picks the first system output; its display name wraps the port name in "Default
    // (...)".
    out.setDeviceIndex(-1);
    EXPECT_EQ(out.DeviceName(), "Default (Out A)");
    EXPECT_EQ(out.PortName(), "Out A");
    out.PortCommand(Open);
    out.SendText("\xF0\xF7");
    out.SendStatus(240);
    out.PortCommand(Send);
    EXPECT_EQ(backend->sent("Out A").size(), 1u);
}

TEST_F(PortsTest, BackendReportsBecomeErrorEventsOnTheWindowThread) {
    std::vector<std::string> errors;
    out.Error = [&](int code, const std::string& text) { errors.push_back(std::to_string(code) + " " + text); };
    out.DeviceCount();
    out.setDeviceIndex(0);
    out.PortCommand(Open);
    // The backend's report reaches the Error callback only once the poster runs.
    backend->raiseOutputError(3, "Device removed");
    EXPECT_TRUE(errors.empty());
    poster.runAll();
    EXPECT_EQ(errors, std::vector<std::string>{"3 Device removed"});
}

TEST_F(PortsTest, AMessageEventThatArrivesAfterTheComponentIsGoneDoesNothing) {
    Poster late;
    int events = 0;
    {
        // This input has no log, and its events go to the separate late poster.
        MidiInput shortLived(backend, late.fn());
        shortLived.Message = [&] { ++events; };
        shortLived.DeviceCount();
        shortLived.setDeviceIndex(0);
        shortLived.PortCommand(Open);
        shortLived.PortCommand(Start);
        backend->inject("In A", "\xF8");
    }
    // The posted event runs after the input is destroyed, and Message is not called.
    late.runAll();
    EXPECT_EQ(events, 0);
}

TEST_F(PortsTest, LogRecordsCommandsAndStateReads) {
    log.setEnabled(true);
    // Stop on a closed port is logged even though it does nothing.
    in.PortCommand(Stop);
    in.PortState();
    in.setDeviceIndex(0);
    std::vector<std::string> expected{"in Stop", "in PortState 0", "in DeviceIndex 0"};
    EXPECT_EQ(log.entries(), expected);
}

namespace {
// Stands in for the window's wakeup: counts the rings and keeps the function
// that the window would run, for the test to run.
struct Bell {
    int made = 0;
    int rings = 0;
    std::function<void()> answer;
    WakeupFactory factory(bool available = true) {
        return [this, available](std::function<void()> onRing) -> std::unique_ptr<Wakeup> {
            // An unavailable factory returns null, which makes the input post instead.
            if (!available) return nullptr;
            ++made;
            answer = std::move(onRing);
            struct Counted : Wakeup {
                int& rings;
                explicit Counted(int& r) : rings(r) {}
                void ring() noexcept override { ++rings; }
            };
            return std::make_unique<Counted>(rings);
        };
    }
};

void openAndStart(MidiInput& in, int16_t index) {
    in.DeviceCount();
    in.setDeviceIndex(index);
    in.PortCommand(Open);
    in.PortCommand(Start);
}
} // namespace

TEST(PortsWakeup, APortOnARealtimeThreadRingsOncePerBatchAndOtherPortsPost) {
    auto backend = std::make_shared<FakeBackend>(std::vector<std::string>{"Jack in", "Alsa in"},
                                                 std::vector<std::string>{});
    backend->setRealtimeInputs({"Jack in"});
    Poster poster;
    Bell bell;
    MidiInput in(backend, poster.fn(), nullptr, bell.factory());
    int events = 0;
    in.Message = [&] { ++events; };

    openAndStart(in, 0);
    backend->inject("Jack in", "\xF8");
    backend->inject("Jack in", "\xFA");
    // Two messages from a realtime port before the event runs give one ring and post nothing.
    EXPECT_EQ(bell.rings, 1);
    EXPECT_TRUE(poster.queue.empty());
    EXPECT_EQ(events, 0);
    bell.answer();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(in.QueuedMessageCount(), 2);
    // Once the event has run, the next message starts a new batch and rings again.
    backend->inject("Jack in", "\xFC");  // after the event: a new batch
    EXPECT_EQ(bell.rings, 2);
    bell.answer();
    EXPECT_EQ(events, 2);

    in.PortCommand(Close);
    openAndStart(in, 1);
    // A non-realtime port posts through the poster and does not ring.
    backend->inject("Alsa in", "\xF8");
    EXPECT_EQ(bell.rings, 2);
    ASSERT_EQ(poster.queue.size(), 1u);
    poster.runAll();
    EXPECT_EQ(events, 3);

    in.PortCommand(Close);
    openAndStart(in, 0);
    backend->inject("Jack in", "\xF8");
    EXPECT_EQ(bell.rings, 3);
    // Reopening the realtime port reuses the same wakeup.
    EXPECT_EQ(bell.made, 1);  // one wakeup, kept for the component's life
    EXPECT_TRUE(poster.queue.empty());
}

TEST(PortsWakeup, WithoutAWakeupARealtimePortPosts) {
    auto backend = std::make_shared<FakeBackend>(std::vector<std::string>{"Jack in"}, std::vector<std::string>{});
    backend->setRealtimeInputs({"Jack in"});
    Poster poster;
    Bell bell;
    // The factory returns null here, so the realtime port falls back to posting.
    MidiInput in(backend, poster.fn(), nullptr, bell.factory(false));
    int events = 0;
    in.Message = [&] { ++events; };
    openAndStart(in, 0);
    backend->inject("Jack in", "\xF8");
    EXPECT_EQ(bell.rings, 0);
    poster.runAll();
    EXPECT_EQ(events, 1);
}

// Quarter frames of the quiet pieces wait, unasked for, until a message that
// asks for the Message event arrives, or until kQuietLimit messages wait.
TEST_F(PortsTest, QuietQuarterFramesWaitForTheNextMessageThatAsksForAnEvent) {
    int events = 0;
    std::vector<int> seen;  // data bytes in the order the event found them
    // The handler drains the whole queue, so every waiting message is seen by the event.
    in.Message = [&] {
        ++events;
        for (; in.QueuedMessageCount() > 0; in.PortCommand(NextMessage)) seen.push_back(in.MessageData1());
    };
    startInput(0);
    // The high nibble of a quarter frame's data byte is its piece, so 0x01 is piece 0, 0x12 is
    // piece 1 and 0x34 is piece 3.
    in.setQuietQuarterFrames(0x77);  // all but pieces 3 and 7
    auto qf = [](int d) { return std::string{'\xF1', static_cast<char>(d)}; };

    backend->inject("In A", qf(0x01));
    backend->inject("In A", qf(0x12));
    EXPECT_TRUE(poster.queue.empty());
    EXPECT_EQ(in.QueuedMessageCount(), 2);
    backend->inject("In A", qf(0x34));  // piece 3 asks
    poster.runAll();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(seen, (std::vector<int>{0x01, 0x12, 0x34}));
    // takeQuietMessages reports false because the event already read everything that waited.
    EXPECT_FALSE(in.takeQuietMessages()) << "the event handled them";

    // Never quiet: a quarter frame cut short, one whose data byte is a
    // status, anything that is not a quarter frame.
    for (const std::string& loud : {std::string("\xF1"), qf(0x81), std::string("\xF8")}) {
        backend->inject("In A", loud);
        // Each of these messages posts an event at once.
        EXPECT_EQ(poster.queue.size(), 1u) << Hex(loud);
        poster.runAll();
    }

    // The kQuietLimit-th waiting message asks all the same.
    seen.clear();
    // kQuietLimit - 1 quiet messages wait; the next one, 0x46 (piece 4, itself quiet), reaches the
    // limit and posts.
    for (std::size_t i = 0; i + 1 < MidiInput::kQuietLimit; ++i) backend->inject("In A", qf(0x05));
    EXPECT_TRUE(poster.queue.empty());
    backend->inject("In A", qf(0x46));
    EXPECT_EQ(poster.queue.size(), 1u);
    poster.runAll();
    EXPECT_EQ(seen.size(), MidiInput::kQuietLimit);

    // The window asks for what waits: once.
    backend->inject("In A", qf(0x57));
    EXPECT_TRUE(in.takeQuietMessages());
    EXPECT_FALSE(in.takeQuietMessages());
    EXPECT_EQ(in.QueuedMessageCount(), 1);

    // Nothing quiet: every arrival asks.
    in.setQuietQuarterFrames(0);
    // Reset clears the message left waiting, so only the new arrival counts.
    in.PortCommand(Reset);
    backend->inject("In A", qf(0x01));
    EXPECT_EQ(poster.queue.size(), 1u);
}
