#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>

#include "app/RunTimeError.h"
#include "midi/jack/JackBackend.h"
#include "midi/SystemBackend.h"
#include "support/BackendInbox.h"
#include "support/JackDelivery.h"
#include "support/JackServer.h"
#include "support/TestText.h"

using namespace vt::midi;
using namespace std::chrono_literals;
using vt::test::Contains;
using vt::test::Inbox;
using vt::test::JackClientOf;
using vt::test::JackPeer;
using vt::test::JackServer;
using vt::test::kLocate;
using vt::test::LongSysEx;
using vt::test::ScopedEnv;

namespace {

std::string hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof buf, " %02X", c);
        s += buf;
    }
    return s;
}

// Runs `step` and gives up on the whole program if it has not returned in
// time: a step stuck inside the MIDI system cannot be abandoned safely.
void mustReturnWithin(std::chrono::seconds limit, const char* what, const std::function<void()>& step) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, limit, [&] { return done; })) {
            std::fprintf(stderr, "HANG: %s did not return within %lld s\n", what,
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    step();
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
}

// One JACK server for the fixture's tests; each test has its own backend
// and its own far client "VtPeer".
class JackBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (vt::test::JackdInstalled()) server_ = new JackServer();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        VT_REQUIRE_JACKD();
        ASSERT_TRUE(server_ && server_->running()) << (server_ ? server_->failure() : "");
        env_.emplace("JACK_DEFAULT_SERVER", server_->name());
        backend = std::make_unique<JackBackend>();
        peer = std::make_unique<JackPeer>();
    }

    void TearDown() override {
        peer.reset();
        backend.reset();
        env_.reset();
    }

    // Sends `m` through `out`, noting it with its number as sent to `to`.
    void send(BackendOutput& out, const Bytes& m, std::vector<vt::test::SentMessage>& to) {
        auto client = backend->client();
        ASSERT_TRUE(client);
        const uint64_t number = client->sendCounts().queued;
        out.send(m);
        to.push_back({number, m});
    }
    // Fails on a loss of ours; says which of JACK's it forgave.
    void expectDelivered(const std::vector<vt::test::SentMessage>& sent, JackPeer& to) {
        auto client = backend->client();
        ASSERT_TRUE(client);
        vt::test::ExpectDelivered(vt::test::AwaitDelivery(*client, sent, to, server_), to.clientName());
    }

    // What `from` sent from its `firstIndex`-th message on reaches our
    // client, as `got` tells; fails on a loss of ours.
    void expectArrived(const JackPeer& from, std::size_t firstIndex, const std::vector<Bytes>& sent,
                       const std::function<std::vector<Bytes>()>& got) {
        auto client = backend->client();
        ASSERT_TRUE(client);
        vt::test::ExpectDelivered(vt::test::AwaitArrivals(from, firstIndex, sent, got, *client, server_),
                                  "our client, from " + from.clientName());
    }

    static JackServer* server_;
    std::optional<ScopedEnv> env_;
    std::unique_ptr<JackBackend> backend;
    std::unique_ptr<JackPeer> peer;
    Inbox inbox;
};

JackServer* JackBackendTest::server_ = nullptr;

} // namespace

