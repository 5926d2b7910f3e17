// The program's MIDI path on real ports: the window and its MIDI component
// over the system backend, a private JACK server, and JACK clients standing for the
// recorders.
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/jack/JackBackend.h"
#include "midi/alsa/AlsaBackend.h"
#include "midi/SystemBackend.h"
#include "mmc/MmcMessages.h"
#include "support/ChoosePort.h"
#include "support/JackDelivery.h"
#include "support/JackServer.h"
#include "support/ScriptedBoxes.h"
#include "support/TestText.h"

namespace {

using vt::test::Hex;
using vt::test::Bytes;
using vt::test::ChoosePort;

using vt::test::JackPeer;
using vt::test::JackServer;
using vt::test::SentMessage;
using vt::test::ScriptedBoxes;
using vt::test::WithoutRepeats;

class WindowJack : public ::testing::Test {
protected:
    void SetUp() override {
        VT_REQUIRE_JACKD();
        server = std::make_unique<JackServer>();
        ASSERT_TRUE(server->running()) << server->failure();
        boxes = std::make_shared<ScriptedBoxes>();
    }
    void TearDown() override {
        if (frm) frm->Form_Unload();
        frm.reset();
        server.reset();
    }
    vt::ui::MainFrm& load() {
        backend = vt::midi::SystemBackend::platform();
        frm = std::make_unique<vt::ui::MainFrm>(backend, boxes);
        EXPECT_TRUE(frm->Form_Load());
        frm->w.Timer1->stop();
        return *frm;
    }

    // Waits for the messages sent to `peer` and tells what became of them:
    // the test fails on a loss of ours, and says which losses and repeats
    // it forgives as JACK's.
    void expectDelivered(const std::vector<SentMessage>& sent, JackPeer& peer) {
        auto client = vt::test::JackClientOf(backend);
        ASSERT_TRUE(client);
        vt::test::ExpectDelivered(vt::test::AwaitDelivery(*client, sent, peer, server.get()), peer.clientName());
    }
    // The number our client gives the next message it is handed.
    uint64_t nextNumber() {
        auto client = vt::test::JackClientOf(backend);
        return client ? client->sendCounts().queued : 0;
    }
    // Has `peer` send `messages` until the window shows `done`; sends them
    // again only when JACK lost them on the way to our client.
    void sendUntil(JackPeer& peer, const std::vector<std::string>& messages, const std::function<bool()>& done) {
        auto client = vt::test::JackClientOf(backend);
        ASSERT_TRUE(client);
        std::string why;
        EXPECT_TRUE(vt::test::SendUntil(peer, messages, *client, done, &why))
            << why << "; shown: " << frm->w.TimeDisplay->text().toStdString();
    }
    // Sends `message` through MMC_Out and notes it as sent to `to`.
    void send(const std::string& message, std::vector<SentMessage>& to) {
        auto client = vt::test::JackClientOf(backend);
        ASSERT_TRUE(client);
        const uint64_t number = client->sendCounts().queued;
        ASSERT_TRUE(frm->mmc.MMC_Out(message));
        // One message handed to our client, which counts it as given.
        ASSERT_EQ(client->sendCounts().queued, number + 1);
        to.push_back({number, message});
    }

