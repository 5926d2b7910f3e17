// The remote control in the real window, over a fake socket: each command
// runs the handler of its click or key, subscribers are told what the
// window shows, and the configuration keys turn it on and off.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <QTest>

#include <atomic>
#include <fstream>

#include "app/ui/Controls.h"
#include "osc/FakeSocket.h"
#include "support/OscClient.h"
#include "support/TestText.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

using osc::Endpoint;

// The hex text of each message, in the order sent.
std::vector<std::string> HexAll(const std::vector<midi::Bytes>& sent) {
    std::vector<std::string> out;
    for (const auto& m : sent) out.push_back(Hex(m));
    return out;
}

class RemoteWindowTest : public WindowFixture {
protected:
    // The window, started, with the remote control on a fake socket.
    ui::MainFrm& start(std::optional<std::string> port = "9000", std::optional<std::string> allow = {}) {
        auto& f = loadWindow();
        // The fake factory and the clock are installed before Configure, so the server opens its
        // socket through the fake and reads time from nowMs from the start.
        f.remote.SocketFactory = sockets.factory();
        f.remote.NowMs = [this] { return nowMs.load(); };
        // A nullopt port leaves the remote control off, which the menu and configuration tests
        // start from.
        f.remote.Configure(port, allow);
        backend->clearSent();
        return f;
    }
    // A datagram from `from`, and the window left to run what it asks for.
    void send(const std::vector<uint8_t>& bytes, const Endpoint& from = Local(50000)) {
        // Injects into the most recently opened fake socket, which after any reconfigure is the
        // current server's. It waits until the server thread has taken the datagram, then lets the
        // window run the queued commands.
        sockets.last()->inject(bytes, from);
        sockets.last()->waitUntilTaken();
        settle();
    }
    static void settle() {
        // A fixed ten passes of the event loop, not a wait on a condition.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }
    // What went out to `to`, as oscdump prints it; forgotten once read.
    std::vector<std::string> feedback(const Endpoint& to) {
        std::vector<std::string> out;
        // Keeps only datagrams addressed to `to`, but clears everything that was sent, so feedback
        // to other endpoints is lost as well.
        for (const auto& s : sockets.last()->sent())
            if (s.to == to) out.push_back(OscText(s.bytes));
        sockets.last()->clearSent();
        return out;
    }
    std::vector<std::string> mmc() {
        auto out = HexAll(backend->allSent());
        backend->clearSent();
        return out;
    }
    // Mode 3 makes the window write the trace lines these tests check.
    void debugMode() { frm->display.SetProgDisplayMode(3); }
    QStringList traceLines() { return Lines(frm->w.TraceBuffer); }

    osc::FakeSocketFactory sockets;
    std::atomic<int64_t> nowMs{1000};  // the server's thread reads it too
};

TEST_F(RemoteWindowTest, EachCommandSendsTheMmcOfItsClickOrKey) {
    auto& f = start();
    struct Step {
        std::vector<uint8_t> message;
        std::vector<std::string> mmc;
        const char* label;
    };
    // The locate with LOC 1 still at zero.
    const std::string locate1 = " F0 7F 0 6 44 6 1 0 0 0 0 0 F7";
    // clang-format off
    const Step steps[] = {
        {OscMessage("/velotrak/play"), {" F0 7F 0 6 3 F7"}, "MMC Play"},
        {OscMessage("/velotrak/stop"), {" F0 7F 0 6 1 F7"}, "MMC Stop"},
        {OscMessage("/velotrak/ff"), {" F0 7F 0 6 4 F7"}, "MMC FF"},
        {OscMessage("/velotrak/rew"), {" F0 7F 0 6 5 F7"}, "MMC Rewind"},
        {OscMessage("/velotrak/stop", "f", {1.0f}), {" F0 7F 0 6 1 F7"}, "MMC Stop"},
        {OscMessage("/velotrak/stop", "f", {0.0f}), {}, "MMC Stop"},  // the button let go
        {OscMessage("/velotrak/rec"), {" F0 7F 0 6 6 F7"}, "MMC Record"},
        {OscMessage("/velotrak/rec"), {" F0 7F 0 6 7 F7"}, "MMC Punch Out"},
        {OscMessage("/velotrak/jog"), {" F0 7F 0 6 20 F7"}, "MMC Jog On"},
        {OscMessage("/velotrak/step", "i", {-1}), {" F0 7F 0 6 48 1 42 F7"}, "MMC Jog REV"},
        {OscMessage("/velotrak/step", "i", {1}), {" F0 7F 0 6 48 1 2 F7"}, "MMC Jog FWD"},
        {OscMessage("/velotrak/jog"), {" F0 7F 0 6 21 F7"}, "MMC Jog Off"},
        {OscMessage("/velotrak/step", "i", {1}), {}, ""},  // jog mode off: nothing
        {OscMessage("/velotrak/locate", "i", {1}), {locate1}, "MMC Locate 1"},
        {OscMessage("/velotrak/track", "i", {3}), {" F0 7F 0 6 40 4 4F 2 0 1 F7"}, "MMC Track 3 On"},
        {OscMessage("/velotrak/track", "f", {1.0f}), {" F0 7F 0 6 40 4 4F 2 20 1 F7"}, "MMC Track 1 On"},
        {OscMessage("/velotrak/track", "i", {3}), {" F0 7F 0 6 40 4 4F 2 20 0 F7"}, "MMC Track 3 Off"},
        {OscMessage("/velotrak/track", "i", {9}), {}, "Trk 9 not ready"},
    };
    // clang-format on
    for (const Step& s : steps) {
        // All steps run against one window. The second /rec, the steps around the two /jog and the
        // repeated track 3 give different results from the same message, because each depends on
        // the state earlier steps left.
        send(s.message);
        EXPECT_EQ(mmc(), s.mmc) << OscText(s.message);
        // The display keeps the last label. The stop with 0.0 sends nothing but still shows "MMC
        // Stop" from the step before, and track 9 shows a refusal.
        EXPECT_EQ(f.w.MessageDisplay->text().toStdString(), s.label) << OscText(s.message);
    }
}

TEST_F(RemoteWindowTest, TheTransportLockAndTheJogRuleApplyUnchanged) {
    auto& f = start();
    f.w.menuRecordLock[0]->trigger();  // Transport Lock > Lock
    send(OscMessage("/velotrak/play"));
    // A locate is blocked by the lock as well.
    send(OscMessage("/velotrak/locate", "i", {2}));
    EXPECT_TRUE(mmc().empty());
    // The transport state is unchanged by the locked play.
    EXPECT_EQ(f.st.TransportState, 0);
    send(OscMessage("/velotrak/track", "i", {1}));  // arming is not locked
    // Exactly one MMC message, for the arm.
    EXPECT_EQ(mmc().size(), 1u);

    // After the second item of the same menu, play goes through; the jog below is refused as while
    // playing.
    f.w.menuRecordLock[1]->trigger();
    send(OscMessage("/velotrak/play"));
    // Discards the Play MMC so the next check sees only the jog's.
    mmc();
    send(OscMessage("/velotrak/jog"));  // as the "j" key: not while playing
    EXPECT_TRUE(mmc().empty());
    EXPECT_FALSE(f.st.JogActive);
    send(OscMessage("/velotrak/stop"));
    send(OscMessage("/velotrak/jog"));
    // Once stopped, the jog is accepted.
    EXPECT_TRUE(f.st.JogActive);
}

TEST_F(RemoteWindowTest, LocateAndCaptureAreWhatTheRemoteSaysWhateverCtrlIsDoing) {
    auto& f = start();
    f.w.TimeDisplay->setText("01:02:03.04");
    settle();                 // the window is active
    f.st.CtrlKeyDown = true;  // someone holds Ctrl at the window
    send(OscMessage("/velotrak/locate", "i", {2}));
    // The remote locate sends a plain locate of LOC 2, and Ctrl stays as the window had it.
    EXPECT_EQ(mmc(), std::vector<std::string>{" F0 7F 0 6 44 6 1 0 0 0 0 0 F7"});
    EXPECT_TRUE(f.st.CtrlKeyDown);

    f.st.CtrlKeyDown = false;
    f.w.TimeDisplay->setText("01:02:03.04");
    send(OscMessage("/velotrak/capture", "i", {3}));
    // A capture sends no MMC; it stores the displayed time.
    EXPECT_TRUE(mmc().empty());
    // LocPoint is zero-based, so LOC 3 is index 2.
    EXPECT_EQ(f.locate.LocPoint(2), (locate::LocTime{1, 2, 3, 4}));
    EXPECT_FALSE(f.st.CtrlKeyDown);
    // Capturing LOC 5 adds an entry to the hmsf list instead of setting a LOC point.
    send(OscMessage("/velotrak/capture", "i", {5}));
    ASSERT_EQ(f.w.hmsf->count(), 1);
    EXPECT_EQ(f.w.hmsf->itemText(0), "01:02:03.04");
}

TEST_F(RemoteWindowTest, ACaptureLeavesTheFocusWhereItWasAndStartsNoLabelEditing) {
    auto& f = start();
    f.activateWindow();
    // The window must be active for the focus checks to mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    QWidget* desk = f.w.Command1[1];  // where the engineer left the focus
    for (int n = 1; n <= 5; ++n) {
        // Focus is put back each round, so a capture that moved it fails that round's check.
        desk->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), desk);
        // Each round has its own time, 01:02:03.01 to 01:02:03.05, so a stored value shows which
        // round stored it.
        f.w.TimeDisplay->setText(QString("01:02:03.0%1").arg(n));
        send(OscMessage("/velotrak/capture", "i", {n}));
        EXPECT_EQ(QApplication::focusWidget(), desk) << "capture " << n;
        EXPECT_FALSE(f.st.LocateEventEditing) << "capture " << n;
    }
    // LOC 4 is index 3 and was captured in round 4.
    EXPECT_EQ(f.locate.LocPoint(3), (locate::LocTime{1, 2, 3, 4}));
    // LOC 5: the entry is added and chosen, as the capture at the window does.
    ASSERT_EQ(f.w.hmsf->count(), 1);
    EXPECT_EQ(f.w.hmsf->currentIndex(), 0);
    EXPECT_EQ(f.w.hmsf->itemText(0), "01:02:03.05");
    EXPECT_EQ(f.st.LocateEventNdx, 0);
    // The character hot keys still work at the desk: space plays.
    mmc();
    // The key goes to whatever has focus, which is still the desk widget.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(mmc(), std::vector<std::string>{" F0 7F 0 6 3 F7"});
    // The space did not reach the entry as typed text.
    EXPECT_EQ(f.w.hmsf->itemText(0), "01:02:03.05");
}

