// The ALSA sequencer backend on a real sequencer (scripts/test-alsa runs
// these in a kernel that has one): one client with three ports that stay,
// the lists, byte-exact traffic both ways, subscriptions made elsewhere, and
// far ports that go and come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/RunTimeError.h"
#include "midi/alsa/AlsaBackend.h"
#include "midi/SystemBackend.h"
#include "support/AlsaPeer.h"
#include "support/BackendInbox.h"
#include "support/TestText.h"

using namespace vt::midi;
using namespace std::chrono_literals;
using vt::test::AlsaPeer;
using vt::test::Contains;
using vt::test::Inbox;
using vt::test::kLocate;
using vt::test::LongSysEx;
using vt::test::ScopedEnv;

namespace {

std::string hex(const Bytes& b) { return vt::test::Hex(b); }

const std::vector<std::string> kOurPorts{"Velotrak:MIDI in", "Velotrak:MIDI out", "Velotrak:Control in"};

class AlsaBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        VT_REQUIRE_ALSA_SEQUENCER();
        backend = std::make_unique<AlsaBackend>();
        peer = std::make_unique<AlsaPeer>();
    }
    void TearDown() override {
        peer.reset();
        backend.reset();
    }
    // Our client's ports as other programs see them.
    std::vector<std::string> ours() const { return peer->portsOf("Velotrak"); }

    std::unique_ptr<AlsaBackend> backend;
    std::unique_ptr<AlsaPeer> peer;
    Inbox inbox;
};

} // namespace

TEST_F(AlsaBackendTest, ListsShowOtherClientsPortsAsClientColonPortButNeverOurOwn) {
    // Our three ports are on the sequencer from the start, and no other.
    ASSERT_GE(backend->clientId(), 128);
    EXPECT_EQ(ours(), kOurPorts);

    // A second client of the same name lists the first one's ports, and
    // each lists the far client's, the loopback last, never its own.
    AlsaBackend second;
    ASSERT_NE(second.clientId(), backend->clientId());
    struct Case {
        const char* what;
        AlsaBackend* backend;
        const char* otherIn;
        const char* otherOut;
    } cases[] = {
        {"first", backend.get(), "Velotrak:MIDI in", "Velotrak:MIDI out"},
        {"second", &second, "Velotrak:MIDI in", "Velotrak:MIDI out"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto inputs = c.backend->inputNames();
        auto outputs = c.backend->outputNames();
        EXPECT_TRUE(Contains(inputs, peer->outPort()));
        EXPECT_TRUE(Contains(outputs, peer->inPort()));
        EXPECT_TRUE(Contains(inputs, c.otherOut));
        EXPECT_TRUE(Contains(outputs, c.otherIn));
        // Ours would show under the same name a second time.
        EXPECT_EQ(std::count(inputs.begin(), inputs.end(), c.otherOut), 1);
        EXPECT_EQ(std::count(outputs.begin(), outputs.end(), c.otherIn), 1);
        for (const auto& name : inputs) EXPECT_EQ(name.find("(" + std::to_string(c.backend->clientId()) + ":"), std::string::npos);
        // Inputs list ports that send, outputs ports that take.
        EXPECT_FALSE(Contains(inputs, peer->inPort()));
        EXPECT_FALSE(Contains(outputs, peer->outPort()));
        // The system client's timer and announcements are no MIDI ports.
        for (const auto& name : inputs) EXPECT_NE(name.rfind("System:", 0), 0u) << name;
        // The kernel's loopback is there (scripts/test-alsa loads it), last.
        const std::string loopback = "Midi Through:Midi Through Port-0";
        if (vt::test::AlsaRequired() || Contains(inputs, loopback)) {
            ASSERT_FALSE(inputs.empty());
            EXPECT_EQ(inputs.back(), loopback);
            EXPECT_EQ(outputs.back(), loopback);
        }
        // So are the virtual raw MIDI devices, both ways.
        for (const auto& device : vt::test::VirtualMidiDevice::All()) {
            EXPECT_TRUE(Contains(inputs, device.portName())) << device.portName();
            EXPECT_TRUE(Contains(outputs, device.portName())) << device.portName();
        }
    }
    EXPECT_THROW(backend->openOutput("Velotrak:MIDI out", {}), vt::RunTimeError);  // not a destination
    EXPECT_THROW(backend->openControlInput("Velotrak:Control in", {}, {}), vt::RunTimeError);  // not a source
    std::vector<std::string> both = kOurPorts;
    both.insert(both.end(), kOurPorts.begin(), kOurPorts.end());
    EXPECT_EQ(ours(), both);
}

TEST_F(AlsaBackendTest, DefaultOutputIsTheFirstListedOutputPortAndInterfacesComeBeforePrograms) {
    VT_REQUIRE_VIRTUAL_MIDI();
    auto outputs = backend->outputNames();
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(backend->defaultOutputName(), outputs.front());
    // Kernel clients (here the virtual raw MIDI devices, elsewhere a USB
    // interface) come before programs.
    auto at = [&](const std::string& name) { return std::find(outputs.begin(), outputs.end(), name) - outputs.begin(); };
    const std::string device = vt::test::VirtualMidiDevice::All().front().portName();
    EXPECT_LT(at(device), at(peer->inPort()));
    auto out = backend->openOutput("", inbox.errors());
    const auto address = peer->find(device);
    ASSERT_TRUE(address);
    EXPECT_EQ(peer->connections(*address, false), std::vector<std::string>{"Velotrak:MIDI out"});
    EXPECT_TRUE(peer->connections(peer->in(), false).empty());
}

TEST_F(AlsaBackendTest, MessagesSentArriveAtTheFarClientByteForByteAndInOrder) {
    auto out = backend->openOutput(peer->inPort(), inbox.errors());
    const std::vector<Bytes> sent = {
        kLocate,
        vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x02, 0xF7}),  // PLAY
        vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x01, 0xF7}),  // STOP
        vt::test::Bytes({0xF0, 0x7F, 0x7F, 0x06, 0x07, 0xF7}),  // RECORD EXIT, all devices
        vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x48, 0x01, 0x41, 0xF7}),  // STEP back
        vt::test::Bytes({0x90, 0x3C, 0x40}),                    // a note, with its status
        vt::test::Bytes({0x90, 0x3E, 0x40}),                    // the same status again: no running status
        vt::test::Bytes({0xF1, 0x25}),
        LongSysEx(300),
        LongSysEx(20000),
        kLocate,
    };
    for (auto& m : sent) out->send(m);
    ASSERT_TRUE(peer->waitForReceived(sent.size(), 10s)) << peer->received().size() << " arrived";
    auto got = peer->received();
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(hex(got[i]), hex(sent[i])) << "message " << i;
    EXPECT_TRUE(inbox.errorReports().empty());
}

