// The program's MIDI path on the ALSA sequencer: the window and its MIDI
// component over the system backend, and sequencer clients standing for the
// recorders.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "support/AlsaPeer.h"
#include "support/ChoosePort.h"
#include "support/ScriptedBoxes.h"
#include "support/TestText.h"

namespace {

using vt::test::AlsaPeer;
using vt::test::Bytes;
using vt::test::ChoosePort;
using vt::test::Hex;
using vt::test::ScriptedBoxes;

std::string Listing(const std::vector<std::string>& got) {
    std::string all;
    for (auto& m : got) all += Hex(m) + "\n";
    return all;
}

class WindowAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        VT_REQUIRE_ALSA_SEQUENCER();
        oldDir = QDir::currentPath();
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        QDir::setCurrent(dir->path());
        boxes = std::make_shared<ScriptedBoxes>();
    }
    void TearDown() override {
        if (frm) frm->Form_Unload();
        frm.reset();
        if (dir) QDir::setCurrent(oldDir);
    }
    vt::ui::MainFrm& load() {
        frm = std::make_unique<vt::ui::MainFrm>(vt::midi::SystemBackend::platform(), boxes);
        EXPECT_TRUE(frm->Form_Load());
        frm->w.Timer1->stop();
        return *frm;
    }

    QString oldDir;
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<ScriptedBoxes> boxes;
    std::unique_ptr<vt::ui::MainFrm> frm;
};

TEST_F(WindowAlsa, TheProgramIsOneSequencerClientWhosePortsStayFromStartToExit) {
    AlsaPeer a("VtRecorderA");
    AlsaPeer b("VtRecorderB");
    const std::vector<std::string> all{"Velotrak:MIDI in", "Velotrak:MIDI out", "Velotrak:Control in"};
    auto ours = [&] { return a.portsOf("Velotrak"); };

    // Before start-up chooses any device.
    auto backend = vt::midi::SystemBackend::platform();
    EXPECT_EQ(ours(), all);
    frm = std::make_unique<vt::ui::MainFrm>(backend, boxes);
    ASSERT_TRUE(frm->Form_Load());
    auto& f = *frm;
    for (int round = 0; round < 4; ++round) {
        AlsaPeer& peer = round % 2 ? b : a;
        ChoosePort(f.w.InputDevCombo, peer.outPort());
        ChoosePort(f.w.OutputDevCombo, peer.inPort());
        QApplication::processEvents();  // the output subscribes once the choice is handled
        ASSERT_TRUE(f.mmc.MMC_Out(f.mmc.cmds.MMC_Stop));
        EXPECT_EQ(ours(), all);
        // Our input and output are subscribed to the chosen recorder only.
        EXPECT_EQ(a.connections(peer.out(), true), std::vector<std::string>{"Velotrak:MIDI in"});
        EXPECT_EQ(a.connections(peer.in(), false), std::vector<std::string>{"Velotrak:MIDI out"});
    }
    ASSERT_TRUE(a.waitForReceived(2, std::chrono::seconds(5)));
    ASSERT_TRUE(b.waitForReceived(2, std::chrono::seconds(5)));
    f.Form_Unload();
    EXPECT_EQ(ours(), all);
    frm.reset();
    backend.reset();
    EXPECT_TRUE(ours().empty());

    // One client came and went, and no other of ours.
    auto ourClients = [&] {
        std::vector<std::string> events;
        for (auto& event : a.clientEvents())
            if (event.find("Velotrak") != std::string::npos && event.find("Recorder") == std::string::npos)
                events.push_back(event);
        return events;
    };
    (void)QTest::qWaitFor([&] { return ourClients().size() >= 2; }, 2000);
    EXPECT_EQ(ourClients(), (std::vector<std::string>{"+Velotrak", "-Velotrak"}));
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowAlsa, LocateAndThePrebuiltMessagesArriveByteForByteAndInOrder) {
    AlsaPeer recorder("VtRecorder");
    auto& f = load();
    ChoosePort(f.w.OutputDevCombo, recorder.inPort());
    const auto& c = f.mmc.cmds;
    std::vector<std::string> sent{f.mmc.MMC_BuildLocate(1, 2, 3, 4), c.MMC_Stop, c.MMC_Play, c.MMC_FF,
                                  c.MMC_Rewind, c.MMC_RecStrobe, c.MMC_RecExit, c.MMC_JogOn, c.MMC_JogOff,
                                  c.MMC_JogRev, c.MMC_JogFwd, c.MMC_ShuttleRev, c.MMC_ShuttleFwd};
    for (const auto& m : sent) ASSERT_TRUE(f.mmc.MMC_Out(m));  // back to back: nothing waits
    ASSERT_TRUE(recorder.waitForReceived(sent.size(), std::chrono::seconds(10)));
    auto got = recorder.received();
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(Hex(got[i]), Hex(sent[i])) << "message " << i;
    EXPECT_EQ(Hex(got[0]), " F0 7F 0 6 44 6 1 1 2 3 4 0 F7");
}