TEST_F(RemoteWindowTest, PunchAndLoopSetTheCheckBoxes) {
    auto& f = start();
    send(OscMessage("/velotrak/punch/out", "i", {1}));
    send(OscMessage("/velotrak/loop", "i", {1}));
    EXPECT_TRUE(f.w.AutoPunch[1]->isChecked());
    EXPECT_TRUE(f.st.AutoPunchOutEnabled);
    EXPECT_EQ(f.st.AutoLoopEnabled, 1);
    // LOC 2 and LOC 3 both at 0: "in" is refused while "out" is armed, as a click is.
    send(OscMessage("/velotrak/punch/in", "i", {1}));
    EXPECT_FALSE(f.w.AutoPunch[0]->isChecked());
    EXPECT_FALSE(f.st.AutoPunchInEnabled);
    // With "out" disarmed, "in" is accepted.
    send(OscMessage("/velotrak/punch/out", "i", {0}));
    send(OscMessage("/velotrak/punch/in", "i", {1}));
    EXPECT_TRUE(f.st.AutoPunchInEnabled);
    send(OscMessage("/velotrak/loop", "i", {0}));
    EXPECT_EQ(f.st.AutoLoopEnabled, 0);
    // None of the punch or loop commands sends MMC.
    EXPECT_TRUE(mmc().empty());
}

