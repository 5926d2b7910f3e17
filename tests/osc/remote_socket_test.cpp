// The remote control on real UDP sockets on the loopback interface, with
// the liblo tools as the client: oscsend sends, oscdump listens for the
// feedback.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/ui/Controls.h"
#include "support/JackServer.h"
#include "support/OscClient.h"
#include "support/TestText.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

// The one's-complement sum of the Internet checksum over `bytes`.
uint32_t Sum16(const std::vector<uint8_t>& bytes, uint32_t sum = 0) {
    // Takes the bytes as big-endian 16-bit words. An odd last byte is padded with a zero low byte,
    // so {0x12, 0x34, 0x56} adds 0x1234 + 0x5600 = 0x6834. Carries stay in the upper bits for the
    // caller to fold. `sum` lets one call continue another's total, which is how the pseudo-header
    // and the datagram are summed below.
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        sum += static_cast<uint32_t>(bytes[i]) << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    return sum;
}

// Sends `payload` in an IPv6 UDP datagram to [::1]:`port` whose header,
// written by hand, names `source` as its sender: what anyone who reaches
// the machine over IPv6 can send. An error number when it could not go.
int SendForged(const char* source, uint16_t port, const std::vector<uint8_t>& payload) {
    in6_addr from{}, to = in6addr_loopback;
    if (::inet_pton(AF_INET6, source, &from) != 1) return EINVAL;
    // The UDP length is the 8-byte UDP header plus the payload. The same value fills the UDP
    // length, the pseudo-header and the IPv6 payload length.
    const auto udpLength = static_cast<uint16_t>(8 + payload.size());
    // The UDP header holds a fixed source port, then the destination port and the length in
    // network byte order. Its checksum starts as zero and is filled in once the sum is known.
    std::vector<uint8_t> udp = {0x9C, 0x40, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port),
                                static_cast<uint8_t>(udpLength >> 8), static_cast<uint8_t>(udpLength), 0, 0};
    udp.insert(udp.end(), payload.begin(), payload.end());
    // The checksum over the pseudo-header (addresses, length, next header) and the datagram.
    std::vector<uint8_t> pseudo(from.s6_addr, from.s6_addr + 16);
    pseudo.insert(pseudo.end(), to.s6_addr, to.s6_addr + 16);
    // The length goes in as 32 bits with its top two bytes zero, followed by three zero bytes and
    // the next-header value.
    pseudo.insert(pseudo.end(), {0, 0, static_cast<uint8_t>(udpLength >> 8), static_cast<uint8_t>(udpLength), 0, 0, 0,
                                 IPPROTO_UDP});
    uint32_t sum = Sum16(udp, Sum16(pseudo));
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    uint16_t check = static_cast<uint16_t>(~sum);
    // A zero UDP checksum on the wire means "no checksum", so a computed zero is sent as 0xFFFF,
    // its equal one's-complement form.
    if (check == 0) check = 0xFFFF;
    udp[6] = static_cast<uint8_t>(check >> 8);
    udp[7] = static_cast<uint8_t>(check);
    // Version 6, payload length, next header UDP, hop limit 64, the addresses.
    std::vector<uint8_t> packet = {0x60, 0, 0, 0, static_cast<uint8_t>(udpLength >> 8), static_cast<uint8_t>(udpLength),
                                   IPPROTO_UDP, 64};
    packet.insert(packet.end(), from.s6_addr, from.s6_addr + 16);
    packet.insert(packet.end(), to.s6_addr, to.s6_addr + 16);
    packet.insert(packet.end(), udp.begin(), udp.end());
    const int fd = ::socket(AF_INET6, SOCK_RAW, IPPROTO_RAW);  // the header is ours
    // A raw socket needs privileges. The errno is returned so the caller can tell a refusal (EPERM
    // or EACCES) from any other failure.
    if (fd < 0) return errno;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = to;
    const ssize_t sent = ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // A short write counts as a failure and is reported with errno.
    const int error = sent == static_cast<ssize_t>(packet.size()) ? 0 : errno;
    ::close(fd);
    return error;
}