TEST_F(WindowAlsa, TrackClicksArriveByteForByteAndTheRecordersStatusReportLightsTheButton) {
    AlsaPeer recorder("VtRecorder");
    auto& f = load();
    ChoosePort(f.w.InputDevCombo, recorder.outPort());
    ChoosePort(f.w.OutputDevCombo, recorder.inPort());
    f.w.menuMDMTrackCount[1]->trigger();  // one 24-track machine
    f.w.menuMDMDeviceType[1]->trigger();  // one bit at a time

    QTest::mouseClick(f.w.Track[9], Qt::LeftButton);  // armed...
    QTest::mouseClick(f.w.Track[9], Qt::LeftButton);  // ...and disarmed again
    ASSERT_TRUE(recorder.waitForReceived(2, std::chrono::seconds(10)));
    auto got = recorder.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Hex(got[0]), Hex(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x02, 0x01, 0x01, 0xF7})));
    EXPECT_EQ(Hex(got[1]), Hex(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x02, 0x01, 0x00, 0xF7})));
    ASSERT_FALSE(f.st.TrackArmed[9]);

    // The recorder reports track 10 record-ready after all.
    ASSERT_TRUE(recorder.send(got[0]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.st.TrackArmed[9]; }, 5000));
    EXPECT_EQ(vt::ui::BackColour(f.w.Track[9]), vt::ui::RedColour());
    for (int i = 0; i < 24; ++i)
        if (i != 9) EXPECT_FALSE(f.st.TrackArmed[static_cast<std::size_t>(i)]) << i;
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowAlsa, ChoosingAnOutputSubscribesAtOnceAndDropsOnlyThePreviousChoice) {
    AlsaPeer a("VtRecorderA");
    AlsaPeer b("VtRecorderB");
    AlsaPeer patched("VtPatched");
    auto& f = load();
    const auto ourOut = *a.find("Velotrak:MIDI out");
    ASSERT_TRUE(a.connect(ourOut, patched.in()));  // made with aconnect
    auto readers = [&] {  // in any order: the sequencer keeps its own
        auto names = a.connections(ourOut, true);
        std::sort(names.begin(), names.end());
        return names;
    };

    ChoosePort(f.w.OutputDevCombo, b.inPort());
    QApplication::processEvents();
    EXPECT_EQ(readers(), (std::vector<std::string>{patched.inPort(), b.inPort()}));
    ChoosePort(f.w.OutputDevCombo, a.inPort());
    QApplication::processEvents();
    EXPECT_EQ(readers(), (std::vector<std::string>{patched.inPort(), a.inPort()}));

    // A message goes to every subscriber of our output port.
    ASSERT_TRUE(f.mmc.MMC_Out(f.mmc.cmds.MMC_Play));
    ASSERT_TRUE(a.waitForReceived(1, std::chrono::seconds(2)));
    ASSERT_TRUE(patched.waitForReceived(1, std::chrono::seconds(2)));
    EXPECT_EQ(Hex(a.received().front()), " F0 7F 0 6 3 F7");
    EXPECT_EQ(Hex(patched.received().front()), " F0 7F 0 6 3 F7");
    EXPECT_TRUE(b.received().empty());
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowAlsa, ASubscriptionMadeFromOutsideDeliversTimeCodeToTheWindow) {
    AlsaPeer listed("VtRecorderA");
    auto& f = load();
    ChoosePort(f.w.InputDevCombo, listed.outPort());
    AlsaPeer recorder("VtRecorderB");  // not in the lists: it came later
    ASSERT_TRUE(recorder.connect(recorder.out(), *recorder.find("Velotrak:MIDI in")));

    // 01:02:03.04 at 30 fps, pieces 0 to 7.
    auto sendTime = [&](int frames) {
        for (int d : {0x00 | frames, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x76})
            ASSERT_TRUE(recorder.send(Bytes({0xF1, d})));
    };
    sendTime(4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.w.TimeDisplay->text() == "01:02:03.05"; }, 5000))
        << "shown: " << f.w.TimeDisplay->text().toStdString();

    // Choosing the listed input again leaves the outside subscription.
    ChoosePort(f.w.InputDevCombo, listed.outPort());
    sendTime(8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.w.TimeDisplay->text() == "01:02:03.09"; }, 5000))
        << "shown: " << f.w.TimeDisplay->text().toStdString();
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowAlsa, ARecorderThatGoesIsReportedOnceAndChoosingItAgainWhenItIsBackDeliversTheNextMessage) {
    auto recorder = std::make_unique<AlsaPeer>("VtRecorder");
    auto& f = load();
    ChoosePort(f.w.InputDevCombo, recorder->outPort());
    ChoosePort(f.w.OutputDevCombo, recorder->inPort());
    QTest::mouseClick(f.w.Command1[1], Qt::LeftButton);  // Stop reaches it
    ASSERT_TRUE(recorder->waitForReceived(1, std::chrono::seconds(5)));

    recorder.reset();  // unplugged
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes->shown.empty(); }));
    EXPECT_EQ(boxes->shown[0].title, "MMC Midi Output Error");
    EXPECT_EQ(boxes->shown[0].text, "MIDI port lost: VtRecorder:in has gone");
    QTest::mouseClick(f.w.Command1[0], Qt::LeftButton);  // Play meanwhile is lost, and not reported again
    QTest::qWait(200);
    EXPECT_EQ(boxes->shown.size(), 1u);  // the input's report is not shown

    recorder = std::make_unique<AlsaPeer>("VtRecorder");  // plugged in again
    ChoosePort(f.w.InputDevCombo, recorder->outPort());
    ChoosePort(f.w.OutputDevCombo, recorder->inPort());
    QTest::mouseClick(f.w.Command1[1], Qt::LeftButton);
    ASSERT_TRUE(recorder->waitForReceived(1, std::chrono::seconds(5)));
    EXPECT_EQ(Hex(recorder->received()[0]), " F0 7F 0 6 1 F7");
    ASSERT_TRUE(recorder->send(Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0xF7})));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.w.TimeDisplay->text() == "01:02:03.04"; }));
    EXPECT_EQ(boxes->shown.size(), 1u);
}