TEST_F(RemoteWindowTest, ResetIsTheMidiResetButton) {
    auto& f = start();
    // The port log is enabled so the reset's effect can be seen in it.
    f.portLog.setEnabled(true);
    send(OscMessage("/velotrak/reset"));  // outside Debug mode the button does nothing
    EXPECT_TRUE(f.portLog.entries().empty());
    debugMode();
    // In Debug mode the reset restarts the input, which shows as "in Start" in the log and as a
    // trace line.
    send(OscMessage("/velotrak/reset"));
    EXPECT_NE(std::find(f.portLog.entries().begin(), f.portLog.entries().end(), "in Start"),
              f.portLog.entries().end());
    EXPECT_TRUE(traceLines().contains("Minput Reset"));
}

TEST_F(RemoteWindowTest, WrongArgumentsChangeNothingAndLeaveOneTraceLineInDebugMode) {
    auto& f = start();
    const auto before = f.remote.CurrentState();
    // The same error outside Debug mode opens no message box either.
    send(OscMessage("/velotrak/locate", "i", {9}));
    EXPECT_TRUE(boxes->shown.empty());
    debugMode();
    // Cleared so that only the lines from the commands below count.
    f.w.TraceBuffer->clear();
    send(OscMessage("/velotrak/locate", "i", {9}));
    send(OscMessage("/velotrak/track", "s", {std::string("3")}));
    // Addresses are matched with their case, so /velotrak/Play is unknown.
    send(OscMessage("/velotrak/Play"));
    send(OscMessage("/ping"));  // someone else's: not traced
    // Not OSC at all, and not traced either.
    send({'x', 'x', 'x', 'x'});
    // One line per ignored command: the sender, the address with its type tags and arguments, and
    // the reason.
    EXPECT_EQ(traceLines(), (QStringList{
                                "OSC ignored from 127.0.0.1:50000: /velotrak/locate ,i 9: out of range (1 to 5)",
                                "OSC ignored from 127.0.0.1:50000: /velotrak/track ,s \"3\": takes one integer",
                                "OSC ignored from 127.0.0.1:50000: /velotrak/Play ,: unknown address",
                            }));
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_TRUE(mmc().empty());
    EXPECT_EQ(f.remote.CurrentState(), before);
}