TEST_F(AlsaBackendTest, TimeCodeFullFramesAndMmcFromTheFarClientArriveWholeAndInOrder) {
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    std::vector<Bytes> sent;
    for (int piece = 0; piece < 8; ++piece) sent.push_back(vt::test::Bytes({0xF1, piece << 4 | (piece + 1)}));
    sent.push_back(vt::test::Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7}));  // full frame
    sent.push_back(vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20, 0x20, 0xF7}));  // track status
    sent.push_back(vt::test::Bytes({0xF8}));  // clock: timing messages are not filtered
    sent.push_back(vt::test::Bytes({0xB0, 0x07, 0x64}));
    sent.push_back(vt::test::Bytes({0xB0, 0x07, 0x65}));  // each with its status byte
    sent.push_back(LongSysEx(600));
    for (auto& m : sent) ASSERT_TRUE(peer->send(m));
    ASSERT_TRUE(inbox.waitForMessages(sent.size(), 5s)) << inbox.messages().size() << " arrived";
    auto got = inbox.messages();
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(hex(got[i]), hex(sent[i])) << "message " << i;
}

TEST_F(AlsaBackendTest, TenThousandPacedMessagesFromTheFarClientAllArriveInOrder) {
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    // Each message carries its number; the far client sends 8 a
    // millisecond, well within what the sequencer holds for us even when
    // our thread waits for a processor for a while.
    auto numbered = [](int i) { return vt::test::Bytes({0x90 | ((i >> 14) & 0x0F), (i >> 7) & 0x7F, i & 0x7F}); };
    constexpr int kCount = 10000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCount; ++i) {
        if (i % 8 == 0) std::this_thread::sleep_until(start + std::chrono::milliseconds(i / 8));
        ASSERT_TRUE(peer->send(numbered(i))) << "message " << i << " not taken";
    }
    ASSERT_TRUE(inbox.waitForMessages(kCount, 10s)) << inbox.messages().size() << " of " << kCount;
    auto got = inbox.messages();
    EXPECT_EQ(got.size(), static_cast<std::size_t>(kCount));
    int outOfOrder = 0;
    for (int i = 0; i < kCount; ++i)
        if (got[static_cast<std::size_t>(i)] != numbered(i) && outOfOrder++ < 5)
            ADD_FAILURE() << "message " << i << " is" << hex(got[static_cast<std::size_t>(i)]);
    EXPECT_EQ(outOfOrder, 0);
}