TEST_F(JackBackendTest, ListsShowOtherClientsPortsButNeverOurOwn) {
    // Our three ports are on the server from the start...
    ASSERT_EQ(backend->clientName(), "Velotrak");
    EXPECT_TRUE(Contains(peer->serverPorts(true), "Velotrak:MIDI in"));
    EXPECT_TRUE(Contains(peer->serverPorts(true), "Velotrak:Control in"));
    EXPECT_TRUE(Contains(peer->serverPorts(false), "Velotrak:MIDI out"));

    // ...and a second client of the same name is renamed; each lists the
    // other's ports and the far client's, never its own.
    JackBackend second;
    ASSERT_EQ(second.clientName(), "Velotrak-01");
    struct Case {
        JackBackend* backend;
        const char* ownIn;
        const char* ownOut;
        const char* otherIn;
        const char* otherOut;
    } cases[] = {
        {backend.get(), "Velotrak:MIDI in", "Velotrak:MIDI out", "Velotrak-01:MIDI in", "Velotrak-01:MIDI out"},
        {&second, "Velotrak-01:MIDI in", "Velotrak-01:MIDI out", "Velotrak:MIDI in", "Velotrak:MIDI out"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.ownIn);
        auto inputs = c.backend->inputNames();
        auto outputs = c.backend->outputNames();
        EXPECT_TRUE(Contains(inputs, peer->outPort()));
        EXPECT_TRUE(Contains(outputs, peer->inPort()));
        EXPECT_TRUE(Contains(inputs, c.otherOut));
        EXPECT_TRUE(Contains(outputs, c.otherIn));
        EXPECT_FALSE(Contains(inputs, c.ownOut));
        EXPECT_FALSE(Contains(outputs, c.ownIn));
        // Inputs list ports that send, outputs ports that receive.
        EXPECT_FALSE(Contains(inputs, peer->inPort()));
        EXPECT_FALSE(Contains(outputs, peer->outPort()));
        EXPECT_THROW(c.backend->openOutput(c.ownIn, {}), vt::RunTimeError);
        EXPECT_THROW(c.backend->openInput(c.ownOut, {}, {}), vt::RunTimeError);
    }
}

TEST_F(JackBackendTest, DefaultOutputIsTheFirstListedOutputPort) {
    auto outputs = backend->outputNames();
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(backend->defaultOutputName(), outputs.front());
    // The far client is the only MIDI client on this server.
    ASSERT_EQ(outputs.front(), peer->inPort());
    auto out = backend->openOutput("", inbox.errors());
    std::vector<vt::test::SentMessage> sent;
    send(*out, kLocate, sent);
    expectDelivered(sent, *peer);
}

TEST_F(JackBackendTest, MessagesSentArriveAtTheFarClientByteForByteAndInOrder) {
    auto out = backend->openOutput(peer->inPort(), inbox.errors());
    const std::vector<Bytes> sent = {
        kLocate,
        vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x02, 0xF7}),  // PLAY
        vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x01, 0xF7}),  // STOP
        vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x04, 0xF7}),  // FAST FORWARD
        vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x05, 0xF7}),  // REWIND
        vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x06, 0xF7}),  // RECORD STROBE
        vt::test::Bytes({0xF0, 0x7F, 0x7F, 0x06, 0x07, 0xF7}),  // RECORD EXIT, all devices
        vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x48, 0x01, 0x41, 0xF7}),  // STEP back
        LongSysEx(300),
    };
    std::vector<vt::test::SentMessage> numbered;
    for (auto& m : sent) send(*out, m, numbered);
    expectDelivered(numbered, *peer);
    EXPECT_TRUE(inbox.errorReports().empty());
}

TEST_F(JackBackendTest, TimeCodeFullFramesAndMmcFromTheFarClientArriveWholeAndInOrder) {
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    std::vector<Bytes> sent;
    for (int piece = 0; piece < 8; ++piece) sent.push_back(vt::test::Bytes({0xF1, piece << 4 | (piece + 1)}));
    sent.push_back(vt::test::Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7}));  // full frame
    sent.push_back(vt::test::Bytes({0xF0, 0x7F, 0x01, 0x06, 0x44, 0x06, 0x01, 0x21, 0x22, 0x23, 0x04, 0x00, 0xF7}));
    sent.push_back(vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20, 0x20, 0xF7}));  // track status
    sent.push_back(vt::test::Bytes({0xF8}));  // clock: timing messages are not filtered
    sent.push_back(LongSysEx(600));
    // The cycle under way when they are sent, read from JACK's frame timer:
    // the current frame time less one cycle would be too early a bound when
    // the next cycle runs late by more than a cycle, as under load.
    const uint32_t from = peer->cycleStart();
    for (auto& m : sent) ASSERT_TRUE(peer->send(m));
    expectArrived(*peer, 0, sent, [&] { return inbox.messages(); });
    const uint32_t after = peer->frameTime();
    // Each keeps JACK's frame time of its arrival, in arrival order: the
    // start of a cycle from the one under way when they were sent (a
    // client woken late in that cycle may still send and take them in it).
    auto times = inbox.frameTimes();
    for (std::size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(times[i], kNoFrameTime);
        EXPECT_LE(static_cast<uint32_t>(times[i]) - from, after - from);
        if (i > 0) EXPECT_GE(times[i], times[i - 1]);
    }
}

