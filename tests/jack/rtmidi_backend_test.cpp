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
#include "midi/RtMidiBackend.h"
#include "support/JackServer.h"
#include "support/TestText.h"

using namespace vt::midi;
using namespace std::chrono_literals;
using vt::test::JackPeer;
using vt::test::JackServer;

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

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Collects what a backend hands over on its own threads. Messages come on
// JACK's realtime thread, which must never wait for this test's thread (a
// late JACK cycle loses MIDI), so they go into slots made beforehand, with
// no lock; one receiving thread at a time.
class Inbox {
public:
    static constexpr std::size_t kSlots = 16384;

    Inbox() : slots_(kSlots) {}

    ReceiveFn receiver() {
        return [this](const Bytes& m) {
            std::size_t n = count_.load(std::memory_order_relaxed);
            if (n == kSlots) return;
            slots_[n] = m;
            count_.store(n + 1, std::memory_order_release);
        };
    }
    BackendErrorFn errors() {
        return [this](int code, const std::string& text) {
            std::lock_guard lock(mutex_);
            errors_.push_back(std::to_string(code) + " " + text);
        };
    }
    bool waitForMessages(std::size_t n, std::chrono::milliseconds timeout) {
        return waitUntil(timeout, [&] { return count_.load(std::memory_order_acquire) >= n; });
    }
    bool waitForError(std::chrono::milliseconds timeout) {
        return waitUntil(timeout, [&] { return !errorReports().empty(); });
    }
    std::vector<Bytes> messages() const {
        std::size_t n = count_.load(std::memory_order_acquire);
        return {slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    std::vector<std::string> errorReports() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    template <class Done>
    static bool waitUntil(std::chrono::milliseconds timeout, Done done) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    std::vector<Bytes> slots_;
    std::atomic<std::size_t> count_{0};
    std::mutex mutex_;
    std::vector<std::string> errors_;
};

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

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// MMC LOCATE to 01:02:03.04 for device 0.
const Bytes kLocate = vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0xF7});

// One JACK server for the fixture's tests; each test has its own backend
// and its own far client "VtPeer".
class RtMidiBackendJack : public ::testing::Test {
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
        backend = std::make_unique<RtMidiBackend>();
        peer = std::make_unique<JackPeer>();
    }

    void TearDown() override {
        peer.reset();
        backend.reset();
        env_.reset();
    }

    static JackServer* server_;
    std::optional<ScopedEnv> env_;
    std::unique_ptr<RtMidiBackend> backend;
    std::unique_ptr<JackPeer> peer;
    Inbox inbox;
};

JackServer* RtMidiBackendJack::server_ = nullptr;

} // namespace

TEST_F(RtMidiBackendJack, ListsShowTheFarClientsPortsButNeverOurOwn) {
    EXPECT_TRUE(contains(backend->inputNames(), peer->outPort()));
    EXPECT_TRUE(contains(backend->outputNames(), peer->inPort()));

    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    auto out = backend->openOutput(peer->inPort(), inbox.errors());

    // Our ports are on the server, and a client of another name lists them...
    auto ours = [](const std::vector<std::string>& names, const std::string& port) {
        std::vector<std::string> found;
        for (auto& n : names)
            if (n.rfind("Velotrak", 0) == 0 && n.size() > port.size() &&
                n.compare(n.size() - port.size(), port.size(), port) == 0)
                found.push_back(n);
        return found;
    };
    RtMidiBackend other("VtOther");
    auto ourOut = ours(other.inputNames(), ":Velotrak Out");
    auto ourIn = ours(other.outputNames(), ":Velotrak In");
    ASSERT_EQ(ourOut.size(), 1u);
    ASSERT_EQ(ourIn.size(), 1u);

    // ...but our own lists leave them out, and they cannot be opened.
    auto inputs = backend->inputNames();
    auto outputs = backend->outputNames();
    EXPECT_TRUE(contains(inputs, peer->outPort()));
    EXPECT_TRUE(contains(outputs, peer->inPort()));
    EXPECT_FALSE(contains(inputs, ourOut.front()));
    EXPECT_FALSE(contains(outputs, ourIn.front()));
    for (auto& name : inputs) EXPECT_TRUE(ours({name}, "").empty()) << name;
    for (auto& name : outputs) EXPECT_TRUE(ours({name}, "").empty()) << name;
    EXPECT_THROW(backend->openOutput(ourIn.front(), {}), vt::RunTimeError);
    EXPECT_THROW(backend->openInput(ourOut.front(), {}, {}), vt::RunTimeError);
}

TEST_F(RtMidiBackendJack, DefaultOutputIsTheFirstListedOutputPort) {
    auto outputs = backend->outputNames();
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(backend->defaultOutputName(), outputs.front());
    // The far client is the only MIDI client on this server.
    ASSERT_EQ(outputs.front(), peer->inPort());
    auto out = backend->openOutput("", inbox.errors());
    out->send(kLocate);
    ASSERT_TRUE(peer->waitForReceived(1, 2s));
    EXPECT_EQ(hex(peer->received().front()), hex(kLocate));
}