TEST_F(RemoteWindowTest, ASenderNotAllowedGetsNothingAndChangesNothing) {
    auto& f = start("9000", "10.0.0.0/8");
    const Endpoint stranger{osc::IpAddress::V4(192, 168, 1, 9), 50000};
    send(OscMessage("/velotrak/subscribe"), stranger);
    send(OscMessage("/velotrak/play"), stranger);
    EXPECT_TRUE(mmc().empty());
    EXPECT_EQ(f.st.TransportState, 0);
    EXPECT_EQ(f.remote.subscriberCount(), 0u);
    // Not even the subscribe gets an answer.
    EXPECT_TRUE(sockets.last()->sent().empty());
    // Both datagrams count as refused.
    EXPECT_EQ(f.remote.counters().refused, 2u);

    const Endpoint colleague{osc::IpAddress::V4(10, 1, 1, 1), 50000};
    send(OscMessage("/velotrak/play"), colleague);
    EXPECT_EQ(mmc().size(), 1u);
}

TEST_F(RemoteWindowTest, ANewSubscriberGetsTheWholeStateThenEachChangeInOrder) {
    auto& f = start();
    f.w.hrs[1]->selectFromCode(1);  // LOC 2 at 01:00:00.00
    // Subscribes port 9001 at the sender's address, so feedback goes to Local(9001) and not to the
    // sending port 50000.
    send(OscMessage("/velotrak/subscribe", "i", {9001}), Local(50000));
    const auto all = feedback(Local(9001));
    // The whole state is 32 messages: the transport first, then the time, with LOC 2 at index 28.
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(all[0], "/velotrak/transport s \"stopped\"");
    EXPECT_EQ(all[1], "/velotrak/time s \"00:00:00.00\"");
    EXPECT_EQ(all[28], "/velotrak/loc is 2 \"01:00:00.00\"");

    // A bundle of two commands: each one's changes, in order.
    send(OscBundle({OscMessage("/velotrak/play"), OscMessage("/velotrak/track", "i", {3})}));
    // The bundle's commands run one after the other, and each one's feedback comes before the next
    // one's.
    EXPECT_EQ(feedback(Local(9001)), (std::vector<std::string>{
                                         "/velotrak/transport s \"playing\"",
                                         "/velotrak/message s \"MMC Play\"",
                                         "/velotrak/message s \"MMC Track 3 On\"",
                                         "/velotrak/track ii 3 1",
                                     }));
    // A click in the window is told as well.
    f.w.Command1[1]->click();
    // Command1[1] acts as the stop here, as its feedback shows.
    EXPECT_EQ(feedback(Local(9001)), (std::vector<std::string>{"/velotrak/transport s \"stopped\"",
                                                               "/velotrak/message s \"MMC Stop\""}));
    // So is the time code the recorder sends back.
    for (const char* piece : {"\xF1\x00", "\xF1\x10", "\xF1\x20", "\xF1\x30", "\xF1\x40", "\xF1\x50", "\xF1\x60",
                              "\xF1\x70"})
        backend->inject("In A", midi::Bytes(piece, 2));
    backend->inject("In A", midi::Bytes("\xF0\x7F\x7F\x01\x01\x01\x02\x03\x04\xF7", 10));  // full frame
    // Lets the window handle the injected MIDI.
    settle();
    // All nine MIDI messages together give a single time message.
    EXPECT_EQ(feedback(Local(9001)), std::vector<std::string>{"/velotrak/time s \"01:02:03.04\""});
}