TEST_F(AlsaBackendTest, AFarClientThatGoesIsReportedOnceAndWhenItComesBackIsFoundAgainByName) {
    Inbox outErrors;
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    auto out = backend->openOutput(peer->inPort(), outErrors.errors());
    const std::string inName = peer->outPort(), outName = peer->inPort();

    peer.reset();  // the client goes, as a USB interface unplugged
    ASSERT_TRUE(outErrors.waitForError(5s));
    ASSERT_TRUE(inbox.waitForError(5s));
    out->send(kLocate);  // nobody listens: lost, nothing else happens
    std::this_thread::sleep_for(50ms);  // time for a second report to show
    EXPECT_EQ(outErrors.errorReports(), std::vector<std::string>{"1 MIDI port lost: " + outName + " has gone"});
    EXPECT_EQ(inbox.errorReports(), std::vector<std::string>{"1 MIDI port lost: " + inName + " has gone"});
    EXPECT_FALSE(Contains(backend->inputNames(), inName));
    struct Case {
        const char* what;
        std::function<void()> open;
        const char* source;
    } cases[] = {
        {"input", [&] { backend->openInput(inName, inbox.receiver(), {}); }, "MIDIInput"},
        {"output", [&] { backend->openOutput(outName, {}); }, "MIDIOutput"},
    };
    for (auto& c : cases) {
        try {
            c.open();
            ADD_FAILURE() << "opening an " << c.what << " that is gone succeeded";
        } catch (const vt::RunTimeError& e) {
            EXPECT_EQ(e.source(), c.source);
        }
    }

    // Another client takes the place; the far client comes back after it,
    // at another address.
    AlsaPeer other("VtAnother");
    peer = std::make_unique<AlsaPeer>();
    ASSERT_TRUE(Contains(backend->inputNames(), inName));
    in = backend->openInput(inName, inbox.receiver(), inbox.errors());
    out = backend->openOutput(outName, outErrors.errors());
    other.send(vt::test::Bytes({0xF1, 0x7F}));  // nobody subscribed: not ours to hear
    ASSERT_TRUE(peer->send(vt::test::Bytes({0xF1, 0x12})));
    ASSERT_TRUE(inbox.waitForMessages(1, 2s));
    out->send(kLocate);
    ASSERT_TRUE(peer->waitForReceived(1, 2s));
    EXPECT_EQ(hex(peer->received().front()), hex(kLocate));
    std::this_thread::sleep_for(20ms);  // time for anything wrongly routed to show up
    EXPECT_EQ(inbox.messages(), std::vector<Bytes>{vt::test::Bytes({0xF1, 0x12})});
    EXPECT_TRUE(other.received().empty());
    EXPECT_EQ(outErrors.errorReports().size(), 1u);
}

TEST_F(AlsaBackendTest, SwitchingPortsManyTimesWhileTimeCodeFlowsNeitherCrashesNorLosesSentMessages) {
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        for (int i = 0; streaming; ++i) {
            peer->send(vt::test::Bytes({0xF1, (i % 8) << 4 | (i & 0x0F)}));
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<Bytes> sent;
    for (int round = 0; round < 100; ++round) {
        auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
        auto out = backend->openOutput(peer->inPort(), inbox.errors());
        sent.push_back(vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0, 0, round / 30, round % 30, 0, 0xF7}));
        out->send(sent.back());
        if (round % 10 == 0) std::this_thread::sleep_for(3ms);  // now and then time code while both are open
    }
    streaming = false;
    stream.join();
    ASSERT_TRUE(peer->waitForReceived(sent.size(), 10s)) << peer->received().size() << " of " << sent.size();
    auto got = peer->received();
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(hex(got[i]), hex(sent[i])) << "message " << i;
    EXPECT_GT(inbox.messages().size(), 0u);
    EXPECT_TRUE(inbox.errorReports().empty());
    // Every subscription we made went with its port.
    EXPECT_TRUE(peer->connections(peer->out(), true).empty());
    EXPECT_TRUE(peer->connections(peer->in(), false).empty());
}