TEST_F(JackBackendTest, TenThousandPacedMessagesFromTheFarClientAllArriveInOrder) {
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    // Each message carries its number; the far client sends at most 64 per
    // JACK cycle, so its buffer never overflows.
    auto numbered = [](int i) { return vt::test::Bytes({0x90 | ((i >> 14) & 0x0F), (i >> 7) & 0x7F, i & 0x7F}); };
    constexpr int kCount = 10000;
    std::vector<Bytes> sent;
    for (int i = 0; i < kCount; ++i) sent.push_back(numbered(i));
    for (auto& m : sent) ASSERT_TRUE(peer->send(m));
    ASSERT_TRUE(peer->waitForSent(kCount, 10s)) << peer->sentCount() << " sent";
    expectArrived(*peer, 0, sent, [&] { return inbox.messages(); });
}

TEST_F(JackBackendTest, AFarClientThatGoesAndComesBackIsFoundAgainByName) {
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    auto out = backend->openOutput(peer->inPort(), inbox.errors());
    const std::string inName = peer->outPort(), outName = peer->inPort();
    auto before = backend->inputNames();
    auto position = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };

    peer.reset();
    out->send(kLocate);  // nobody listens: lost, nothing else happens
    EXPECT_FALSE(Contains(backend->inputNames(), inName));
    try {
        backend->openInput(inName, inbox.receiver(), inbox.errors());
        ADD_FAILURE() << "opening a port that is gone succeeded";
    } catch (const vt::RunTimeError& e) {
        EXPECT_EQ(e.source(), "MIDIInput");
    }
    try {
        backend->openOutput(outName, inbox.errors());
        ADD_FAILURE() << "opening a port that is gone succeeded";
    } catch (const vt::RunTimeError& e) {
        EXPECT_EQ(e.source(), "MIDIOutput");
    }

    // Another client takes the place; the far client comes back after it.
    JackPeer other("VtAnother");
    peer = std::make_unique<JackPeer>();
    auto after = backend->inputNames();
    ASSERT_TRUE(Contains(after, inName));
    EXPECT_NE(position(before, inName), position(after, inName));

    in = backend->openInput(inName, inbox.receiver(), inbox.errors());
    out = backend->openOutput(outName, inbox.errors());
    ASSERT_TRUE(other.send(vt::test::Bytes({0xF1, 0x7F})));  // not ours to hear
    ASSERT_TRUE(other.waitForSent(1, 2s));
    ASSERT_TRUE(peer->send(vt::test::Bytes({0xF1, 0x12})));
    // Only what the chosen client sent: anything else is reported unexplained.
    expectArrived(*peer, 0, {vt::test::Bytes({0xF1, 0x12})}, [&] { return inbox.messages(); });
    std::vector<vt::test::SentMessage> sent;
    send(*out, kLocate, sent);
    expectDelivered(sent, *peer);
    std::this_thread::sleep_for(20ms);  // time for anything wrongly connected to show up
    expectArrived(*peer, 0, {vt::test::Bytes({0xF1, 0x12})}, [&] { return inbox.messages(); });
    EXPECT_TRUE(other.received().empty());
}