TEST_F(RemoteWindowTest, EverySubscribeSendsTheWholeStateRenewalOrNot) {
    auto& f = start();
    send(OscMessage("/velotrak/subscribe", "i", {9001}));
    send(OscMessage("/velotrak/subscribe", "i", {9002}));
    send(OscMessage("/velotrak/play"));
    // Forgets the play's feedback so that only the renewal's remains.
    sockets.last()->clearSent();

    // A tablet that reloaded its layout renews as it always does, and has
    // everything at once; the other subscriber is not told it again.
    nowMs += 5000;
    // A renewal 5 s later, while the subscription still lasts.
    send(OscMessage("/velotrak/subscribe", "i", {9001}));
    std::vector<std::string> renewed, other;
    // Splits what went out by destination.
    for (const auto& s : sockets.last()->sent()) (s.to == Local(9001) ? renewed : other).push_back(OscText(s.bytes));
    ASSERT_EQ(renewed.size(), 32u);
    // The whole state now shows playing and the last message.
    EXPECT_EQ(renewed[0], "/velotrak/transport s \"playing\"");
    EXPECT_EQ(renewed[2], "/velotrak/message s \"MMC Play\"");
    // The renewal sends nothing to the subscriber at 9002.
    EXPECT_TRUE(other.empty());
    // Renewing does not add a subscriber.
    EXPECT_EQ(f.remote.subscriberCount(), 2u);
}