    std::unique_ptr<JackServer> server;
    std::shared_ptr<ScriptedBoxes> boxes;
    std::shared_ptr<vt::midi::MidiBackend> backend;
    std::unique_ptr<vt::ui::MainFrm> frm;
};

TEST_F(WindowJack, LocateAndThePrebuiltMessagesArriveByteForByteAndInOrder) {
    JackPeer recorder("VtRecorder");
    auto& f = load();
    ChoosePort(f.w.OutputDevCombo, recorder.inPort());
    const auto& c = f.mmc.cmds;
    std::vector<std::string> sent{f.mmc.MMC_BuildLocate(1, 2, 3, 4), c.MMC_Stop, c.MMC_Play, c.MMC_FF,
                                  c.MMC_Rewind, c.MMC_RecStrobe, c.MMC_RecExit, c.MMC_JogOn, c.MMC_JogOff,
                                  c.MMC_JogRev, c.MMC_JogFwd, c.MMC_ShuttleRev, c.MMC_ShuttleFwd};
    std::vector<SentMessage> numbered;
    for (const auto& m : sent) {
        send(m, numbered);
        QTest::qWait(1);  // about one message a millisecond
    }
    expectDelivered(numbered, recorder);
    EXPECT_EQ(Hex(sent[0]), " F0 7F 0 6 44 6 1 1 2 3 4 0 F7");
}

TEST_F(WindowJack, TrackClicksArriveByteForByteAndTheRecordersStatusReportLightsTheButton) {
    JackPeer recorder("VtRecorder");
    auto& f = load();
    ChoosePort(f.w.InputDevCombo, recorder.outPort());
    ChoosePort(f.w.OutputDevCombo, recorder.inPort());
    f.w.menuMDMTrackCount[1]->trigger();  // one 24-track machine
    f.w.menuMDMDeviceType[1]->trigger();  // one bit at a time

    // Armed, then disarmed again.
    const std::string armed = Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x02, 0x01, 0x01, 0xF7});
    const std::string disarmed = Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x02, 0x01, 0x00, 0xF7});
    const uint64_t first = nextNumber();
    QTest::mouseClick(f.w.Track[9], Qt::LeftButton);
    QTest::mouseClick(f.w.Track[9], Qt::LeftButton);
    expectDelivered({{first, armed}, {first + 1, disarmed}}, recorder);
    ASSERT_FALSE(f.st.TrackArmed[9]);

    // The recorder reports track 10 record-ready after all.
    sendUntil(recorder, {armed}, [&] { return f.st.TrackArmed[9]; });
    EXPECT_EQ(vt::ui::BackColour(f.w.Track[9]), vt::ui::RedColour());
    for (int i = 0; i < 24; ++i)
        if (i != 9) EXPECT_FALSE(f.st.TrackArmed[static_cast<std::size_t>(i)]) << i;
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowJack, ReceivedMessagesReachTheComponentInOrderOnTheWindowThread) {
    JackPeer recorder("VtRecorder");
    auto backend = vt::midi::SystemBackend::platform();
    QObject context;
    vt::midi::MidiInput in(backend, [&](std::function<void()> fn) {
        QMetaObject::invokeMethod(&context, std::move(fn), Qt::QueuedConnection);
    });
    struct Seen { int status; int data1; std::string text; bool windowThread; };
    std::vector<Seen> seen;
    in.Message = [&] {
        while (in.QueuedMessageCount() > 0) {
            seen.push_back({in.MessageStatus(), in.MessageData1(), in.MessageText(),
                            QThread::currentThread() == qApp->thread()});
            in.PortCommand(vt::midi::NextMessage);
        }
    };
    const int16_t count = in.DeviceCount();
    int16_t index = -1;
    for (int16_t i = 0; i < count; ++i) {
        in.setDeviceIndex(i);
        if (in.DeviceName() == recorder.outPort()) index = i;
    }
    ASSERT_GE(index, 0);
    in.setDeviceIndex(index);
    in.PortCommand(vt::midi::Open);
    in.PortCommand(vt::midi::Start);

    const std::vector<std::string> messages{
        Bytes({0xF1, 0x04}), Bytes({0xF1, 0x10}), Bytes({0xF1, 0x23}),
        Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7}),
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0xF7}),
        Bytes({0xF1, 0x30})};
    for (const auto& m : messages) ASSERT_TRUE(recorder.send(m));
    // All of them, in order (JACK's losses aside, which are told).
    auto client = vt::test::JackClientOf(backend);
    ASSERT_TRUE(client);
    vt::test::ExpectDelivered(vt::test::AwaitArrivals(recorder, 0, messages,
                                                      [&] {
                                                          QApplication::processEvents();
                                                          std::vector<std::string> texts;
                                                          for (auto& s : seen) texts.push_back(s.text);
                                                          return texts;
                                                      },
                                                      *client, server.get()),
                              "the component");
    for (const auto& s : seen) {
        SCOPED_TRACE(Hex(s.text));
        EXPECT_EQ(s.status, static_cast<unsigned char>(s.text[0]));
        EXPECT_EQ(s.data1, static_cast<unsigned char>(s.text[1]));
        EXPECT_TRUE(s.windowThread);
    }
    in.PortCommand(vt::midi::Stop);
    in.PortCommand(vt::midi::Close);
}