TEST_F(JackBackendTest, SwitchingPortsManyTimesWhileTimeCodeFlowsNeitherCrashesNorLosesSentMessages) {
    // The far client streams time code, a quarter frame per millisecond
    // (eight times its real rate), until the switching is over.
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        for (int i = 0; streaming; ++i) {
            peer->send(vt::test::Bytes({0xF1, (i % 8) << 4 | (i & 0x0F)}));
            std::this_thread::sleep_for(1ms);
        }
    });
    struct StopStream {
        std::atomic<bool>& streaming;
        std::thread& stream;
        ~StopStream() {
            streaming = false;
            if (stream.joinable()) stream.join();
        }
    } stopStream{streaming, stream};
    std::vector<vt::test::SentMessage> sent;
    for (int round = 0; round < 100; ++round) {
        auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
        auto out = backend->openOutput(peer->inPort(), inbox.errors());
        send(*out, vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0, 0, round / 30, round % 30, 0, 0xF7}),
             sent);
        if (round % 10 == 0) std::this_thread::sleep_for(6ms);  // now and then a JACK cycle with both open
    }
    streaming = false;
    expectDelivered(sent, *peer);
    EXPECT_GT(inbox.messages().size(), 0u);
    EXPECT_TRUE(inbox.errorReports().empty());
}

TEST_F(JackBackendTest, AMessageSentBeforeTheUserChoosesAnotherDeviceReachesTheDeviceItWasSentTo) {
    // As the window does it: the user chooses the other recorder's input
    // first, then its output, and a message goes to the recorder chosen.
    // Each recorder is connected both ways, its output to our input first:
    // our output's connection to it then closes a loop.
    JackPeer other("VtOther");
    // Recorders whose threads wake after ours.
    peer->setSlowToRead(1ms);
    other.setSlowToRead(1ms);
    auto client = backend->client();
    ASSERT_TRUE(client);
    std::vector<vt::test::SentMessage> toPeer, toOther;
    std::unique_ptr<BackendInput> in;
    std::unique_ptr<BackendOutput> out;
    for (int round = 0; round < 200; ++round) {
        JackPeer& to = round % 2 ? other : *peer;
        in.reset();
        in = backend->openInput(to.outPort(), inbox.receiver(), inbox.errors());
        out.reset();
        out = backend->openOutput(to.inPort(), inbox.errors());
        // Up to three long messages first, each a cycle's buffer of its
        // own: the last message leaves up to three cycles later, while the
        // next choice is being made.
        for (int k = 0; k < round / 2 % 4; ++k) {
            Bytes sysEx = LongSysEx(700);  // each one different
            sysEx[1] = static_cast<char>(round & 0x7F);
            sysEx[2] = static_cast<char>(round >> 7);
            sysEx[3] = static_cast<char>(k);
            send(*out, sysEx, round % 2 ? toOther : toPeer);
        }
        const Bytes m = vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0, round / 1800, round / 30 % 60, round % 30, 0, 0xF7});
        send(*out, m, round % 2 ? toOther : toPeer);
    }
    for (auto [sent, to] : {std::pair{&toPeer, peer.get()}, std::pair{&toOther, &other}}) {
        vt::test::ExpectDelivered(vt::test::AwaitDelivery(*client, *sent, *to, server_), to->clientName());
    }
    const auto counts = client->sendCounts();
    EXPECT_EQ(counts.written, counts.queued);
    EXPECT_TRUE(inbox.errorReports().empty());
}

TEST_F(JackBackendTest, ClosingAPortDropsOnlyTheConnectionItMade) {
    JackPeer patched("VtPatched");
    // Made in a patchbay: the patched client's output to our input.
    ASSERT_TRUE(patched.connect(patched.outPort(), "Velotrak:MIDI in"));
    auto ourIn = [&] { return peer->connections("Velotrak:MIDI in"); };
    auto ourOut = [&] { return peer->connections("Velotrak:MIDI out"); };

    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    auto out = backend->openOutput(peer->inPort(), inbox.errors());
    EXPECT_TRUE(Contains(ourIn(), peer->outPort()));
    EXPECT_TRUE(Contains(ourIn(), patched.outPort()));
    EXPECT_EQ(ourOut(), std::vector<std::string>{peer->inPort()});

    // Both connections to our input deliver to the open input.
    const Bytes fromPeer = vt::test::Bytes({0xF1, 0x01}), fromPatched = vt::test::Bytes({0xF1, 0x02});
    ASSERT_TRUE(peer->send(fromPeer));
    expectArrived(*peer, 0, {fromPeer}, [&] { return inbox.messages(); });
    ASSERT_TRUE(patched.send(fromPatched));
    expectArrived(patched, 0, {fromPatched}, [&] {
        auto got = inbox.messages();
        std::erase(got, fromPeer);
        return got;
    });

    // Choosing the patched client and then another drops nothing of the
    // patchbay's; the connections we made go with their ports.
    in = backend->openInput(patched.outPort(), inbox.receiver(), inbox.errors());
    EXPECT_EQ(ourIn(), std::vector<std::string>{patched.outPort()});
    in.reset();
    out.reset();
    EXPECT_EQ(ourIn(), std::vector<std::string>{patched.outPort()});
    EXPECT_TRUE(ourOut().empty());

    // Our ports stay registered whatever is chosen.
    EXPECT_TRUE(Contains(peer->serverPorts(true), "Velotrak:MIDI in"));
    EXPECT_TRUE(Contains(peer->serverPorts(false), "Velotrak:MIDI out"));
}

