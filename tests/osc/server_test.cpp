// The receiving side of the remote control over a fake socket: who is let
// in, what is dropped, and how the window is woken.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>

#include "osc/FakeSocket.h"
#include "osc/OscServer.h"
#include "support/OscClient.h"

using vt::osc::AllowList;
using vt::osc::Cmd;
using vt::osc::Endpoint;
using vt::osc::FakeSocketFactory;
using vt::osc::Inbound;
using vt::osc::IpAddress;
using vt::osc::OscServer;
using vt::test::Local;
using vt::test::OscMessage;

namespace {

// Each test gets a fresh fake socket factory and server, and wakes counts calls of the callback
// the server is given to wake the window.
class OscServerTest : public ::testing::Test {
protected:
    // The default empty allow list means only this machine, as the first test shows. A failed
    // ASSERT here returns from this helper only, not from the test. Calling start again opens a
    // new socket, and later calls to sockets.last() use that newest one.
    void start(const char* allow = "") {
        vt::osc::SocketError error;
        ASSERT_TRUE(server.start(9000, AllowList::Parse(allow), error)) << error.text;
    }
    // Waiting until the server has taken the packet settles the counters and the queue before the
    // test reads them; without the wait, the assertions would race the receiving side.
    void send(const std::vector<uint8_t>& bytes, const Endpoint& from) {
        sockets.last()->inject(bytes, from);
        sockets.last()->waitUntilTaken();
    }
    // take appends to out and keeps returning true while items remain. Once a call empties the
    // queue it returns false, so this loop collects everything.
    std::vector<Inbound> takeAll() {
        std::vector<Inbound> out;
        while (server.take(out, 1000)) {
        }
        return out;
    }

    FakeSocketFactory sockets;
    // Atomic because the wake callback can run on the receiving side while the test reads the
    // count.
    std::atomic<int> wakes{0};
    // Declared after sockets and wakes, so both are built before the server's constructor gets the
    // factory and the lambda.
    OscServer server{sockets.factory(), [this] { ++wakes; }};
    // A LAN address outside the default allow list; it shares port 40000 with Local(40000), so
    // only the address tells the two apart.
    const Endpoint stranger{IpAddress::V4(192, 168, 1, 5), 40000};
};

TEST_F(OscServerTest, ListensOnThisMachineOnlyUnlessOthersAreNamed) {
    start();
    start("192.168.1.0/24");
    // Unparsable allow text binds only to this machine; it does not open the port to every
    // interface.
    start("no such host");
    const auto opened = sockets.opened();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_FALSE(opened[0].everywhere);
    EXPECT_TRUE(opened[1].everywhere);
    EXPECT_FALSE(opened[2].everywhere);
    EXPECT_EQ(opened[0].port, 9000);
}

TEST_F(OscServerTest, APacketFromAnAddressNotAllowedIsDroppedUnread) {
    // A refused packet still counts in received, and lastRefused keeps the sender's address.
    start();
    // Garbage too: it is not read, so it is not counted as malformed.
    send(OscMessage("/velotrak/play"), stranger);
    send({'j', 'u', 'n', 'k'}, stranger);
    EXPECT_TRUE(takeAll().empty());
    EXPECT_EQ(wakes, 0);
    const auto c = server.counters();
    EXPECT_EQ(c.received, 2u);
    EXPECT_EQ(c.refused, 2u);
    EXPECT_EQ(c.malformed, 0u);
    EXPECT_EQ(c.lastRefused, stranger.address);

    send(OscMessage("/velotrak/play"), Local(40000));
    const auto got = takeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command.cmd, Cmd::Play);
    EXPECT_EQ(got[0].from, Local(40000));
}

// Each case pairs an allow list, a sender, and the socket family the packet arrives on with
// whether the packet gets through.
TEST_F(OscServerTest, ThisMachineIs127Over4AndLoopbackOver6AndNoIpv4AddressComesOverIpv6) {
    const auto v6 = [](const char* text) {
        in6_addr a{};
        EXPECT_EQ(inet_pton(AF_INET6, text, &a), 1) << text;
        return IpAddress::V6(a.s6_addr);  // as an IPv6 socket gives it
    };
    using vt::osc::Family;
    struct Case {
        const char* allow;
        IpAddress sender;
        Family on;
        bool allowed;
    };
    const Case cases[] = {
        {"", IpAddress::V4(127, 0, 0, 1), Family::V4, true},
        {"", IpAddress::V4(127, 9, 9, 9), Family::V4, true},
        {"", v6("::1"), Family::V6, true},
        // What an IPv6 sender can write into its packet.
        {"", v6("::ffff:127.0.0.1"), Family::V6, false},
        {"", v6("::127.0.0.1"), Family::V6, false},
        {"", v6("::"), Family::V6, false},
        {"192.168.1.0/24", v6("::ffff:192.168.1.5"), Family::V6, false},
        {"::/0", v6("::ffff:127.0.0.1"), Family::V6, false},
        {"::/0", v6("::127.0.0.1"), Family::V6, false},
        {"::/0", v6("2001:db8::1"), Family::V6, true},
        // An address of the other family than its socket: a dual-stack
        // socket's doing, never one of ours.
        {"", IpAddress::V4(127, 0, 0, 1), Family::V6, false},
        {"", v6("::1"), Family::V4, false},
        {"192.168.1.0/24", IpAddress::V4(192, 168, 1, 5), Family::V6, false},
        {"192.168.1.0/24", IpAddress::V4(192, 168, 1, 5), Family::V4, true},
    };
    for (const Case& c : cases) {
        const std::string what = std::string("[") + c.allow + "] " + c.sender.text() +
                                 (c.on == Family::V6 ? " on IPv6" : " on IPv4");
        // Restarting resets the counters, which is why refused is expected to be 0 or 1 in every
        // case.
        start(c.allow);
        // This overload of inject also sets which family of socket the packet arrives on.
        sockets.last()->inject(OscMessage("/velotrak/play"), Endpoint{c.sender, 40000}, c.on);
        sockets.last()->waitUntilTaken();
        EXPECT_EQ(takeAll().size(), c.allowed ? 1u : 0u) << what;
        EXPECT_EQ(server.counters().refused, c.allowed ? 0u : 1u) << what;
        // Feedback never goes to an address that stands for an IPv4 one.
        if (c.sender.embedsV4()) EXPECT_FALSE(server.send(Endpoint{c.sender, 9001}, {1, 2, 3, 4})) << what;
    }
}