TEST_F(AlsaBackendTest, ClosingAPortDropsOnlyTheSubscriptionItMade) {
    AlsaPeer patched("VtPatched");
    const auto ourIn = *peer->find("Velotrak:MIDI in");
    const auto ourOut = *peer->find("Velotrak:MIDI out");
    // Made with aconnect or in a patchbay: the patched client to our input.
    ASSERT_TRUE(patched.connect(patched.out(), ourIn));
    // In any order: the sequencer keeps its own.
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    auto writers = [&] { return sorted(peer->connections(ourIn, false)); };
    auto readers = [&] { return sorted(peer->connections(ourOut, true)); };

    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    auto out = backend->openOutput(peer->inPort(), inbox.errors());
    EXPECT_EQ(writers(), sorted({peer->outPort(), patched.outPort()}));
    EXPECT_EQ(readers(), std::vector<std::string>{peer->inPort()});

    // Both subscriptions to our input deliver to the open input, and so
    // does a message sent to it directly.
    ASSERT_TRUE(peer->send(vt::test::Bytes({0xF1, 0x01})));
    ASSERT_TRUE(inbox.waitForMessages(1, 2s));
    ASSERT_TRUE(patched.send(vt::test::Bytes({0xF1, 0x02})));
    ASSERT_TRUE(inbox.waitForMessages(2, 2s));
    ASSERT_TRUE(patched.sendTo(ourIn, vt::test::Bytes({0xF1, 0x03})));
    ASSERT_TRUE(inbox.waitForMessages(3, 2s));

    // Choosing the patched client and then closing drops nothing of the
    // patchbay's; the subscriptions we made go with their ports.
    in = backend->openInput(patched.outPort(), inbox.receiver(), inbox.errors());
    EXPECT_EQ(writers(), std::vector<std::string>{patched.outPort()});
    in.reset();
    out.reset();
    EXPECT_EQ(writers(), std::vector<std::string>{patched.outPort()});
    EXPECT_TRUE(readers().empty());
    // Our ports stay whatever is chosen.
    EXPECT_EQ(ours(), kOurPorts);
}

TEST_F(AlsaBackendTest, ControlInTakesTheControllersMessagesAndMidiInKeepsItsOwn) {
    // A sustain pedal on a keyboard of its own, the recorder on MIDI in.
    auto keys = std::make_unique<AlsaPeer>("VtKeys");
    const auto ourControl = *peer->find("Velotrak:Control in");
    const auto ourIn = *peer->find("Velotrak:MIDI in");
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    Inbox controls;
    auto control = backend->openControlInput(keys->outPort(), controls.receiver(), controls.errors());
    EXPECT_TRUE(control->receivesInRealtime());
    EXPECT_EQ(peer->connections(ourControl, false), std::vector<std::string>{keys->outPort()});
    EXPECT_EQ(peer->connections(ourIn, false), std::vector<std::string>{peer->outPort()});

    const std::vector<Bytes> pedal = {vt::test::Bytes({0xB0, 0x40, 0x7F}), vt::test::Bytes({0xB0, 0x40, 0x00})};
    for (auto& m : pedal) ASSERT_TRUE(keys->send(m));
    ASSERT_TRUE(controls.waitForMessages(pedal.size(), 2s));
    const Bytes timeCode = vt::test::Bytes({0xF1, 0x23});
    ASSERT_TRUE(peer->send(timeCode));
    ASSERT_TRUE(inbox.waitForMessages(1, 2s));
    std::this_thread::sleep_for(20ms);  // time for anything wrongly routed to show up
    EXPECT_EQ(inbox.messages(), std::vector<Bytes>{timeCode});
    EXPECT_EQ(controls.messages(), pedal);

    // The controller's client closing is told once, to the controllers'
    // input only.
    keys.reset();
    ASSERT_TRUE(controls.waitForError(5s));
    std::this_thread::sleep_for(50ms);  // time for a second report to show
    EXPECT_EQ(controls.errorReports(), std::vector<std::string>{"1 MIDI port lost: VtKeys:out has gone"});
    EXPECT_TRUE(inbox.errorReports().empty());
}