TEST_F(WindowJack, SwitchingPortEntriesAThousandTimesUnderTimeCodeLosesNothingSentOrReceived) {
    JackPeer a("VtRecorderA");
    JackPeer b("VtRecorderB");
    auto& f = load();
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        for (int i = 0; streaming; ++i) {
            a.send(Bytes({0xF1, (i % 8) << 4 | (i & 0x0F)}));
            b.send(Bytes({0xF1, (i % 8) << 4 | (i & 0x0F)}));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<SentMessage> toA, toB;
    int16_t piecesSeen = 0;  // of the time code, all rounds together
    for (int round = 0; round < 1000; ++round) {
        JackPeer& peer = round % 2 ? b : a;
        ChoosePort(f.w.InputDevCombo, peer.outPort());
        ChoosePort(f.w.OutputDevCombo, peer.inPort());
        send(f.mmc.MMC_BuildLocate(0, 0, round / 30, round % 30), round % 2 ? toB : toA);
        QApplication::processEvents();  // time code keeps flowing into the window
        piecesSeen |= f.st.MtcPiecesSeen;
    }
    streaming = false;
    stream.join();
    // Every message reaches the recorder it was sent to, and no other.
    expectDelivered(toA, a);
    expectDelivered(toB, b);
    EXPECT_EQ(f.MIDIInput1->PortState(), vt::midi::Started);
    // Time code reached the window through the switches, and its queue
    // lost nothing.
    EXPECT_EQ(piecesSeen, 255);
    EXPECT_EQ(f.MIDIInput1->droppedCount(), 0u);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowJack, TheProgramIsOneJackClientWhosePortsStayFromStartToExit) {
    JackPeer a("VtRecorderA");
    JackPeer b("VtRecorderB");
    auto ours = [&] {
        std::vector<std::string> found;
        for (auto& port : a.allPorts())
            if (port.rfind("Velotrak", 0) == 0) found.push_back(port);
        return found;
    };
    const std::vector<std::string> all{"Velotrak:MIDI in", "Velotrak:MIDI out", "Velotrak:Control in"};

    // Before start-up chooses any device.
    auto backend = vt::midi::SystemBackend::platform();
    EXPECT_EQ(ours(), all);
    frm = std::make_unique<vt::ui::MainFrm>(backend, boxes);
    ASSERT_TRUE(frm->Form_Load());
    auto& f = *frm;
    for (int round = 0; round < 4; ++round) {
        JackPeer& peer = round % 2 ? b : a;
        ChoosePort(f.w.InputDevCombo, peer.outPort());
        ChoosePort(f.w.OutputDevCombo, peer.inPort());
        ASSERT_TRUE(f.mmc.MMC_Out(f.mmc.cmds.MMC_Stop));
        EXPECT_EQ(ours(), all);
    }
    f.Form_Unload();
    EXPECT_EQ(ours(), all);
    frm.reset();
    backend.reset();
    EXPECT_TRUE(ours().empty());

    // One client came and went, and no other of ours (JACK tells of a
    // client's going a little later).
    auto ourClients = [&] {
        std::vector<std::string> events;
        for (auto& event : a.clientEvents())
            if (event.find("Velotrak") != std::string::npos) events.push_back(event);
        return events;
    };
    (void)QTest::qWaitFor([&] { return ourClients().size() >= 2; }, 2000);
    EXPECT_EQ(ourClients(), (std::vector<std::string>{"+Velotrak", "-Velotrak"}));
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowJack, ChoosingAnOutputConnectsAtOnceAndDropsOnlyThePreviousChoice) {
    JackPeer a("VtRecorderA");
    JackPeer b("VtRecorderB");
    JackPeer patched("VtPatched");
    auto& f = load();
    ASSERT_TRUE(a.connect("Velotrak:MIDI out", patched.inPort()));  // made in a patchbay
    auto connected = [&] { return a.connections("Velotrak:MIDI out"); };
    auto settle = [] { QTest::qWait(50); };

    ChoosePort(f.w.OutputDevCombo, b.inPort());
    settle();
    EXPECT_EQ(connected(), (std::vector<std::string>{patched.inPort(), b.inPort()}));
    ChoosePort(f.w.OutputDevCombo, a.inPort());
    settle();
    EXPECT_EQ(connected(), (std::vector<std::string>{patched.inPort(), a.inPort()}));

    // A message goes to every connection of our output port.
    std::vector<SentMessage> sent;
    send(f.mmc.cmds.MMC_Play, sent);
    EXPECT_EQ(Hex(sent.front().bytes), " F0 7F 0 6 3 F7");
    expectDelivered(sent, a);
    expectDelivered(sent, patched);
    EXPECT_TRUE(b.received().empty());
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowJack, AConnectionMadeFromOutsideDeliversTimeCodeToTheWindow) {
    JackPeer listed("VtRecorderA");
    auto& f = load();  // start-up listens to the first input listed
    ASSERT_EQ(f.MIDIInput1->DeviceName(), listed.outPort());
    JackPeer recorder("VtRecorderB");  // not in the lists: it came later
    ASSERT_TRUE(recorder.connect(recorder.outPort(), "Velotrak:MIDI in"));

    // 01:02:03.04 at 30 fps, pieces 0 to 7.
    auto time = [&](int frames) {
        std::vector<std::string> pieces;
        for (int d : {0x00 | frames, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x76}) pieces.push_back(Bytes({0xF1, d}));
        return pieces;
    };
    sendUntil(recorder, time(4), [&] { return f.w.TimeDisplay->text() == "01:02:03.05"; });

    // Choosing the listed input again leaves the outside connection.
    ChoosePort(f.w.InputDevCombo, listed.outPort());
    sendUntil(recorder, time(8), [&] { return f.w.TimeDisplay->text() == "01:02:03.09"; });
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowJack, AfterTheRecorderLeftAndCameBackChoosingItAgainDeliversTheNextMessage) {
    auto recorder = std::make_unique<JackPeer>("VtRecorder");
    auto& f = load();
    f.trace.DbgModeSetup(true);
    f.w.TraceOptions[1]->setChecked(true);
    ChoosePort(f.w.OutputDevCombo, recorder->inPort());
    const std::string stop = f.mmc.cmds.MMC_Stop, play = f.mmc.cmds.MMC_Play;
    uint64_t number = nextNumber();
    QTest::mouseClick(f.w.Command1[1], Qt::LeftButton);  // Stop reaches it
    expectDelivered({{number, stop}}, *recorder);

    recorder.reset();  // the recorder's client goes away...
    QTest::mouseClick(f.w.Command1[1], Qt::LeftButton);  // ...a message meanwhile is lost, nothing breaks
    recorder = std::make_unique<JackPeer>("VtRecorder");  // ...and comes back
    ChoosePort(f.w.OutputDevCombo, recorder->inPort());
    f.w.TraceBuffer->clear();

    number = nextNumber();
    QTest::mouseClick(f.w.Command1[0], Qt::LeftButton);  // Play
    expectDelivered({{number, play}}, *recorder);
    EXPECT_EQ(vt::test::Lines(f.w.TraceBuffer), QStringList{"T> F0 7F 0 6 3 F7"});
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowJack, ARecorderThatGoesBetweenTwoMessagesIsReportedOnceAndTheNextChoiceWorks) {
    auto recorder = std::make_unique<JackPeer>("VtRecorder");
    JackPeer other("VtOther");
    auto& f = load();
    ChoosePort(f.w.OutputDevCombo, recorder->inPort());
    uint64_t number = nextNumber();
    QTest::mouseClick(f.w.Command1[1], Qt::LeftButton);  // Stop reaches it
    expectDelivered({{number, f.mmc.cmds.MMC_Stop}}, *recorder);

    recorder.reset();  // the recorder's client closes
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes->shown.empty(); }));
    EXPECT_EQ(boxes->shown[0].title, "MMC Midi Output Error");
    EXPECT_EQ(boxes->shown[0].text, "MIDI port lost: VtRecorder:in has gone");
    QTest::mouseClick(f.w.Command1[0], Qt::LeftButton);  // Play meanwhile is lost, and not reported again
    QTest::qWait(200);
    EXPECT_EQ(boxes->shown.size(), 1u);

    ChoosePort(f.w.OutputDevCombo, other.inPort());
    number = nextNumber();
    QTest::mouseClick(f.w.Command1[0], Qt::LeftButton);
    expectDelivered({{number, Bytes({0xF0, 0x7F, 0x00, 0x06, 0x03, 0xF7})}}, other);
    EXPECT_EQ(boxes->shown.size(), 1u);
}

