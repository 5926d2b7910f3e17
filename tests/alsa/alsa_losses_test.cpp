// Losses and hand-overs inside the ALSA sequencer client (scripts/test-alsa
// runs these in a kernel that has a sequencer): a System Exclusive message
// in pieces beside another source, an input overrun, output that a
// subscriber refuses, a receiver held up while it is replaced, and a far
// port that goes and comes back subscribed from outside.
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/alsa/AlsaBackend.h"
#include "midi/alsa/AlsaSeqClient.h"
#include "midi/SystemBackend.h"
#include "support/AlsaPeer.h"
#include "support/BackendInbox.h"
#include "support/ChoosePort.h"
#include "support/ScriptedBoxes.h"
#include "support/TestText.h"

namespace {

using namespace std::chrono_literals;
using namespace vt::midi;
using vt::test::AlsaPeer;
using vt::test::Hex;
using vt::test::Inbox;

template <class Done>
bool WaitUntil(std::chrono::milliseconds timeout, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A bare sequencer client with one port "in" that never reads what reaches
// it, so its queue (of `pool` cells; a short System Exclusive message takes
// two) fills: a program that has stopped reading. Its port can go and be
// made again, at the same address.
class StillClient {
public:
    explicit StillClient(std::string name, int pool = 4) : name_(std::move(name)) {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) throw std::runtime_error("no sequencer");
        snd_seq_set_client_name(seq_, name_.c_str());
        if (snd_seq_set_client_pool_input(seq_, pool) < 0) throw std::runtime_error("no pool of that size");
        makePort();
    }
    ~StillClient() { snd_seq_close(seq_); }
    SeqAddress in() const { return {snd_seq_client_id(seq_), port_}; }
    std::string inPort() const { return name_ + ":in"; }
    void makePort() {
        port_ = snd_seq_create_simple_port(seq_, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    void removePort() { snd_seq_delete_simple_port(seq_, port_); }

private:
    std::string name_;
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
};

// Records what arrives; holds the client's thread, at a message that
// `holdAt` picks, until released: a receiver that does not read on.
class HeldReceiver {
public:
    std::function<bool(const std::string&)> holdAt = [](const std::string&) { return false; };
    std::atomic<bool> held{false}, release{false};

    void take(const std::string& m) {
        {
            std::lock_guard lock(mutex_);
            got_.push_back(m);
        }
        if (!release && holdAt(m)) {
            held = true;
            while (!release) std::this_thread::sleep_for(1ms);
        }
    }
    std::vector<std::string> got() {
        std::lock_guard lock(mutex_);
        return got_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> got_;
};

class AlsaLosses : public ::testing::Test {
protected:
    void SetUp() override { VT_REQUIRE_ALSA_SEQUENCER(); }
};

TEST_F(AlsaLosses, AMessageInPiecesArrivesWholeWhileAnotherSourceSendsBetweenItsPieces) {
    AlsaBackend backend;
    AlsaPeer device("VtDevice");   // sends a long message in pieces, as a raw MIDI device does
    AlsaPeer keyboard("VtKeyboard");
    const auto ourIn = *device.find("Velotrak:MIDI in");
    ASSERT_TRUE(keyboard.connect(keyboard.out(), ourIn));  // subscribed to "MIDI in" from outside
    Inbox inbox;
    auto in = backend.openInput(device.outPort(), inbox.receiver(), inbox.errors());
    ASSERT_TRUE(device.sendPiece(vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06})));
    ASSERT_TRUE(keyboard.send(vt::test::Bytes({0x90, 0x3C, 0x40})));
    ASSERT_TRUE(keyboard.sendPiece(vt::test::Bytes({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7})));
    ASSERT_TRUE(device.sendPiece(vt::test::Bytes({0x44, 0x06, 0x01, 0x01})));
    ASSERT_TRUE(keyboard.send(vt::test::Bytes({0xF8})));
    ASSERT_TRUE(device.sendPiece(vt::test::Bytes({0x02, 0x03, 0x04, 0x00, 0xF7})));
    ASSERT_TRUE(inbox.waitForMessages(4, 5s));
    std::this_thread::sleep_for(50ms);  // time for anything more to show
    std::vector<std::string> got;
    for (const auto& m : inbox.messages()) got.push_back(Hex(m));
    EXPECT_EQ(got, (std::vector<std::string>{" 90 3C 40", " F0 7E 7F 6 1 F7", " F8",
                                             " F0 7F 0 6 44 6 1 1 2 3 4 0 F7"}));
}

// The input is held up (the receiver does not return) while its source
// floods it: the sequencer drops what does not fit. The message that was
// in pieces then lost a part: it is dropped, not spliced with what follows
// the gap, and the input hears of the overrun.
TEST_F(AlsaLosses, AnOverrunDropsTheUnfinishedMessageAndIsToldToTheInput) {
    AlsaBackend backend;
    AlsaPeer device("VtDevice");
    HeldReceiver receiver;
    receiver.holdAt = [](const std::string& m) { return m == vt::test::Bytes({0xF8}); };
    Inbox losses;
    std::mutex lossMutex;
    std::vector<std::string> told;
    auto in = backend.openInput(device.outPort(), [&](const Bytes& m) { receiver.take(m); }, losses.errors());
    in->reportLosses([&](std::size_t size, int code, const std::string& text) {
        std::lock_guard lock(lossMutex);
        told.push_back(std::to_string(size) + " " + std::to_string(code) + " " + text);
    });
    ASSERT_TRUE(device.sendPiece(vt::test::Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44})));
    ASSERT_TRUE(device.send(vt::test::Bytes({0xF8})));  // a clock: it does not end the message
    ASSERT_TRUE(WaitUntil(5s, [&] { return receiver.held.load(); }));
    int refused = 0;
    for (int i = 0; i < 5000; ++i) refused += device.send(vt::test::Bytes({0xF8})) ? 0 : 1;
    ASSERT_GT(refused, 0) << "the sequencer took the whole flood: no overrun";
    receiver.release = true;
    auto toldNow = [&] {
        std::lock_guard lock(lossMutex);
        return told;
    };
    ASSERT_TRUE(WaitUntil(5s, [&] { return !toldNow().empty(); }));
    // The rest of the broken message, then a whole one to mark the end.
    ASSERT_TRUE(device.sendPiece(vt::test::Bytes({0x06, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0xF7})));
    const std::string marker = vt::test::Bytes({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    ASSERT_TRUE(device.sendPiece(marker));
    ASSERT_TRUE(WaitUntil(5s, [&] { auto g = receiver.got(); return !g.empty() && g.back() == marker; }));
    for (const auto& m : receiver.got())
        if (m != vt::test::Bytes({0xF8})) EXPECT_EQ(Hex(m), Hex(marker)) << "no other message, spliced or cut";
    EXPECT_EQ(toldNow().front(), "0 1 MIDI input overrun: the ALSA sequencer dropped messages before they were read");
    EXPECT_TRUE(losses.errorReports().empty());
}

// A recorder that stops reading (its queue full) refuses what Velotrak
// sends: each MMC command that did not leave is reported as a failed send
// is, once, however many subscribers refused it, and no box is shown.
TEST_F(AlsaLosses, AnMmcCommandThatASubscriberRefusesIsReportedOnceAsAFailedSend) {
    QTemporaryDir dir;
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    StillClient recorder("VtStillRecorder");
    StillClient listener("VtStillListener", 1);  // subscribed from outside; takes no message at all
    auto boxes = std::make_shared<vt::test::ScriptedBoxes>();
    auto frm = std::make_unique<vt::ui::MainFrm>(SystemBackend::platform(), boxes);
    ASSERT_TRUE(frm->Form_Load());
    frm->w.Timer1->stop();
    frm->trace.DbgModeSetup(true);
    AlsaPeer patchbay("VtPatchbay");
    ASSERT_TRUE(patchbay.connect(*patchbay.find("Velotrak:MIDI out"), listener.in()));
    vt::test::ChoosePort(frm->w.OutputDevCombo, recorder.inPort());
    QApplication::processEvents();  // the output subscribes once the choice is handled
    constexpr int kSent = 8;
    for (int i = 0; i < kSent; ++i) EXPECT_TRUE(frm->mmc.MMC_Out(frm->mmc.cmds.MMC_Stop));  // handed over
    auto reports = [&] {
        QStringList lines;
        for (const auto& line : vt::test::Lines(frm->w.TraceBuffer))
            if (line.startsWith("Error: MMC_Out")) lines << line;
        return lines;
    };
    // Every message was refused, by the listener and most also by the
    // recorder once its queue was full: each is reported once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports().size() >= kSent; }, 5000));
    QTest::qWait(50);  // time for a second report of any message to show
    EXPECT_EQ(reports().size(), kSent);
    const QStringList lines = vt::test::Lines(frm->w.TraceBuffer);
    const auto first = lines.indexOf("Error: MMC_Out - Len:6");
    ASSERT_GE(first, 0);
    ASSERT_LT(first + 1, lines.size());
    EXPECT_TRUE(lines[first + 1].startsWith("Error: 1 MIDI message not delivered: the ALSA sequencer refused it"))
        << lines[first + 1].toStdString();
    EXPECT_TRUE(boxes->shown.empty());
    frm->Form_Unload();
    frm.reset();
    QDir::setCurrent(oldDir);
}

// The window replaces the receiver while the client's thread is inside the
// old one (held up for longer than any time limit would allow): the swap
// returns only after that call has.
TEST_F(AlsaLosses, ReplacingAReceiverWaitsForTheCallInFlightHoweverLongItTakes) {
    auto client = AlsaSeqClient::open({.clientName = "VtSwap"});
    ASSERT_TRUE(client);
    struct Held : AlsaSeqReceiver {
        HeldReceiver r;
        void receive(const unsigned char* data, std::size_t size) noexcept override {
            r.take(std::string(reinterpret_cast<const char*>(data), size));
        }
    } held;
    held.r.holdAt = [](const std::string&) { return true; };
    std::atomic<bool> returned{false};
    held.r.release = false;
    client->setReceiver(&held);
    AlsaPeer peer;
    ASSERT_TRUE(peer.sendTo(client->inPort(), vt::test::Bytes({0xF1, 0x01})));
    ASSERT_TRUE(WaitUntil(5s, [&] { return held.r.held.load(); }));
    auto swap = std::async(std::launch::async, [&] {
        client->setReceiver(nullptr);
        return returned.load();
    });
    EXPECT_EQ(swap.wait_for(1500ms), std::future_status::timeout) << "returned while the receiver was in use";
    returned = true;
    held.r.release = true;
    EXPECT_TRUE(swap.get());
}

// A far port that Velotrak subscribed to goes (its program closed it) and
// comes back at the same address, where a patchbay subscribes it: switching
// away in Velotrak leaves that subscription, which is not ours.
TEST_F(AlsaLosses, ASubscriptionMadeFromOutsideAfterTheFarPortCameBackStaysWhenVelotrakSwitchesAway) {
    AlsaBackend backend;
    StillClient recorder("VtReturning", 200);
    AlsaPeer patchbay("VtPatchbay");
    Inbox errors;
    auto out = backend.openOutput(recorder.inPort(), errors.errors());
    const SeqAddress port = recorder.in();
    EXPECT_EQ(patchbay.connections(port, false), std::vector<std::string>{"Velotrak:MIDI out"});
    recorder.removePort();
    ASSERT_TRUE(errors.waitForError(5s));
    recorder.makePort();
    ASSERT_EQ(recorder.in(), port);
    EXPECT_TRUE(patchbay.connections(port, false).empty());
    ASSERT_TRUE(patchbay.connect(*patchbay.find("Velotrak:MIDI out"), port));
    out.reset();  // the user chooses another output
    EXPECT_EQ(patchbay.connections(port, false), std::vector<std::string>{"Velotrak:MIDI out"});
}

} // namespace