TEST_F(AlsaBackendTest, ControlInWithNoPortNamedTakesWhatIsSubscribedAndClosingDropsOnlyOurs) {
    AlsaPeer pads("VtPads");
    const auto ourControl = *peer->find("Velotrak:Control in");
    const auto ourIn = *peer->find("Velotrak:MIDI in");
    auto writers = [&](SeqAddress port) {
        auto names = peer->connections(port, false);
        std::sort(names.begin(), names.end());
        return names;
    };
    Inbox controls;
    auto control = backend->openControlInput("", controls.receiver(), controls.errors());
    EXPECT_TRUE(writers(ourControl).empty());
    ASSERT_TRUE(pads.connect(pads.out(), ourControl));  // as aconnect does
    std::vector<Bytes> pad = {vt::test::Bytes({0x99, 0x24, 0x64}), vt::test::Bytes({0x89, 0x24, 0x40})};
    for (auto& m : pad) ASSERT_TRUE(pads.send(m));
    pad.push_back(vt::test::Bytes({0xC0, 0x05}));  // and one sent to the port directly
    ASSERT_TRUE(pads.sendTo(ourControl, pad.back()));
    ASSERT_TRUE(controls.waitForMessages(pad.size(), 2s));
    EXPECT_EQ(controls.messages(), pad);
    control.reset();
    EXPECT_EQ(writers(ourControl), std::vector<std::string>{pads.outPort()});

    // One source on both inputs: each puts a System Exclusive message that
    // comes in pieces together on its own, and closing the controllers'
    // input drops its own subscription, not MIDI in's nor the patchbay's.
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    control = backend->openControlInput(peer->outPort(), controls.receiver(), controls.errors());
    EXPECT_EQ(writers(ourControl), (std::vector<std::string>{pads.outPort(), peer->outPort()}));  // sorted
    const Bytes sysEx = LongSysEx(600);
    for (std::size_t at = 0; at < sysEx.size(); at += 256) ASSERT_TRUE(peer->sendPiece(sysEx.substr(at, 256)));
    ASSERT_TRUE(inbox.waitForMessages(1, 2s));
    ASSERT_TRUE(controls.waitForMessages(pad.size() + 1, 2s));
    EXPECT_EQ(hex(inbox.messages().front()), hex(sysEx));
    EXPECT_EQ(hex(controls.messages().back()), hex(sysEx));
    control.reset();
    EXPECT_EQ(writers(ourControl), std::vector<std::string>{pads.outPort()});
    EXPECT_EQ(writers(ourIn), std::vector<std::string>{peer->outPort()});
    ASSERT_TRUE(peer->send(vt::test::Bytes({0xF1, 0x45})));
    ASSERT_TRUE(inbox.waitForMessages(2, 2s));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(controls.messages().size(), pad.size() + 1);
}

TEST_F(AlsaBackendTest, TwoPortsOnOneDeviceShareTheSubscriptionUntilBothAreClosed) {
    auto first = backend->openOutput(peer->inPort(), inbox.errors());
    auto second = backend->openOutput(peer->inPort(), inbox.errors());
    first.reset();
    second->send(kLocate);
    ASSERT_TRUE(peer->waitForReceived(1, 2s));
    second.reset();
    EXPECT_TRUE(peer->connections(peer->in(), false).empty());
}

// Where the sequencer cannot be opened, nothing is listed, opening fails
// with the component's error, and nothing is printed.
TEST(AlsaBackendNoSequencer, ListsAreEmptyAndOpeningFailsWithTheComponentsErrorAndNothingIsPrinted) {
    VT_REQUIRE_ALSA_SEQUENCER();
    ScopedEnv noAlsa("ALSA_CONFIG_PATH", "/nonexistent/velotrak-test-alsa.conf");
    ::testing::internal::CaptureStderr();
    AlsaBackend backend;
    const int id = backend.clientId();
    auto inputs = backend.inputNames();
    auto outputs = backend.outputNames();
    auto defaultOutput = backend.defaultOutputName();
    struct Case {
        const char* what;
        std::function<void()> open;
        const char* source;
    } cases[] = {
        {"input by name", [&] { backend.openInput("Midi Through:Midi Through Port-0", {}, {}); }, "MIDIInput"},
        {"output by name", [&] { backend.openOutput("Midi Through:Midi Through Port-0", {}); }, "MIDIOutput"},
        {"default output", [&] { backend.openOutput("", {}); }, "MIDIOutput"},
    };
    for (auto& c : cases) {
        try {
            c.open();
            ADD_FAILURE() << c.what << " opened";
        } catch (const vt::RunTimeError& e) {
            EXPECT_EQ(e.source(), c.source) << c.what;
            EXPECT_EQ(e.number(), 1) << c.what;
        }
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(inputs.empty());
    EXPECT_TRUE(outputs.empty());
    EXPECT_EQ(defaultOutput, AlsaBackend::kNoDefaultOutput);
    EXPECT_EQ(printed, "");
}
