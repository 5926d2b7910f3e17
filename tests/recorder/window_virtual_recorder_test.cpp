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
#include "midi/FakeBackend.h"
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
    void click(int index) { QTest::mouseClick(frm->w.Command1[index], Qt::LeftButton); }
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
    EXPECT_EQ(frm->w.OutputDevCombo->itemText(0), "Virtual recorder") << "the default output";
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

} // namespace