TEST_F(WindowJack, AServerThatStopsIsReportedAndOneStartedAgainIsUsedOnceThePortsAreChosenAgain) {
    JackPeer recorder("VtRecorder");  // goes with its server
    auto& f = load();
    f.display.SetProgDisplayMode(3);  // reports go to the trace
    ChoosePort(f.w.InputDevCombo, recorder.outPort());
    ChoosePort(f.w.OutputDevCombo, recorder.inPort());
    const uint64_t number = nextNumber();
    QTest::mouseClick(f.w.Command1[1], Qt::LeftButton);  // Stop reaches it
    expectDelivered({{number, f.mmc.cmds.MMC_Stop}}, recorder);
    const std::string name = server->name();
    server->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return vt::test::Lines(f.w.TraceBuffer).contains("OUT MIDI port lost: the JACK server has stopped");
    })) << vt::test::Lines(f.w.TraceBuffer).join("\n").toStdString();
    // The window goes on: a command while no server runs is lost.
    QTest::mouseClick(f.w.Command1[0], Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(f.st.TransportState, 1);

    JackServer again(name);
    ASSERT_TRUE(again.running()) << again.failure();
    JackPeer back("VtRecorder");
    ChoosePort(f.w.InputDevCombo, back.outPort());
    ChoosePort(f.w.OutputDevCombo, back.inPort());
    const uint64_t onNewServer = nextNumber();  // the new server's client counts afresh
    QTest::mouseClick(f.w.Command1[1], Qt::LeftButton);  // Stop
    expectDelivered({{onNewServer, Bytes({0xF0, 0x7F, 0x00, 0x06, 0x01, 0xF7})}}, back);
    const std::string fullFrame = Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0xF7});
    sendUntil(back, {fullFrame}, [&] { return f.w.TimeDisplay->text() == "01:02:03.04"; });
    EXPECT_TRUE(boxes->shown.empty());
    // The window goes before this server does.
    f.Form_Unload();
    frm.reset();
}