TEST_F(JackBackendTest, ControlInTakesTheControllersMessagesAndMidiInKeepsItsOwn) {
    // A sustain pedal on a keyboard of its own, the recorder on MIDI in.
    auto keys = std::make_unique<JackPeer>("VtKeys");
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    Inbox controls;
    auto control = backend->openControlInput(keys->outPort(), controls.receiver(), controls.errors());
    EXPECT_TRUE(control->receivesInRealtime());
    EXPECT_EQ(keys->connections("Velotrak:Control in"), std::vector<std::string>{keys->outPort()});
    EXPECT_EQ(keys->connections("Velotrak:MIDI in"), std::vector<std::string>{peer->outPort()});
    // Our own ports are never offered as sources.
    EXPECT_FALSE(Contains(backend->inputNames(), "Velotrak:Control in"));
    EXPECT_FALSE(Contains(backend->outputNames(), "Velotrak:Control in"));

    const std::vector<Bytes> pedal = {vt::test::Bytes({0xB0, 0x40, 0x7F}), vt::test::Bytes({0xB0, 0x40, 0x00})};
    for (auto& m : pedal) ASSERT_TRUE(keys->send(m));
    expectArrived(*keys, 0, pedal, [&] { return controls.messages(); });
    const Bytes timeCode = vt::test::Bytes({0xF1, 0x23});
    ASSERT_TRUE(peer->send(timeCode));
    expectArrived(*peer, 0, {timeCode}, [&] { return inbox.messages(); });
    // The time code came after the pedal: had either crossed over, it
    // would be there by now.
    EXPECT_EQ(inbox.messages(), std::vector<Bytes>{timeCode});
    EXPECT_EQ(controls.messages(), pedal);

    // The controller's client closing is told once, to the controllers'
    // input only.
    keys.reset();
    ASSERT_TRUE(controls.waitForError(2s));
    std::this_thread::sleep_for(50ms);  // time for a second report to show
    EXPECT_EQ(controls.errorReports(), std::vector<std::string>{"1 MIDI port lost: VtKeys:out has gone"});
    EXPECT_TRUE(inbox.errorReports().empty());
}