// A UDP socket of our own on 127.0.0.1, where nothing should arrive.
struct Listener {
    // Binding port 0 lets the kernel choose a free port, which getsockname reads back. If either
    // call fails, port stays 0, and the test asserts against that.
    Listener() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), length) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    // Reads and discards each queued datagram without blocking and returns how many there were. It
    // stops at the first failing recv, which is the empty queue. A second call counts only what
    // arrived after the first.
    std::size_t pending() const {
        std::size_t n = 0;
        uint8_t buffer[2048];
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++n;
        return n;
    }
    int fd = -1;
    uint16_t port = 0;
};

class RemoteSocketTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        VT_REQUIRE_OSC_TOOLS();
    }
    // Opens the window and starts the remote control on a free UDP port, with `allow` as the extra
    // allowed ranges; without it only this machine is answered. Clearing the MMC log means each
    // test sees only what its own commands produce.
    ui::MainFrm& start(std::optional<std::string> allow = {}) {
        auto& f = loadWindow();
        port = FreeUdpPort();
        f.remote.Configure(std::to_string(port), allow);
        EXPECT_TRUE(f.remote.running()) << f.remote.StatusText();
        backend->clearSent();
        return f;
    }
    QStringList to() const { return {"127.0.0.1", QString::number(port)}; }
    // A failed assertion leaves only this helper, so the test goes on. The streamed text names the
    // message that could not be sent.
    void oscsend(const QStringList& message) { ASSERT_TRUE(OscSend(to() + message)) << message.join(' ').toStdString(); }
    // Runs the window until `done` holds or the time is up.
    static bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        // Polls in slices of at most 5 ms of event processing. done() is evaluated once more at
        // the end, so a condition met on the last pass still counts.
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    // Until the server has taken `n` datagrams and the window has run what
    // they asked for: the server queues a datagram's commands as it counts
    // it, and the window runs what it takes from the queue at once.
    bool waitForReceived(uint64_t n) {
        // received is a running total, so callers pass the cumulative number of datagrams sent so
        // far, not the number of new ones.
        return waitFor([&] { return frm->remote.counters().received >= n && frm->remote.waitingCommands() == 0; });
    }
    // Drains the backend's sent MMC as hex text, so consecutive calls each return only what was
    // sent in between.
    std::vector<std::string> mmc() {
        std::vector<std::string> out;
        for (const auto& m : backend->allSent()) out.push_back(Hex(m));
        backend->clearSent();
        return out;
    }
    // One raw datagram from a socket of our own.
    void raw(const std::vector<uint8_t>& bytes, bool v6 = false) {
        const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_storage s{};
        socklen_t length = 0;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&s);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            a->sin6_addr = in6addr_loopback;
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&s);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        }
        // EXPECT rather than ASSERT, so the socket is still closed after a short send. An empty
        // vector goes out as a zero-length datagram.
        EXPECT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&s), length),
                  static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    // The server's port, set by start() or by a test directly before Configure. to() and raw()
    // both send to it.
    uint16_t port = 0;
};