TEST_F(RemoteWindowTest, FeedbackGoesToTheSendersAddressAndEndsWithoutRenewal) {
    auto& f = start("9000", "192.168.1.0/24");
    const Endpoint tablet{osc::IpAddress::V4(192, 168, 1, 30), 40000};
    send(OscMessage("/velotrak/subscribe"), tablet);  // no port: its sending port
    send(OscMessage("/velotrak/subscribe", "i", {53}), tablet);  // a port: at its own address
    // Both subscriptions are kept, in the order they were made.
    EXPECT_EQ(f.remote.subscribers(),
              (std::vector<Endpoint>{tablet, Endpoint{tablet.address, 53}}));
    debugMode();
    // Drops the state sent on subscribing.
    feedback(tablet);

    // Both subscriptions were made at t=1000, and the tablet renews the first at t=10000.
    nowMs += 9000;
    send(OscMessage("/velotrak/subscribe"), tablet);  // renewed
    nowMs += 2000;                                     // the other one lapses
    // At t=12000 the port-53 subscription is 11 s old, more than 10 s, and once the play has been
    // handled it is gone. The renewed one is 2 s old and stays.
    send(OscMessage("/velotrak/play"));
    EXPECT_EQ(f.remote.subscribers(), std::vector<Endpoint>{tablet});
    EXPECT_TRUE(traceLines().contains("OSC subscriber gone: 192.168.1.30:53 (not renewed for 10 s)"));
    EXPECT_EQ(feedback(Endpoint{tablet.address, 53}).size(), 0u);

    // Unsubscribing from the tablet's address and port ends the remaining subscription.
    send(OscMessage("/velotrak/unsubscribe"), tablet);
    send(OscMessage("/velotrak/stop"));
    // The stop's feedback goes nowhere.
    EXPECT_TRUE(feedback(tablet).empty());
    EXPECT_EQ(f.remote.subscriberCount(), 0u);
}

TEST_F(RemoteWindowTest, CommandsWaitWhileABoxIsOpen) {
    auto& f = start();
    bool sentWhileOpen = true;
    // Runs while the box is open: a Play arrives and the window processes events, but the command
    // must not run yet.
    boxes->whileOpen = [&](const ui::BoxRequest&) {
        sockets.last()->inject(OscMessage("/velotrak/play"), Local());
        sockets.last()->waitUntilTaken();
        settle();
        // True if any MMC went out while the box was open.
        sentWhileOpen = !backend->allSent().empty();
    };
    f.w.menuOptions[13]->trigger();  // Options > Remote Control shows a box
    EXPECT_FALSE(sentWhileOpen);
    // After the box closes, the waiting Play runs.
    EXPECT_EQ(mmc(), std::vector<std::string>{" F0 7F 0 6 3 F7"});
}

TEST_F(RemoteWindowTest, CommandsThatWaitedBehindABoxForMoreThanASecondAreDroppedAndCounted) {
    auto& f = start();
    debugMode();
    boxes->whileOpen = [&](const ui::BoxRequest&) {
        // Three REC presses while nobody looks at the box; much later, just
        // before it is closed, one Play.
        for (int i = 0; i < 3; ++i) sockets.last()->inject(OscMessage("/velotrak/rec"), Local());
        sockets.last()->waitUntilTaken();
        settle();
        // nowMs starts at 1000, so the RECs are queued at 1000, the Play at 2001, and the box
        // closes at 3001. The RECs waited 2001 ms and are dropped; the Play waited 1000 ms, not
        // more than a second, and runs.
        nowMs += 1001;
        sockets.last()->inject(OscMessage("/velotrak/play"), Local());
        sockets.last()->waitUntilTaken();
        settle();
        nowMs += 1000;
    };
    f.w.menuOptions[13]->trigger();  // Options > Remote Control shows a box
    // Cleared so that later boxes do not repeat the injections.
    boxes->whileOpen = nullptr;
    EXPECT_EQ(mmc(), std::vector<std::string>{" F0 7F 0 6 3 F7"});  // Play only
    // None of the RECs took effect.
    EXPECT_EQ(f.st.RecordActive, 0);
    EXPECT_TRUE(traceLines().contains("OSC dropped 3 commands that waited more than 1 s"));
    // The dropped count also appears in the status text.
    EXPECT_NE(f.remote.StatusText().find("; commands too late: 3."), std::string::npos) << f.remote.StatusText();
}

