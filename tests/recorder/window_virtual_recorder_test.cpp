// The whole program against the virtual recorder in its own process: the
// window over a MIDI system with no ports but "Midi Through", the recorder
// on a manual clock so that a simulated second passes at once.
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/ui/Controls.h"
#include "midi/fake/FakeBackend.h"
#include "recorder/VirtualRecorderBackend.h"
#include "support/TestText.h"
#include "support/WindowFixture.h"

namespace {

using namespace std::chrono_literals;
using vt::recorder::Recorder;
using vt::recorder::RecorderRunner;
using vt::recorder::Transport;
using vt::recorder::VirtualRecorderBackend;

class WindowVirtualRecorder : public vt::test::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        const std::vector<std::string> through{"Midi Through:Midi Through Port-0 14:0"};
        backend = std::make_shared<vt::midi::FakeBackend>(through, through);
        virtualBackend = std::make_shared<VirtualRecorderBackend>(backend, RecorderRunner::Clock::Manual);
        frm = std::make_unique<vt::ui::MainFrm>(virtualBackend, boxes);
        ASSERT_TRUE(frm->Form_Load());
        frm->w.Timer1->stop();  // the lamps' tick would repaint the track buttons
    }
    // Lets simulated time pass and the window take what the recorder sent.
    void pass(vt::recorder::Nanos d) {
        virtualBackend->recorder().Advance(d);
        pump();
    }
    // The same in steps of a quarter frame, the window taking each one as it
    // comes, as it does on the real clock: the automation acts in time.
    void passInStep(vt::recorder::Nanos d) {
        const vt::recorder::Nanos tick(1'000'000'000 / 120);
        for (vt::recorder::Nanos t{0}; t < d; t += tick) pass(tick);
    }
    void click(int index) { QTest::mouseClick(frm->w.Command1[index], Qt::LeftButton); }
    // LOC n (1..4) := hh:mm:ss.ff, chosen in its four lists.
    void setLoc(int n, int h, int m, int s, int f) {
        frm->w.hrs[n - 1]->selectFromCode(h);
        frm->w.mins[n - 1]->selectFromCode(m);
        frm->w.secs[n - 1]->selectFromCode(s);
        frm->w.frs[n - 1]->selectFromCode(f);
    }
    QString shown() const { return frm->w.TimeDisplay->text(); }
    template <class F>
    auto recorder(F&& f) {
        return virtualBackend->recorder().Inspect(std::forward<F>(f));
    }

    std::shared_ptr<VirtualRecorderBackend> virtualBackend;
};

TEST_F(WindowVirtualRecorder, StartsOnTheVirtualRecorderWhenTheSystemHasOnlyItsLoopback) {
    EXPECT_TRUE(boxes->shown.empty()) << "no 'No MIDI device' box";
    EXPECT_EQ(frm->w.InputDevCombo->currentText(), "Virtual recorder");
    EXPECT_EQ(frm->w.OutputDevCombo->itemText(0), "Default (Virtual recorder)");
    EXPECT_EQ(frm->w.OutputDevCombo->currentIndex(), 0);
}

TEST_F(WindowVirtualRecorder, PlayRollsTheTimeCodeAndStopShowsWhereTheTapeStopped) {
    click(0);
    EXPECT_EQ(frm->w.MessageDisplay->text(), "MMC Play");
    pass(1100ms);
    EXPECT_EQ(shown(), "00:00:01.02") << "the frame under the head after 1.1 s";
    EXPECT_EQ(frm->st.TimeCodeValue, 102);

    pass(1s);
    EXPECT_EQ(shown(), "00:00:02.02");
    click(1);
    pump();
    EXPECT_EQ(shown(), "00:00:02.03") << "the full frame of the stop";
    EXPECT_EQ(recorder([](const Recorder& r) { return r.transport(); }), Transport::Stopped);
}

TEST_F(WindowVirtualRecorder, RewindingToZeroStopsTheRecorderAndPressesStop) {
    click(2);  // fast forward for a second: 300 frames
    pass(1s);
    EXPECT_EQ(shown(), "00:00:10.00");
    click(3);
    EXPECT_EQ(frm->st.TransportState, 2);
    pass(2s);
    EXPECT_EQ(shown(), "00:00:00.00");
    EXPECT_EQ(frm->st.TransportState, 0) << "the display reaching zero pressed Stop";
    EXPECT_EQ(frm->w.MessageDisplay->text(), "MMC Stop");
    EXPECT_EQ(recorder([](const Recorder& r) { return r.Frame(); }), 0);
}