TEST_F(RemoteSocketTest, EveryCommandFromOscsendSendsItsMmc) {
    auto& f = start();
    struct Step {
        QStringList message;
        std::vector<std::string> mmc;
    };
    // clang-format off
    const Step steps[] = {
        {{"/velotrak/play"}, {" F0 7F 0 6 3 F7"}},
        {{"/velotrak/stop"}, {" F0 7F 0 6 1 F7"}},
        {{"/velotrak/ff"}, {" F0 7F 0 6 4 F7"}},
        {{"/velotrak/rew"}, {" F0 7F 0 6 5 F7"}},
        {{"/velotrak/stop", "f", "1.0"}, {" F0 7F 0 6 1 F7"}},
        {{"/velotrak/rec"}, {" F0 7F 0 6 6 F7"}},
        {{"/velotrak/rec"}, {" F0 7F 0 6 7 F7"}},
        {{"/velotrak/jog"}, {" F0 7F 0 6 20 F7"}},
        {{"/velotrak/step", "i", "-1"}, {" F0 7F 0 6 48 1 42 F7"}},
        {{"/velotrak/step", "i", "1"}, {" F0 7F 0 6 48 1 2 F7"}},
        {{"/velotrak/jog"}, {" F0 7F 0 6 21 F7"}},
        {{"/velotrak/locate", "i", "4"}, {" F0 7F 0 6 44 6 1 0 2 3 4 0 F7"}},
        {{"/velotrak/locate", "i", "5"}, {" F0 7F 0 6 44 6 1 1 2 3 4 0 F7"}},
        {{"/velotrak/track", "i", "3"}, {" F0 7F 0 6 40 4 4F 2 0 1 F7"}},
        {{"/velotrak/capture", "i", "1"}, {}},
        {{"/velotrak/punch/in", "i", "1"}, {}},
        {{"/velotrak/punch/out", "i", "1"}, {}},
        {{"/velotrak/loop", "i", "1"}, {}},
        {{"/velotrak/reset"}, {}},
    };
    // clang-format on
    f.w.mins[3]->selectFromCode(2);
    // LOC 4 is set field by field, so the locate 4 step below has a known position.
    f.w.secs[3]->selectFromCode(3);
    f.w.frs[3]->selectFromCode(4);  // LOC 4 at 00:02:03.04
    // Adds a named locate event and selects it in hmsf; the locate 5 step expects MMC that differs
    // from the locate 4 step.
    f.locate.AddLocateEvent("01:02:03.04 verse");
    f.w.hmsf->selectFromCode(0);
    // n counts the datagrams sent, one per step, to match the server's running received total. The
    // order of the table matters: the second /rec and the steps between the two /jog give
    // different MMC than they would alone.
    uint64_t n = 0;
    for (const Step& s : steps) {
        oscsend(s.message);
        // ASSERT stops at the first datagram not taken in time, so later steps are never compared
        // against MMC that belongs to an earlier one.
        ASSERT_TRUE(waitForReceived(++n)) << s.message.join(' ').toStdString();
        EXPECT_EQ(mmc(), s.mmc) << s.message.join(' ').toStdString();
    }
    EXPECT_EQ(f.locate.LocPoint(0), (locate::LocTime{1, 2, 3, 4}));  // captured the shown time
    // The punch and loop steps send no MMC, so their effect is checked on the state.
    EXPECT_TRUE(f.st.AutoPunchOutEnabled);
    EXPECT_EQ(f.st.AutoLoopEnabled, 1);
}

TEST_F(RemoteSocketTest, FeedbackArrivesAtOscdumpInOrder) {
    auto& f = start();
    OscDump dump;
    ASSERT_TRUE(dump.ready());
    oscsend({"/velotrak/subscribe", "i", QString::number(dump.port())});
    ASSERT_TRUE(dump.waitForLines(32));  // the whole state
    const auto all = dump.lines();
    // The whole state begins with the transport and ends with LOC 5, whose text is empty in a
    // freshly loaded window.
    EXPECT_EQ(all.front(), "/velotrak/transport s \"stopped\"");
    EXPECT_EQ(all.back(), "/velotrak/loc is 5 \"\"");

    oscsend({"/velotrak/play"});
    oscsend({"/velotrak/track", "i", "2"});
    oscsend({"/velotrak/locate", "i", "1"});
    // The three commands give six lines (two for play, two for the track, two for the locate) in
    // the order the commands were sent.
    ASSERT_TRUE(dump.waitForLines(32 + 6));
    const auto lines = dump.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 32, lines.end()),
              (std::vector<std::string>{
                  "/velotrak/transport s \"playing\"",
                  "/velotrak/message s \"MMC Play\"",
                  "/velotrak/message s \"MMC Track 2 On\"",
                  "/velotrak/track ii 2 1",
                  // Locating stops the transport; the display shows LOC 1.
                  "/velotrak/transport s \"stopped\"",
                  "/velotrak/message s \"MMC Locate 1\"",
              }));
    EXPECT_EQ(f.remote.subscriberCount(), 1u);
}