TEST_F(RemoteWindowTest, TheMenuItemTellsWhetherItRunsAndOnWhichPort) {
    // A nullopt port leaves it off.
    auto& f = start(std::nullopt);
    QAction* item = f.w.menuOptions[13];
    EXPECT_EQ(item->text(), "&Remote Control");
    // After the older items of Options, before the controllers' (a separator, "Controller Learn...").
    const QList<QAction*> options = f.w.menuMain[2]->actions();
    // The item is third from the end, and the last item is menuOptions[15].
    EXPECT_EQ(options.indexOf(item), options.size() - 3);
    EXPECT_EQ(options.back(), f.w.menuOptions[15]);
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].title, "Remote Control");
    // The box text starts with the statement that it is off.
    EXPECT_EQ(boxes->shown[0].text.rfind("Remote control (OSC) is off.", 0), 0u);
    EXPECT_FALSE(item->isChecked());  // choosing it does not turn it on

    f.remote.Configure("9000", "192.168.1.0/24");
    send(OscMessage("/velotrak/play"), Endpoint{osc::IpAddress::V4(10, 0, 0, 1), 1});
    // The check mark follows whether the server runs.
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    // The status gives the port, the allowed ranges, the subscriber count and every counter.
    EXPECT_EQ(boxes->shown.back().text,
              "Remote control (OSC) is on: UDP port 9000.\r\n"
              "Answers this machine and 192.168.1.0/24.\r\n"
              "Subscribers: 0.\r\n"
              "Packets received: 1; refused: 1 (last from 10.0.0.1); too large: 0; not OSC: 0; for others: 0; "
              "commands ignored: 0; commands dropped: 0; commands too late: 0.");
    EXPECT_TRUE(item->isChecked());
}

TEST_F(RemoteWindowTest, APortInUseIsReportedAndLeavesItOff) {
    auto& f = start(std::nullopt);
    // The next socket the fake opens fails with this error number and text.
    sockets.failWith(98, "Address already in use");
    f.remote.Configure("9000", std::nullopt);
    ASSERT_EQ(boxes->shown.size(), 1u);
    // The error box carries the program's name as its title.
    EXPECT_EQ(boxes->shown[0].text, "Remote Control Error: UDP port 9000: Address already in use");
    EXPECT_EQ(boxes->shown[0].title, "Velotrak");
    EXPECT_FALSE(f.remote.running());
    EXPECT_FALSE(f.w.menuOptions[13]->isChecked());
    EXPECT_EQ(f.remote.StatusText(),
              "Remote control (OSC) is off: UDP port 9000 could not be opened (Address already in use).");
    EXPECT_EQ(f.remote.portSetting(), 9000);  // kept for a save, tried again at the next open
}

// --- The configuration keys -------------------------------------------------

class RemoteConfigTest : public RemoteWindowTest {
protected:
    static void write(const std::string& name, const std::string& tail) {
        // Writes a minimal configuration file: the header sections, then `tail`, so the keys in
        // `tail` sit under [main].
        std::ofstream(name) << "[Velotrak]\r\nVersion=0.69b\r\n[main]\r\nMDM_TrkMode=3\r\n" << tail;
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name);
        // Reads the whole file into one string; an unreadable file gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(RemoteConfigTest, AFileTurnsItOnAndAFileWithoutTheKeysTurnsItOff) {
    auto& f = start(std::nullopt);
    debugMode();
    // studio.local is not an address range, so it is ignored with a trace line.
    write("remote.ini", "OscPort=9123\r\nOscAllow=192.168.1.0/24, studio.local\r\n");
    ASSERT_TRUE(f.config.ReadConfig("remote.ini"));
    EXPECT_TRUE(f.remote.running());
    EXPECT_EQ(f.remote.port(), 9123);
    ASSERT_FALSE(sockets.opened().empty());
    // The fake records that the socket was opened on every address, since the allowed range
    // reaches beyond this machine.
    EXPECT_TRUE(sockets.opened().back().everywhere);
    EXPECT_TRUE(f.w.menuOptions[13]->isChecked());
    EXPECT_TRUE(traceLines().contains("OscAllow entry ignored: studio.local"));
    // The trace names only the valid range.
    EXPECT_TRUE(traceLines().contains("OSC listening on UDP port 9123 (this machine and 192.168.1.0/24)"));