TEST(WindowNoMidiSystem, StartupEndsWithBothWarningsWhenNoSystemOpens) {
    // No JACK server under this name, and no ALSA sequencer: this machine's
    // CI has none, and elsewhere the sequencer's configuration is made
    // unreadable.
    const char* previous = std::getenv("JACK_DEFAULT_SERVER");
    const std::string saved = previous ? previous : "";
    ::setenv("JACK_DEFAULT_SERVER", "vt_nobody_runs_this_server", 1);
    const char* previousAlsa = std::getenv("ALSA_CONFIG_PATH");
    const std::string savedAlsa = previousAlsa ? previousAlsa : "";
    ::setenv("ALSA_CONFIG_PATH", "/nonexistent/velotrak-test-alsa.conf", 1);
    std::vector<std::shared_ptr<vt::midi::MidiBackend>> systems{std::make_shared<vt::midi::AlsaBackend>(),
                                                                std::make_shared<vt::midi::JackBackend>()};

    auto boxes = std::make_shared<ScriptedBoxes>();
    {
        vt::ui::MainFrm f(std::make_shared<vt::midi::SystemBackend>(systems), boxes);
        EXPECT_TRUE(f.Form_Load());
        EXPECT_TRUE(f.isVisible());
        f.Form_Unload();
    }
    if (previous) ::setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
    else ::unsetenv("JACK_DEFAULT_SERVER");
    if (previousAlsa) ::setenv("ALSA_CONFIG_PATH", savedAlsa.c_str(), 1);
    else ::unsetenv("ALSA_CONFIG_PATH");
    ASSERT_EQ(boxes->shown.size(), 2u);
    EXPECT_EQ(boxes->shown[0].text, "No MIDI input device detected!");
    EXPECT_EQ(boxes->shown[1].text, "No MIDI output device detected!");
}

} // namespace