TEST_F(WindowVirtualRecorder, ATrackClickIsAnsweredByTheRecorderAndRecRecordsATakeOfThatTrack) {
    frm->trace.DbgModeSetup(true);
    frm->w.TraceOptions[0]->setChecked(true);  // "Input"
    QTest::mouseClick(frm->w.Track[2], Qt::LeftButton);
    pump();
    EXPECT_EQ(recorder([](const Recorder& r) { return r.readyTracks(); }), 1u << 2);
    EXPECT_TRUE(vt::test::Lines(frm->w.TraceBuffer).contains("R> F0 7F 0 6 41 4 4F 1 1 1 F7"))
        << "the recorder's report of track 3";
    EXPECT_TRUE(frm->st.TrackArmed[2]);
    EXPECT_EQ(vt::ui::BackColour(frm->w.Track[2]), vt::ui::RedColour());

    click(0);
    pass(1s);
    click(4);  // REC while playing
    EXPECT_EQ(frm->w.MessageDisplay->text(), "MMC Record");
    pass(2s);
    click(4);  // punch out
    EXPECT_EQ(frm->w.MessageDisplay->text(), "MMC Punch Out");
    const auto takes = recorder([](const Recorder& r) { return r.takes(); });
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].tracks, 1u << 2);
    EXPECT_EQ(takes[0].startFrame, 30);
    EXPECT_EQ(takes[0].endFrame, 90);
}

TEST_F(WindowVirtualRecorder, ALocateButtonSendsTheRecorderThereAndItsFullFrameShowsTheTime) {
    setLoc(2, 1, 2, 3, 4);
    QTest::mouseClick(frm->w.locate[1], Qt::LeftButton);
    pump();
    EXPECT_EQ(recorder([](const Recorder& r) { return r.Frame(); }), ((1 * 60 + 2) * 60 + 3) * 30 + 4);
    EXPECT_EQ(shown(), "01:02:03.04");
    // Play runs on from there.
    click(0);
    pass(1s);
    EXPECT_EQ(shown(), "01:02:04.03");
}

TEST_F(WindowVirtualRecorder, AnArmedPunchInAndOutPassRecordsOneTakeBetweenTheTriggerTimes) {
    setLoc(2, 0, 0, 2, 0);
    setLoc(3, 0, 0, 4, 0);
    frm->w.AutoPunch[1]->setChecked(true);
    frm->w.AutoPunch[0]->setChecked(true);
    ASSERT_TRUE(frm->st.AutoPunchInEnabled && frm->st.AutoPunchOutEnabled);
    QTest::mouseClick(frm->w.Track[0], Qt::LeftButton);
    QTest::mouseClick(frm->w.locate[0], Qt::LeftButton);  // LOC 1, 00:00:00.00
    click(0);
    passInStep(5s);

    const auto takes = recorder([](const Recorder& r) { return r.takes(); });
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].tracks, 1u);
    // With no advance, the punch comes within two frames after each point.
    EXPECT_GE(takes[0].startFrame, 60);
    EXPECT_LE(takes[0].startFrame, 62);
    EXPECT_GE(takes[0].endFrame, 120);
    EXPECT_LE(takes[0].endFrame, 122);
    EXPECT_EQ(frm->st.AutoPunchState, 3);
    EXPECT_EQ(frm->st.RecordActive, 0);
    EXPECT_EQ(recorder([](const Recorder& r) { return r.transport(); }), Transport::Playing);
}

TEST_F(WindowVirtualRecorder, AnAutoLoopStopsLocatesToLocOneAndPlaysAgain) {
    setLoc(1, 0, 0, 0, 10);
    setLoc(4, 0, 0, 1, 0);
    frm->w.AutoLoop->setChecked(true);
    QTest::mouseClick(frm->w.locate[0], Qt::LeftButton);
    click(0);
    passInStep(1100ms);
    ASSERT_TRUE(frm->w.AutoLoopDelayTimer->isActive()) << "the loop fired at LOC 4";
    // The sequence, a second apart: Stop, LOC 1, Play.
    for (int step = 0; step < 3; ++step) {
        frm->locate.AutoLoopDelayTimer_Timer();
        pass(1s);
    }
    EXPECT_EQ(recorder([](const Recorder& r) { return r.transport(); }), Transport::Playing);
    EXPECT_EQ(recorder([](const Recorder& r) { return r.Frame(); }), 10 + 30) << "a second of play from LOC 1";
    EXPECT_EQ(shown(), "00:00:01.09");
}

} // namespace