TEST_F(JackBackendTest, ControlInWithNoPortNamedTakesWhatAPatchbayConnectsAndClosingDropsOnlyOurs) {
    // The port is there from the start, whatever is opened.
    EXPECT_TRUE(Contains(peer->serverPorts(true), "Velotrak:Control in"));
    auto ourControl = [&] { return peer->connections("Velotrak:Control in"); };
    Inbox controls;
    auto control = backend->openControlInput("", controls.receiver(), controls.errors());
    EXPECT_TRUE(ourControl().empty());
    JackPeer pads("VtPads");
    ASSERT_TRUE(pads.connect(pads.outPort(), "Velotrak:Control in"));  // as jack_connect does
    const std::vector<Bytes> pad = {vt::test::Bytes({0x99, 0x24, 0x64}), vt::test::Bytes({0x99, 0x24, 0x00})};
    for (auto& m : pad) ASSERT_TRUE(pads.send(m));
    expectArrived(pads, 0, pad, [&] { return controls.messages(); });
    control.reset();
    EXPECT_EQ(ourControl(), std::vector<std::string>{pads.outPort()});

    // One source on both inputs: closing the controllers' input drops its
    // own connection, not MIDI in's nor the patchbay's, and MIDI in goes on.
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    control = backend->openControlInput(peer->outPort(), controls.receiver(), controls.errors());
    EXPECT_TRUE(Contains(ourControl(), peer->outPort()));
    mustReturnWithin(5s, "closing the controllers' input", [&] { control.reset(); });
    EXPECT_EQ(ourControl(), std::vector<std::string>{pads.outPort()});
    EXPECT_EQ(peer->connections("Velotrak:MIDI in"), std::vector<std::string>{peer->outPort()});
    const Bytes timeCode = vt::test::Bytes({0xF1, 0x45});
    ASSERT_TRUE(peer->send(timeCode));
    expectArrived(*peer, 0, {timeCode}, [&] { return inbox.messages(); });
    EXPECT_EQ(controls.messages(), pad);

    in.reset();
    backend.reset();  // closes the client
    EXPECT_FALSE(Contains(peer->serverPorts(true), "Velotrak:Control in"));
}

TEST_F(JackBackendTest, TheProgramsBackendOpensTheControllersInputOnJacksControlIn) {
    // The program reaches JACK through the backend of all its systems.
    auto system = SystemBackend::platform("VtSystem");
    auto client = JackClientOf(system);
    ASSERT_TRUE(client);
    ASSERT_EQ(client->controlPortName(), "VtSystem:Control in");
    auto ourControl = [&] { return peer->connections("VtSystem:Control in"); };
    Inbox controls;
    auto named = system->openControlInput(peer->outPort(), controls.receiver(), controls.errors());
    EXPECT_EQ(ourControl(), std::vector<std::string>{peer->outPort()});
    EXPECT_TRUE(peer->connections("VtSystem:MIDI in").empty());
    named.reset();
    EXPECT_TRUE(ourControl().empty());

    auto any = system->openControlInput("", controls.receiver(), controls.errors());
    EXPECT_TRUE(any->receivesInRealtime());
    EXPECT_TRUE(ourControl().empty());
    ASSERT_TRUE(peer->connect(peer->outPort(), "VtSystem:Control in"));
    const Bytes pedal = vt::test::Bytes({0xB0, 0x40, 0x7F});
    ASSERT_TRUE(peer->send(pedal));
    vt::test::ExpectDelivered(
        vt::test::AwaitArrivals(*peer, 0, {pedal}, [&] { return controls.messages(); }, *client, server_),
        "VtSystem's Control in");
}

TEST_F(JackBackendTest, TwoPortsOnOneDeviceShareTheConnectionUntilBothAreClosed) {
    auto first = backend->openOutput(peer->inPort(), inbox.errors());
    auto second = backend->openOutput(peer->inPort(), inbox.errors());
    first.reset();
    std::vector<vt::test::SentMessage> sent;
    send(*second, kLocate, sent);
    expectDelivered(sent, *peer);
    second.reset();
    EXPECT_TRUE(peer->connections("Velotrak:MIDI out").empty());
}

TEST_F(JackBackendTest, AMessageTooLongForAJackCycleFailsAtTheCallAndTheNextOneLeaves) {
    auto out = backend->openOutput(peer->inPort(), inbox.errors());
    try {
        out->send(LongSysEx(32 * 1024));  // fits the send ring, never a JACK cycle
        ADD_FAILURE() << "a message longer than any JACK buffer was taken";
    } catch (const vt::RunTimeError& e) {
        EXPECT_EQ(e.source(), "MIDIOutput");
        EXPECT_EQ(e.number(), 1);
    }
    std::vector<vt::test::SentMessage> sent;
    send(*out, kLocate, sent);
    expectDelivered(sent, *peer);
}