TEST_F(OscServerTest, NamedRangesAreLetIn) {
    start("192.168.1.0/24");
    send(OscMessage("/velotrak/stop"), stranger);
    send(OscMessage("/velotrak/stop"), Endpoint{IpAddress::V4(192, 168, 2, 5), 40000});
    EXPECT_EQ(takeAll().size(), 1u);
    EXPECT_EQ(server.counters().refused, 1u);
}

TEST_F(OscServerTest, OversizedAndMalformedPacketsAreCountedAndDropped) {
    start();
    std::vector<uint8_t> huge = OscMessage("/velotrak/play");
    // A valid message padded to 4 bytes past kMaxPacket, so only its size rejects it.
    huge.resize(OscServer::kMaxPacket + 4, 0);
    send(huge, Local());
    send({'n', 'o', 'p', 'e'}, Local());
    // An address outside the /velotrak tree counts as foreign and is not queued.
    send(OscMessage("/ping"), Local());
    // A known address with the wrong argument type is counted as ignored but is still queued as
    // Cmd::Ignored.
    send(OscMessage("/velotrak/locate", "s", {std::string("x")}), Local());
    const auto got = takeAll();
    ASSERT_EQ(got.size(), 1u);  // the ignored one, for the trace
    EXPECT_EQ(got[0].command.cmd, Cmd::Ignored);
    const auto c = server.counters();
    EXPECT_EQ(c.oversized, 1u);
    EXPECT_EQ(c.malformed, 1u);
    EXPECT_EQ(c.foreign, 1u);
    EXPECT_EQ(c.ignored, 1u);
    EXPECT_EQ(c.received, 4u);
}

TEST_F(OscServerTest, AFloodFillsABoundedQueueAndWakesTheWindowOnce) {
    start();
    constexpr int kFlood = 1000;
    // Values cycle from 1 to 24 (1 + i % 24), so the order of the kept messages can be checked.
    // All 1000 arrive before a single wait.
    for (int i = 0; i < kFlood; ++i) sockets.last()->inject(OscMessage("/velotrak/track", "i", {1 + i % 24}), Local());
    sockets.last()->waitUntilTaken();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(server.counters().dropped, kFlood - OscServer::kQueueLimit);

    // Taken in batches, oldest first; the window is woken again only for
    // what arrives after it emptied the queue.
    std::vector<Inbound> batch;
    EXPECT_TRUE(server.take(batch, 100));
    EXPECT_EQ(batch.front().command.value, 1);
    // The first 100 kept are i = 0..99, so the batch ends at 1 + 99 % 24 = 4. The oldest survive,
    // and the overflow was dropped from the newest arrivals.
    EXPECT_EQ(batch.back().command.value, 1 + 99 % 24);
    EXPECT_FALSE(server.take(batch, 1000));
    EXPECT_EQ(batch.size(), OscServer::kQueueLimit);
    send(OscMessage("/velotrak/stop"), Local());
    // The queue was emptied, so this arrival wakes the window a second time.
    EXPECT_EQ(wakes, 2);
}

TEST_F(OscServerTest, FeedbackGoesOnlyToAllowedAddresses) {
    start("10.0.0.0/8");
    EXPECT_TRUE(server.send(Local(9001), {1, 2, 3, 4}));
    EXPECT_TRUE(server.send(Endpoint{IpAddress::V4(10, 1, 2, 3), 9001}, {1, 2, 3, 4}));
    EXPECT_FALSE(server.send(stranger, {1, 2, 3, 4}));
    const auto sent = sockets.last()->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].to, (Endpoint{IpAddress::V4(10, 1, 2, 3), 9001}));
}

TEST_F(OscServerTest, StoppingClosesThePortAndDropsWhatWaits) {
    start();
    send(OscMessage("/velotrak/play"), Local());
    vt::osc::FakeSocket* socket = sockets.last();
    // Stopping shuts the socket and discards the packet still queued, and send fails afterwards.
    server.stop();
    EXPECT_TRUE(socket->isShutDown());
    EXPECT_FALSE(server.running());
    std::vector<Inbound> out;
    EXPECT_FALSE(server.take(out, 10));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(server.send(Local(9001), {1, 2, 3, 4}));
}

TEST_F(OscServerTest, APortThatCannotBeOpenedIsReported) {
    // The factory's next open fails, and both the error number and its text come back through
    // SocketError.
    sockets.failWith(98, "Address already in use");
    vt::osc::SocketError error;
    EXPECT_FALSE(server.start(9000, AllowList{}, error));
    EXPECT_EQ(error.number, 98);
    EXPECT_EQ(error.text, "Address already in use");
    EXPECT_FALSE(server.running());
}

} // namespace