TEST_F(RemoteSocketTest, AClientNotAllowedGetsNothingAndChangesNothing) {
    auto& f = loadWindow();
    // Only ::1 counts as this machine here, so oscsend's 127.0.0.1 is a
    // stranger.
    f.remote.LocalRanges = {*osc::AddressRange::Parse("::1")};
    port = FreeUdpPort();
    f.remote.Configure(std::to_string(port), std::nullopt);
    backend->clearSent();
    const auto before = f.remote.CurrentState();
    OscDump dump;
    ASSERT_TRUE(dump.ready());
    oscsend({"/velotrak/subscribe", "i", QString::number(dump.port())});
    oscsend({"/velotrak/play"});
    oscsend({"/velotrak/track", "i", "1"});
    // Refused datagrams still count as received, so this waits for all three even though none is
    // acted on.
    ASSERT_TRUE(waitForReceived(3));
    // Waits 300 ms for any feedback line. None may arrive because the subscribe itself was
    // refused.
    EXPECT_FALSE(dump.waitForLines(1, std::chrono::milliseconds(300)));
    EXPECT_TRUE(mmc().empty());
    EXPECT_EQ(f.remote.CurrentState(), before);
    EXPECT_EQ(f.remote.subscriberCount(), 0u);
    const auto c = f.remote.counters();
    EXPECT_EQ(c.refused, 3u);
    // lastRefused keeps the sender of the most recent refusal, here oscsend's IPv4 loopback
    // address.
    EXPECT_EQ(c.lastRefused, osc::IpAddress::V4(127, 0, 0, 1));
    // ::1 still is.
    raw(OscMessage("/velotrak/play"), true);
    // The fourth datagram, from ::1 over IPv6, is accepted and runs Play.
    ASSERT_TRUE(waitForReceived(4));
    EXPECT_EQ(mmc(), std::vector<std::string>{" F0 7F 0 6 3 F7"});
}

TEST_F(RemoteSocketTest, AnIpv4AddressForgedOverIpv6IsNotThisMachine) {
    auto& f = loadWindow();
    Listener victim;  // a port on 127.0.0.1 that the feedback must not reach
    ASSERT_NE(victim.port, 0);
    struct Case {
        std::optional<std::string> allow;  // loopback only, or everywhere
        const char* source;
    };
    // Every case expects both forged datagrams to be refused. This holds whether only this machine
    // is allowed, a private IPv4 range is allowed, or every IPv6 sender is.
    const Case cases[] = {
        {std::nullopt, "::ffff:127.0.0.1"},
        {std::nullopt, "::127.0.0.1"},
        {"192.168.1.0/24", "::ffff:127.0.0.1"},
        {"192.168.1.0/24", "::ffff:192.168.1.5"},
        {"::/0", "::ffff:127.0.0.1"},  // every IPv6 sender, still not an IPv4 one
        {"::/0", "::127.0.0.1"},
    };
    // Each case reconfigures on a new port. The exact counts below expect each Configure to start
    // its counters from zero.
    for (const Case& c : cases) {
        const std::string what = c.allow.value_or("(none)") + " " + c.source;
        port = FreeUdpPort();
        f.remote.Configure(std::to_string(port), c.allow);
        ASSERT_TRUE(f.remote.running()) << what;
        backend->clearSent();
        const int error =
            SendForged(c.source, port, OscMessage("/velotrak/subscribe", "i", {static_cast<int32_t>(victim.port)}));
        // GTEST_SKIP ends the whole test, not only this case, when raw sockets are not permitted.
        if (error == EPERM || error == EACCES)
            GTEST_SKIP() << "raw sockets are refused here (" << std::strerror(error) << "): run as root to send a "
                         << "datagram with a forged IPv6 source";
        ASSERT_EQ(error, 0) << what << ": " << std::strerror(error);
        ASSERT_EQ(SendForged(c.source, port, OscMessage("/velotrak/play")), 0) << what;
        // This is the only accepted datagram and the third to arrive, so waiting for three
        // received also covers the two forged ones.
        raw(OscMessage("/velotrak/stop"));  // the real 127.0.0.1, over IPv4
        ASSERT_TRUE(waitForReceived(3)) << what;
        EXPECT_EQ(mmc(), std::vector<std::string>{" F0 7F 0 6 1 F7"}) << what;  // Stop only
        const auto counted = f.remote.counters();
        EXPECT_EQ(counted.refused, 2u) << what;
        // The refused sender is reported in the IPv6 form it was sent with, not as the IPv4
        // address embedded in it.
        EXPECT_EQ(counted.lastRefused.text(), c.source) << what;
        EXPECT_EQ(f.remote.subscriberCount(), 0u) << what;
        // Nothing reached the victim's port, so no feedback went to the embedded IPv4 address.
        EXPECT_EQ(victim.pending(), 0u) << what;
    }
}