TEST_F(WindowAlsa, SwitchingPortEntriesAThousandTimesUnderTimeCodeLosesNothingSentOrReceived) {
    AlsaPeer a("VtRecorderA");
    AlsaPeer b("VtRecorderB");
    auto& f = load();
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        for (int i = 0; streaming; ++i) {
            a.send(Bytes({0xF1, (i % 8) << 4 | (i & 0x0F)}));
            b.send(Bytes({0xF1, (i % 8) << 4 | (i & 0x0F)}));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::string> toA, toB;
    int16_t piecesSeen = 0;  // of the time code, all rounds together
    for (int round = 0; round < 1000; ++round) {
        AlsaPeer& peer = round % 2 ? b : a;
        ChoosePort(f.w.InputDevCombo, peer.outPort());
        ChoosePort(f.w.OutputDevCombo, peer.inPort());
        const std::string m = f.mmc.MMC_BuildLocate(0, 0, round / 30, round % 30);
        ASSERT_TRUE(f.mmc.MMC_Out(m));
        (round % 2 ? toB : toA).push_back(m);
        QApplication::processEvents();  // time code keeps flowing into the window
        piecesSeen |= f.st.MtcPiecesSeen;
    }
    streaming = false;
    stream.join();
    // Every message reaches the recorder it was sent to, and no other.
    a.waitForReceived(toA.size(), std::chrono::seconds(10));
    b.waitForReceived(toB.size(), std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // time for a stray one to show
    EXPECT_EQ(Listing(a.received()), Listing(toA));
    EXPECT_EQ(Listing(b.received()), Listing(toB));
    EXPECT_EQ(f.MIDIInput1->PortState(), vt::midi::Started);
    // Time code reached the window through the switches, and its queue
    // lost nothing.
    EXPECT_EQ(piecesSeen, 255);
    EXPECT_EQ(f.MIDIInput1->droppedCount(), 0u);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowAlsa, TenThousandFullFramesThatArriveWhileTheWindowIsBusyAreAllShownInOrder) {
    AlsaPeer recorder("VtRecorder");
    auto& f = load();
    ChoosePort(f.w.InputDevCombo, recorder.outPort());
    QStringList captions;
    QObject::connect(f.w.TimeDisplay, &vt::ui::ChangeLabel::Change, frm.get(),
                     [&] { captions << f.w.TimeDisplay->text(); });
    // Full frame i carries a time of its own in hour 1. They arrive paced,
    // 8 a millisecond (66 times a recorder's time code), while the window
    // thread is busy sending them.
    constexpr int kCount = 10000;
    auto time = [](int i) { return QString::asprintf("01:%02d:%02d.%02d", i / 1800, i / 30 % 60, i % 30); };
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCount; ++i) {
        if (i % 8 == 0) std::this_thread::sleep_until(start + std::chrono::milliseconds(i / 8));
        ASSERT_TRUE(recorder.send(Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 1, i / 1800, i / 30 % 60, i % 30, 0xF7})));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return captions.size() >= kCount; }, 20000)) << captions.size();
    EXPECT_EQ(f.MIDIInput1->receivedCount(), static_cast<uint64_t>(kCount));
    EXPECT_EQ(f.MIDIInput1->droppedCount(), 0u);
    int outOfOrder = 0;
    for (int i = 0; i < kCount; ++i)
        if (captions[i] != time(i) && outOfOrder++ < 5)
            ADD_FAILURE() << "caption " << i << " is " << captions[i].toStdString();
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(WindowAlsa, AConfigurationFindsItsPortsByNameWhenTheSequencerListsThemInAnotherOrder) {
    // The sequencer numbers a new client with the lowest number free and
    // lists clients by number: a client that goes leaves a gap that the
    // next one fills, ahead of those that stayed.
    auto placeholder = std::make_unique<AlsaPeer>("VtPlaceholder");
    AlsaPeer chosen("VtRecorderB");
    placeholder.reset();
    auto& f = load();
    ChoosePort(f.w.InputDevCombo, chosen.outPort());
    ChoosePort(f.w.OutputDevCombo, chosen.inPort());
    const int savedIn = f.w.InputDevCombo->currentIndex(), savedOut = f.w.OutputDevCombo->currentIndex();
    ASSERT_TRUE(f.config.SaveConfig("ports.ini"));
    f.Form_Unload();
    frm.reset();

    // Next session: a client came ahead of it, so the saved positions point
    // elsewhere.
    AlsaPeer earlier("VtRecorderC");
    auto& g = load();
    ASSERT_NE(g.w.InputDevCombo->itemText(savedIn).toStdString(), chosen.outPort());
    ASSERT_NE(g.w.OutputDevCombo->itemText(savedOut).toStdString(), chosen.inPort());
    ASSERT_TRUE(g.config.ReadConfig("ports.ini"));
    EXPECT_EQ(g.w.InputDevCombo->currentText().toStdString(), chosen.outPort());
    EXPECT_EQ(g.w.OutputDevCombo->currentText().toStdString(), chosen.inPort());
    EXPECT_EQ(g.MIDIInput1->PortState(), vt::midi::Started);
    QApplication::processEvents();
    ASSERT_TRUE(g.mmc.MMC_Out(g.mmc.cmds.MMC_Play));
    ASSERT_TRUE(chosen.waitForReceived(1, std::chrono::seconds(5)));
    EXPECT_EQ(Hex(chosen.received().front()), " F0 7F 0 6 3 F7");
    ASSERT_TRUE(chosen.send(Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0xF7})));
    EXPECT_TRUE(QTest::qWaitFor([&] { return g.w.TimeDisplay->text() == "01:02:03.04"; }));
    EXPECT_TRUE(earlier.received().empty());
    EXPECT_TRUE(boxes->shown.empty());
}

} // namespace