TEST_F(JackBackendTest, ATimedMessageArrivesOnItsFrameWhatFollowsWaitsBehindItAndOneWhosFrameHasPassedLeavesLate) {
    auto out = backend->openOutput(peer->inPort(), inbox.errors());
    auto client = backend->client();
    ASSERT_TRUE(client);
    const uint32_t period = client->cycleFrames();
    ASSERT_GT(period, 37u);
    const Bytes strobe = vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x06, 0xF7});
    const Bytes stop = vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x01, 0xF7});
    const Bytes exit = vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x07, 0xF7});
    // Twenty cycles ahead (about 100 ms): time enough for this thread to
    // queue all three before it is due.
    const uint32_t due = peer->cycleStart() + 20 * period + 37;
    out->sendAt(strobe, due);
    out->send(stop);                                      // waits behind it
    out->sendAt(exit, static_cast<uint32_t>(due - 30 * period));  // passed by the time it may leave
    ASSERT_TRUE(peer->waitForReceived(3, std::chrono::seconds(2)));
    const auto got = peer->arrivals();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, strobe);
    EXPECT_EQ(got[0].cycleStart + got[0].offset, due);
    // Both after it in the same cycle, in the order sent.
    EXPECT_EQ(got[1].message, stop);
    EXPECT_EQ(got[2].message, exit);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(got[i].cycleStart, got[0].cycleStart) << i;
        EXPECT_GE(got[i].offset, got[0].offset) << i;
    }
    EXPECT_EQ(client->lateCount(), 1u);
    vt::midi::CycleCounts counts;
    ASSERT_TRUE(backend->cycleCounts(counts));
    EXPECT_EQ(counts.timedLate, 1u);
    EXPECT_EQ(counts.frames, period);
}

// libjack serves one JACK server per process at a time (a client opened on
// a second server repoints the shared state of every other client), so
// this test has a server of its own and runs with no other client about.
TEST(JackBackendLateClient, EachMessageSentRightAfterASwitchReachesTheChosenRecorderAndNoOther) {
    // Without realtime scheduling a client that overruns its cycles holds
    // JACK's graph changes back for several cycles while ours go on: a
    // message sent at once after a switch must still leave by the new
    // connection only.
    VT_REQUIRE_JACKD();
    JackServer server(JackServer::uniqueName(), false);
    ASSERT_TRUE(server.running()) << server.failure();
    JackBackend local;
    JackPeer one("VtOne"), other("VtOther"), late("VtLate");
    late.setLate(30ms);
    Inbox inbox;
    auto client = local.client();
    ASSERT_TRUE(client);
    std::vector<vt::test::SentMessage> toOne, toOther;
    for (int round = 0; round < 16; ++round) {
        JackPeer& to = round % 2 ? other : one;
        auto out = local.openOutput(to.inPort(), inbox.errors());
        const Bytes m = vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0, 0, 0, round, 0, 0xF7});
        const uint64_t number = client->sendCounts().queued;
        out->send(m);
        (round % 2 ? toOther : toOne).push_back({number, m});
    }
    vt::test::ExpectDelivered(vt::test::AwaitDelivery(*client, toOne, one, &server), one.clientName());
    vt::test::ExpectDelivered(vt::test::AwaitDelivery(*client, toOther, other, &server), other.clientName());
    EXPECT_TRUE(inbox.errorReports().empty());
}