TEST_F(RtMidiBackendJack, MessagesSentArriveAtTheFarClientByteForByteAndInOrder) {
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
    };
    for (auto& m : sent) out->send(m);
    ASSERT_TRUE(peer->waitForReceived(sent.size(), 10s)) << peer->received().size() << " arrived";
    auto got = peer->received();
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(hex(got[i]), hex(sent[i])) << "message " << i;
    EXPECT_TRUE(inbox.errorReports().empty());
}

TEST_F(RtMidiBackendJack, TimeCodeFullFramesAndMmcFromTheFarClientArriveWholeAndInOrder) {
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    std::vector<Bytes> sent;
    for (int piece = 0; piece < 8; ++piece) sent.push_back(vt::test::Bytes({0xF1, piece << 4 | (piece + 1)}));
    sent.push_back(vt::test::Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7}));  // full frame
    sent.push_back(vt::test::Bytes({0xF0, 0x7F, 0x01, 0x06, 0x44, 0x06, 0x01, 0x21, 0x22, 0x23, 0x04, 0x00, 0xF7}));
    sent.push_back(vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20, 0x20, 0xF7}));  // track status
    sent.push_back(vt::test::Bytes({0xF8}));  // clock: timing messages are not filtered
    for (auto& m : sent) ASSERT_TRUE(peer->send(m));
    ASSERT_TRUE(inbox.waitForMessages(sent.size(), 2s)) << inbox.messages().size() << " arrived";
    auto got = inbox.messages();
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(hex(got[i]), hex(sent[i])) << "message " << i;
}

TEST_F(RtMidiBackendJack, TenThousandPacedMessagesFromTheFarClientAllArriveInOrder) {
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    // Each message carries its number; the far client sends at most 64 per
    // JACK cycle, so its buffer never overflows.
    auto numbered = [](int i) { return vt::test::Bytes({0x90 | ((i >> 14) & 0x0F), (i >> 7) & 0x7F, i & 0x7F}); };
    constexpr int kCount = 10000;
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(peer->send(numbered(i)));
    ASSERT_TRUE(peer->waitForSent(kCount, 10s)) << peer->sentCount() << " sent";
    ASSERT_TRUE(inbox.waitForMessages(kCount, 5s))
        << inbox.messages().size() << " of " << peer->sentCount() << "; late JACK cycles: " << peer->xrunCount();
    auto got = inbox.messages();
    EXPECT_EQ(got.size(), static_cast<std::size_t>(kCount));
    int outOfOrder = 0;
    for (int i = 0; i < kCount; ++i)
        if (got[static_cast<std::size_t>(i)] != numbered(i) && outOfOrder++ < 5)
            ADD_FAILURE() << "message " << i << " is" << hex(got[static_cast<std::size_t>(i)]);
    EXPECT_EQ(outOfOrder, 0) << "late JACK cycles meanwhile: " << peer->xrunCount();
}

TEST_F(RtMidiBackendJack, AFarClientThatGoesAndComesBackIsFoundAgainByName) {
    auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
    auto out = backend->openOutput(peer->inPort(), inbox.errors());
    const std::string inName = peer->outPort(), outName = peer->inPort();
    auto before = backend->inputNames();
    auto position = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };

    peer.reset();
    out->send(kLocate);  // nobody listens: lost, nothing else happens
    EXPECT_FALSE(contains(backend->inputNames(), inName));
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
    ASSERT_TRUE(contains(after, inName));
    EXPECT_NE(position(before, inName), position(after, inName));

    in = backend->openInput(inName, inbox.receiver(), inbox.errors());
    out = backend->openOutput(outName, inbox.errors());
    ASSERT_TRUE(other.send(vt::test::Bytes({0xF1, 0x7F})));  // not ours to hear
    ASSERT_TRUE(other.waitForSent(1, 2s));
    ASSERT_TRUE(peer->send(vt::test::Bytes({0xF1, 0x12})));
    ASSERT_TRUE(inbox.waitForMessages(1, 2s));
    out->send(kLocate);
    ASSERT_TRUE(peer->waitForReceived(1, 2s));
    EXPECT_EQ(hex(peer->received().front()), hex(kLocate));
    std::this_thread::sleep_for(20ms);  // time for anything wrongly connected to show up
    auto got = inbox.messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(hex(got.front()), hex(vt::test::Bytes({0xF1, 0x12})));
    EXPECT_TRUE(other.received().empty());
}

