// The remote control on real UDP sockets on the loopback interface, with
// the liblo tools as the client: oscsend sends, oscdump listens for the
// feedback.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/ui/Controls.h"
#include "support/JackServer.h"
#include "support/OscClient.h"
#include "support/TestText.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

class RemoteSocketTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        VT_REQUIRE_OSC_TOOLS();
    }
    ui::MainFrm& start(std::optional<std::string> allow = {}) {
        auto& f = loadWindow();
        port = FreeUdpPort();
        f.remote.Configure(std::to_string(port), allow);
        EXPECT_TRUE(f.remote.running()) << f.remote.StatusText();
        backend->clearSent();
        return f;
    }
    QStringList to() const { return {"127.0.0.1", QString::number(port)}; }
    void oscsend(const QStringList& message) { ASSERT_TRUE(OscSend(to() + message)) << message.join(' ').toStdString(); }
    // Runs the window until `done` holds or the time is up.
    static bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    // Until the server has taken `n` datagrams and the window has run what
    // they asked for: the server queues a datagram's commands as it counts
    // it, and the window runs what it takes from the queue at once.
    bool waitForReceived(uint64_t n) {
        return waitFor([&] { return frm->remote.counters().received >= n && frm->remote.waitingCommands() == 0; });
    }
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
        EXPECT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&s), length),
                  static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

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
    f.w.secs[3]->selectFromCode(3);
    f.w.frs[3]->selectFromCode(4);  // LOC 4 at 00:02:03.04
    f.locate.AddLocateEvent("01:02:03.04 verse");
    f.w.hmsf->selectFromCode(0);
    uint64_t n = 0;
    for (const Step& s : steps) {
        oscsend(s.message);
        ASSERT_TRUE(waitForReceived(++n)) << s.message.join(' ').toStdString();
        EXPECT_EQ(mmc(), s.mmc) << s.message.join(' ').toStdString();
    }
    EXPECT_EQ(f.locate.LocPoint(0), (locate::LocTime{1, 2, 3, 4}));  // captured the shown time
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
    EXPECT_EQ(all.front(), "/velotrak/transport s \"stopped\"");
    EXPECT_EQ(all.back(), "/velotrak/loc is 5 \"\"");

    oscsend({"/velotrak/play"});
    oscsend({"/velotrak/track", "i", "2"});
    oscsend({"/velotrak/locate", "i", "1"});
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
    ASSERT_TRUE(waitForReceived(3));
    EXPECT_FALSE(dump.waitForLines(1, std::chrono::milliseconds(300)));
    EXPECT_TRUE(mmc().empty());
    EXPECT_EQ(f.remote.CurrentState(), before);
    EXPECT_EQ(f.remote.subscriberCount(), 0u);
    const auto c = f.remote.counters();
    EXPECT_EQ(c.refused, 3u);
    EXPECT_EQ(c.lastRefused, osc::IpAddress::V4(127, 0, 0, 1));
    // ::1 still is.
    raw(OscMessage("/velotrak/play"), true);
    ASSERT_TRUE(waitForReceived(4));
    EXPECT_EQ(mmc(), std::vector<std::string>{" F0 7F 0 6 3 F7"});
}

TEST_F(RemoteSocketTest, MalformedPacketsChangeNothing) {
    auto& f = start();
    f.display.SetProgDisplayMode(3);
    f.w.TraceBuffer->clear();
    const auto before = f.remote.CurrentState();
    raw({});                                   // empty
    raw({'/', 'v', 'e', 'l', 'o'});            // not a multiple of four
    raw(std::vector<uint8_t>(20000, 0xFF));    // too large
    auto cut = OscMessage("/velotrak/locate", "i", {3});
    cut.resize(cut.size() - 4);
    raw(cut);                                  // its argument cut off
    oscsend({"/velotrak/locate", "s", "three"});
    oscsend({"/velotrak/track", "i", "99"});
    oscsend({"/velotrak/play", "ii", "1", "2"});
    ASSERT_TRUE(waitForReceived(7));
    EXPECT_TRUE(mmc().empty());
    EXPECT_EQ(f.remote.CurrentState(), before);
    EXPECT_TRUE(boxes->shown.empty());
    const auto c = f.remote.counters();
    EXPECT_EQ(c.oversized, 1u);
    EXPECT_EQ(c.malformed, 2u);
    EXPECT_EQ(c.ignored, 4u);
    EXPECT_EQ(Lines(f.w.TraceBuffer).size(), 4);  // one line each for ours
    // And the server still answers.
    oscsend({"/velotrak/play"});
    ASSERT_TRUE(waitForReceived(8));
    EXPECT_EQ(mmc(), std::vector<std::string>{" F0 7F 0 6 3 F7"});
}

} // namespace
} // namespace vt::test