    // The same settings again keep the server and its subscribers.
    send(OscMessage("/velotrak/subscribe"));
    // Reading the same settings again opens no second socket and keeps the subscriber.
    ASSERT_TRUE(f.config.ReadConfig("remote.ini"));
    EXPECT_EQ(sockets.opened().size(), 1u);
    EXPECT_EQ(f.remote.subscriberCount(), 1u);

    write("plain.ini", "");
    // A file without the keys turns the server off and shuts its socket down.
    ASSERT_TRUE(f.config.ReadConfig("plain.ini"));
    EXPECT_FALSE(f.remote.running());
    EXPECT_FALSE(f.w.menuOptions[13]->isChecked());
    EXPECT_TRUE(sockets.last()->isShutDown());
}

TEST_F(RemoteConfigTest, ABadPortLeavesItOff) {
    auto& f = start(std::nullopt);
    debugMode();
    // 80 is below 1024, 65536 is above 65535, "nine" is not a number and the empty value is none
    // of these. Each leaves the server off.
    for (const char* value : {"80", "65536", "nine", ""}) {
        write("bad.ini", std::string("OscPort=") + value + "\r\n");
        // A bad port does not fail the whole read.
        EXPECT_TRUE(f.config.ReadConfig("bad.ini")) << value;
        EXPECT_FALSE(f.remote.running()) << value;
        EXPECT_TRUE(traceLines().contains(QString("OSC off: OscPort=%1 is not 0 or a port from 1024 to 65535").arg(value)));
    }
    EXPECT_TRUE(sockets.opened().empty());
    // No box is shown; the problem goes only to the trace.
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(RemoteConfigTest, TheKeysAreWrittenAfterEverythingElseAndReadBack) {
    auto& f = start(std::nullopt);
    write("remote.ini", "OscPort=9123\r\nOscAllow=10.0.0.0/8,fd00::/8\r\n");
    ASSERT_TRUE(f.config.ReadConfig("remote.ini"));
    ASSERT_TRUE(f.config.SaveConfig("saved.ini"));
    const std::string saved = read("saved.ini");
    // The keys come last, in their own section after [Locate_Events].
    const std::string tail = "[Locate_Events]\r\n[Remote_Control]\r\nOscPort=9123\r\nOscAllow=10.0.0.0/8,fd00::/8\r\n";
    ASSERT_GE(saved.size(), tail.size());
    EXPECT_EQ(saved.substr(saved.size() - tail.size()), tail);

    // Without the keys the file is what it always was.
    write("plain.ini", "");
    ASSERT_TRUE(f.config.ReadConfig("plain.ini"));
    ASSERT_TRUE(f.config.SaveConfig("plain-saved.ini"));
    const std::string plain = read("plain-saved.ini");
    EXPECT_EQ(plain.find("Osc"), std::string::npos);
    EXPECT_EQ(plain.find("[Remote_Control]"), std::string::npos);

    // Reading the saved file restores both settings, with the allow list as it was written.
    ASSERT_TRUE(f.config.ReadConfig("saved.ini"));
    EXPECT_EQ(f.remote.port(), 9123);
    EXPECT_EQ(f.remote.allowSetting(), "10.0.0.0/8,fd00::/8");
}

} // namespace
} // namespace vt::test