TEST_F(RtMidiBackendJack, SwitchingPortsManyTimesWhileTimeCodeFlowsNeitherCrashesNorLosesSentMessages) {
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
    std::vector<Bytes> sent;
    for (int round = 0; round < 100; ++round) {
        auto in = backend->openInput(peer->outPort(), inbox.receiver(), inbox.errors());
        auto out = backend->openOutput(peer->inPort(), inbox.errors());
        sent.push_back(vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0, 0, round / 30, round % 30, 0, 0xF7}));
        out->send(sent.back());
        if (round % 10 == 0) std::this_thread::sleep_for(6ms);  // now and then a JACK cycle with both open
    }
    streaming = false;
    ASSERT_TRUE(peer->waitForReceived(sent.size(), 10s)) << peer->received().size() << " of " << sent.size();
    auto got = peer->received();
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(hex(got[i]), hex(sent[i])) << "message " << i;
    EXPECT_GT(inbox.messages().size(), 0u);
    EXPECT_TRUE(inbox.errorReports().empty());
}

// libjack serves one JACK server per process at a time (a client opened on
// a second server repoints the shared state of every other client), so
// this test has a server of its own and runs with no other client about.
TEST(RtMidiBackendJackServer, StoppingTheServerWithPortsOpenNeitherCrashesNorHangs) {
    VT_REQUIRE_JACKD();
    auto server = std::make_unique<JackServer>();
    ASSERT_TRUE(server->running()) << server->failure();
    RtMidiBackend local;
    auto far = std::make_unique<JackPeer>("VtFar");
    Inbox inbox, outInbox;
    auto in = local.openInput(far->outPort(), inbox.receiver(), inbox.errors());
    auto out = local.openOutput(far->inPort(), outInbox.errors());
    local.openOutput(far->inPort(), {});  // opened and closed again: an idle client stays
    for (int i = 0; i < 50; ++i) far->send(vt::test::Bytes({0xF1, i & 0x7F}));
    ASSERT_TRUE(inbox.waitForMessages(1, 2s));

    server->stop();
    // Each open port hears of it once, as an error report outside a call.
    ASSERT_TRUE(outInbox.waitForError(3s));
    ASSERT_TRUE(inbox.waitForError(3s));
    EXPECT_EQ(outInbox.errorReports().size(), 1u);
    EXPECT_NE(outInbox.errorReports().front().find("JACK server"), std::string::npos)
        << outInbox.errorReports().front();

    // More messages than RtMidi's JACK buffer holds: they are lost, and
    // sending never waits for a server that is gone.
    mustReturnWithin(10s, "sending after the server stopped", [&] {
        for (int i = 0; i < 5000; ++i) out->send(kLocate);
    });
    // Listing tries to reach a server again, and fails; closing the ports
    // afterwards is what crashes when it reaches into the server's memory.
    mustReturnWithin(10s, "listing after the server stopped", [&] {
        EXPECT_TRUE(local.inputNames().empty());
        EXPECT_TRUE(local.outputNames().empty());
        EXPECT_THROW(local.openOutput("", {}), vt::RunTimeError);
    });
    mustReturnWithin(10s, "closing ports after the server stopped", [&] {
        out.reset();
        in.reset();
        far.reset();
    });

    // A new server under the same name is reached again.
    JackServer again(server->name());
    ASSERT_TRUE(again.running()) << again.failure();
    JackPeer back("VtFar");
    EXPECT_TRUE(contains(local.outputNames(), back.inPort()));
    auto reopened = local.openOutput(back.inPort(), {});
    reopened->send(kLocate);
    EXPECT_TRUE(back.waitForReceived(1, 2s));
}

// No JACK server and no ALSA sequencer: nothing is listed, opening fails
// with the component's error, and nothing is printed.
TEST(RtMidiBackendNoSystem, ListsAreEmptyAndOpeningFailsWithTheComponentsError) {
    ScopedEnv noServer("JACK_DEFAULT_SERVER", JackServer::uniqueName());
    ScopedEnv noAlsa("ALSA_CONFIG_PATH", "/nonexistent/velotrak-test-alsa.conf");

    {
        RtMidiBackend jackOnly(RtMidiBackend::kDefaultClientName, {MidiSystem::Jack});
        ::testing::internal::CaptureStderr();
        auto inputs = jackOnly.inputNames();
        auto outputs = jackOnly.outputNames();
        EXPECT_THROW(jackOnly.openOutput("", {}), vt::RunTimeError);
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(inputs.empty());
        EXPECT_TRUE(outputs.empty());
        EXPECT_EQ(printed, "");
    }

    RtMidiBackend backend;
    EXPECT_TRUE(backend.inputNames().empty());
    EXPECT_TRUE(backend.outputNames().empty());
    EXPECT_EQ(backend.defaultOutputName(), RtMidiBackend::kNoDefaultOutput);
    struct Case {
        const char* what;
        std::function<void()> open;
        const char* source;
    } cases[] = {
        {"input by name", [&] { backend.openInput("VtPeer:out", {}, {}); }, "MIDIInput"},
        {"output by name", [&] { backend.openOutput("VtPeer:in", {}); }, "MIDIOutput"},
        {"default output", [&] { backend.openOutput("", {}); }, "MIDIOutput"},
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
}