TEST(JackBackendServer, StoppingTheServerWithPortsOpenNeitherCrashesNorHangs) {
    VT_REQUIRE_JACKD();
    auto server = std::make_unique<JackServer>();
    ASSERT_TRUE(server->running()) << server->failure();
    JackBackend local;
    auto far = std::make_unique<JackPeer>("VtFar");
    Inbox inbox, outInbox;
    auto in = local.openInput(far->outPort(), inbox.receiver(), inbox.errors());
    auto out = local.openOutput(far->inPort(), outInbox.errors());
    for (int i = 0; i < 50; ++i) far->send(vt::test::Bytes({0xF1, i & 0x7F}));
    ASSERT_TRUE(inbox.waitForMessages(1, 2s));

    server->stop();
    // Each open port hears of it once, as an error report outside a call.
    ASSERT_TRUE(outInbox.waitForError(3s));
    ASSERT_TRUE(inbox.waitForError(3s));
    std::this_thread::sleep_for(50ms);  // time for a second report to show
    EXPECT_EQ(outInbox.errorReports(), std::vector<std::string>{std::string("1 ") + JackBackend::kServerLost});
    EXPECT_EQ(inbox.errorReports(), std::vector<std::string>{std::string("1 ") + JackBackend::kServerLost});

    // More messages than the send buffer holds: they are dropped, and
    // sending never fails or waits for a server that is gone.
    mustReturnWithin(10s, "sending after the server stopped", [&] {
        for (int i = 0; i < 10000; ++i) EXPECT_NO_THROW(out->send(kLocate));
    });
    // Listing tries to reach a server again, and fails.
    mustReturnWithin(10s, "listing after the server stopped", [&] {
        EXPECT_TRUE(local.inputNames().empty());
        EXPECT_TRUE(local.outputNames().empty());
        EXPECT_EQ(local.clientName(), "");
        EXPECT_THROW(local.openOutput("", {}), vt::RunTimeError);
    });

    // A new server under the same name is reached again, by the same one
    // client with its ports; the ports still open on the old one are
    // harmless, now and when they close.
    JackServer again(server->name());
    ASSERT_TRUE(again.running()) << again.failure();
    JackPeer back("VtFar");
    EXPECT_TRUE(Contains(local.outputNames(), back.inPort()));
    EXPECT_EQ(local.clientName(), "Velotrak");
    auto reopened = local.openOutput(back.inPort(), {});
    mustReturnWithin(10s, "closing ports after the server stopped", [&] {
        out.reset();
        in.reset();
        far.reset();
    });
    auto client = local.client();
    ASSERT_TRUE(client);
    const uint64_t number = client->sendCounts().queued;
    reopened->send(kLocate);
    vt::test::ExpectDelivered(vt::test::AwaitDelivery(*client, {{number, kLocate}}, back, &again), back.clientName());
    EXPECT_EQ(back.connections(back.inPort()), std::vector<std::string>{"Velotrak:MIDI out"});
}

// No JACK server and no ALSA sequencer: nothing is listed, opening fails
// with the component's error, and nothing is printed.
TEST(SystemBackendNoSystem, ListsAreEmptyAndOpeningFailsWithTheComponentsError) {
    ScopedEnv noServer("JACK_DEFAULT_SERVER", JackServer::uniqueName());
    ScopedEnv noAlsa("ALSA_CONFIG_PATH", "/nonexistent/velotrak-test-alsa.conf");

    ::testing::internal::CaptureStderr();
    auto backend = SystemBackend::platform();
    auto inputs = backend->inputNames();
    auto outputs = backend->outputNames();
    auto defaultOutput = backend->defaultOutputName();
    struct Case {
        const char* what;
        std::function<void()> open;
        const char* source;
    } cases[] = {
        {"input by name", [&] { backend->openInput("VtPeer:out", {}, {}); }, "MIDIInput"},
        {"controllers' input by name", [&] { backend->openControlInput("VtPeer:out", {}, {}); }, "MIDIInput"},
        {"output by name", [&] { backend->openOutput("VtPeer:in", {}); }, "MIDIOutput"},
        {"default output", [&] { backend->openOutput("", {}); }, "MIDIOutput"},
    };
    for (auto& c : cases) {
        try {
            c.open();
            ADD_FAILURE() << c.what << " opened";
        } catch (const vt::RunTimeError& e) {
            EXPECT_EQ(e.source(), c.source) << c.what;
            EXPECT_EQ(e.number(), 1) << c.what;
            EXPECT_FALSE(e.description().empty()) << c.what;
        }
    }
    // With no port named, the controllers' input takes what reaches any
    // system's port: here none.
    EXPECT_NO_THROW(backend->openControlInput("", {}, {}));
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(inputs.empty());
    EXPECT_TRUE(outputs.empty());
    EXPECT_EQ(defaultOutput, SystemBackend::kNoDefaultOutput);
    EXPECT_EQ(printed, "");
}