TEST_F(RemoteSocketTest, AnAddressOfThisMachineThatCannotBeOpenedIsReported) {
    auto& f = loadWindow();
    // Mode 3, the mode debugMode() sets in the window tests, makes the window write the trace
    // lines checked below.
    f.display.SetProgDisplayMode(3);
    port = FreeUdpPort();
    // Another program holds the port on ::1.
    const int other = ::socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_GE(other, 0);
    const int on = 1;
    ::setsockopt(other, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    f.w.TraceBuffer->clear();
    f.remote.Configure(std::to_string(port), std::nullopt);
    ::close(other);
    ASSERT_TRUE(f.remote.running());  // on 127.0.0.1
    // The failure is reported as the bracketed address and port with the system's error text, both
    // in the trace and in the status.
    const std::string missing = "[::1]:" + std::to_string(port) + ": Address already in use";
    EXPECT_TRUE(Lines(f.w.TraceBuffer).contains(QString::fromStdString("OSC not listening on " + missing)))
        << Lines(f.w.TraceBuffer).join('\n').toStdString();
    EXPECT_NE(f.remote.StatusText().find("\r\nNot listening on " + missing + ".\r\n"), std::string::npos)
        << f.remote.StatusText();
    backend->clearSent();
    oscsend({"/velotrak/play"});
    // The IPv4 listener still takes commands.
    ASSERT_TRUE(waitForReceived(1));
    EXPECT_EQ(mmc(), std::vector<std::string>{" F0 7F 0 6 3 F7"});
}

TEST_F(RemoteSocketTest, MalformedPacketsChangeNothing) {
    auto& f = start();
    f.display.SetProgDisplayMode(3);
    f.w.TraceBuffer->clear();
    const auto before = f.remote.CurrentState();
    // Seven datagrams in all: four raw ones here and three from oscsend, all counted as received.
    raw({});                                   // empty
    raw({'/', 'v', 'e', 'l', 'o'});            // not a multiple of four
    // Larger than the server accepts, so it is counted as oversized.
    raw(std::vector<uint8_t>(20000, 0xFF));    // too large
    auto cut = OscMessage("/velotrak/locate", "i", {3});
    // Drops the four bytes of the int32 argument, leaving the type tag without its data.
    cut.resize(cut.size() - 4);
    raw(cut);                                  // its argument cut off
    // The three oscsend messages are well-formed OSC with arguments the commands do not take.
    oscsend({"/velotrak/locate", "s", "three"});
    oscsend({"/velotrak/track", "i", "99"});
    oscsend({"/velotrak/play", "ii", "1", "2"});
    ASSERT_TRUE(waitForReceived(7));
    EXPECT_TRUE(mmc().empty());
    EXPECT_EQ(f.remote.CurrentState(), before);
    // No message box is opened for any of them.
    EXPECT_TRUE(boxes->shown.empty());
    const auto c = f.remote.counters();
    EXPECT_EQ(c.oversized, 1u);
    EXPECT_EQ(c.malformed, 2u);
    // The seven datagrams split into one oversized, two malformed and four ignored.
    EXPECT_EQ(c.ignored, 4u);
    EXPECT_EQ(Lines(f.w.TraceBuffer).size(), 4);  // one line each for ours
    // And the server still answers.
    oscsend({"/velotrak/play"});
    // Eight is the running total, including the seven above.
    ASSERT_TRUE(waitForReceived(8));
    EXPECT_EQ(mmc(), std::vector<std::string>{" F0 7F 0 6 3 F7"});
}

} // namespace
} // namespace vt::test
