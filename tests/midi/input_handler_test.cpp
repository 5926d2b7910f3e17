// The input handler of the window: messages injected through the fake MIDI
// system, one Message event per pump, as the recorder would send them.
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/ui/Controls.h"
#include "mmc/MmcMessages.h"
#include "support/WindowFixture.h"
#include "support/TestText.h"
#include "support/TimeCode.h"

using vt::test::WindowFixture;

namespace {

using vt::test::Bytes;
using vt::test::Lines;

using vt::test::Pieces;
using vt::test::QuarterFrame;

// MASKED WRITE of TRACK RECORD READY: F0 7F dev 06 41 04 4F n mask data F7.
std::string TrackReport(int dev, int n, int mask, int data) {
    return Bytes({0xF0, 0x7F, dev, 0x06, 0x41, 0x04, 0x4F, n, mask, data, 0xF7});
}

class InputHandlerTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        loadWindow();
        // The lamp tick repaints the track buttons; tests look at the colours
        // that the handler gives them.
        frm->w.Timer1->stop();
        QObject::connect(frm->w.TimeDisplay, &vt::ui::ChangeLabel::Change, frm.get(),
                         [this] { captions << frm->w.TimeDisplay->text(); });
    }
    // One message, one Message event.
    void feed(const std::string& msg) {
        backend->inject("In A", msg);
        pump();
    }
    void feedPieces(const std::vector<int>& pieces) {
        for (int d : pieces) feed(QuarterFrame(d));
    }
    void setDebug(bool on) { frm->trace.DbgModeSetup(on); }
    QString shown() const { return frm->w.TimeDisplay->text(); }
    std::array<bool, 24> redTracks() const {
        std::array<bool, 24> red{};
        for (int i = 0; i < 24; ++i) red[i] = vt::ui::BackColour(frm->w.Track[i]) == vt::ui::RedColour();
        return red;
    }
    int16_t queued() const { return frm->MIDIInput1->QueuedMessageCount(); }

    QStringList captions;  // every caption the display took, in order
};

TEST_F(InputHandlerTest, EightQuarterFramesShowTheTimeOneFrameLaterOnlyAtPieceSeven) {
    setDebug(true);
    frm->w.TraceOptions[3]->setChecked(true);
    const auto pieces = Pieces(1, 2, 3, 4);
    ASSERT_EQ(pieces, (std::vector<int>{0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x70 | 6}));
    for (int i = 0; i < 7; ++i) feed(QuarterFrame(pieces[i]));
    EXPECT_EQ(shown(), "00:00:00.00");
    EXPECT_EQ(frm->st.TimeCodeValue, 0);
    EXPECT_EQ(frm->st.MtcPiecesSeen, 15);
    EXPECT_EQ(queued(), 3) << "pieces 4 to 6 change nothing shown: they wait for piece 7";

    feed(QuarterFrame(pieces[7]));
    EXPECT_EQ(shown(), "01:02:03.05");
    EXPECT_EQ(frm->st.TimeCodeValue, 1020305);
    EXPECT_EQ(frm->st.MtcPiecesSeen, 255);
    EXPECT_EQ(Lines(frm->w.TraceBuffer), QStringList{"01:02:03.05 mtc"});

    // The next eight pieces: piece 3 brings the new frames and seconds with
    // the minutes and hours from before, piece 7 the whole new time.
    const auto next = Pieces(1, 2, 3, 6);
    for (int i = 0; i < 4; ++i) feed(QuarterFrame(next[i]));
    EXPECT_EQ(shown(), "01:02:03.06");
    EXPECT_EQ(frm->st.TimeCodeValue, 1020306);
    for (int i = 4; i < 8; ++i) feed(QuarterFrame(next[i]));
    EXPECT_EQ(shown(), "01:02:03.07");
    EXPECT_EQ(captions, (QStringList{"01:02:03.05", "01:02:03.06", "01:02:03.07"}));
    EXPECT_EQ(Lines(frm->w.TraceBuffer), (QStringList{"01:02:03.05 mtc", "01:02:03.06 mtc", "01:02:03.07 mtc"}));
}

TEST_F(InputHandlerTest, AfterAResetSevenPiecesRefreshNothingEvenAtPiecesThreeAndSeven) {
    feedPieces(Pieces(1, 2, 3, 4));
    ASSERT_EQ(shown(), "01:02:03.05");
    captions.clear();
    frm->st.MtcPiecesSeen = 0;  // as a play command does

    const auto next = Pieces(2, 3, 4, 5);
    for (int i = 1; i < 8; ++i) feed(QuarterFrame(next[i]));  // pieces 1..7
    EXPECT_TRUE(captions.isEmpty());
    EXPECT_EQ(frm->st.TimeCodeValue, 1020305);
    feed(QuarterFrame(next[0]));  // all eight seen; piece 0 refreshes nothing
    EXPECT_TRUE(captions.isEmpty());
    feedPieces({next[1], next[2], next[3]});  // piece 0 came after the step of piece 4
    EXPECT_EQ(captions, QStringList{"02:03:04.05"});
}

TEST_F(InputHandlerTest, QuarterFramesFedInOneBurstAreAllHandledInOneEvent) {
    for (int d : Pieces(1, 2, 3, 4)) backend->inject("In A", QuarterFrame(d));
    EXPECT_EQ(queued(), 8);
    pump();
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(shown(), "01:02:03.05");
    EXPECT_EQ(captions, QStringList{"01:02:03.05"});
}

// Quarter frames that change nothing shown and fire nothing do not wake the
// window; they are handled, in order, before whatever the window handles
// next, and while playing the pieces of the action phase wake it.
TEST_F(InputHandlerTest, QuarterFramesThatChangeNothingWaitYetComeBeforeTheNextEvent) {
    feedPieces(Pieces(1, 2, 3, 4));
    ASSERT_EQ(frm->st.MtcPiecesSeen, 255);
    const auto next = Pieces(1, 2, 3, 6);
    feedPieces({next[0], next[1], next[2]});
    EXPECT_EQ(queued(), 3);

    // Play starts counting the pieces afresh: the three that came before
    // the click are handled before it, not after.
    QTest::mouseClick(frm->w.Command1[0], Qt::LeftButton);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(frm->input.mtc.FrsLo, 6) << "handled, not dropped";
    EXPECT_EQ(frm->st.MtcPiecesSeen, 0);

    const int16_t phase = frm->st.AutoActionPhase;
    ASSERT_NE(phase, 3) << "the default lead time tests pieces that do not refresh";
    feed(QuarterFrame(next[static_cast<std::size_t>(phase)]));
    EXPECT_EQ(queued(), 0) << "playing: the action phase wakes the window";

    QTest::mouseClick(frm->w.Command1[1], Qt::LeftButton);  // Stop
    feed(QuarterFrame(next[static_cast<std::size_t>(phase)]));
    EXPECT_EQ(queued(), 1);
}

// The display and the time number are always in real units: no minute 60,
// no frame at or beyond the frame rate, hours wrapping at 24.
struct Normalising {
    const char* name;
    std::vector<std::vector<int>> times;  // pieces of each time, in order
    QStringList captions;                 // every refresh that changed the display
    int32_t timeCodeValue;                // after the last piece
};

void PrintTo(const Normalising& c, std::ostream* os) { *os << c.name; }

class InputHandlerNormalising : public InputHandlerTest, public testing::WithParamInterface<Normalising> {};

TEST_P(InputHandlerNormalising, ShowsTheTimeInRealUnits) {
    const Normalising& c = GetParam();
    frm->w.TimeDisplay->setCaption("12:34:56.07");  // any text not among the expected ones
    captions.clear();
    for (const auto& t : c.times) feedPieces(t);
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(frm->st.TimeCodeValue, c.timeCodeValue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputHandlerNormalising,
    testing::Values(
        // The minute counted up at piece 3 reads 60 in the fields: shown as the next hour.
        Normalising{"MinuteCarryIntoTheHour", {Pieces(0, 59, 59, 28), Pieces(1, 0, 0, 0)},
                    {"00:59:59.29", "01:00:00.00", "01:00:00.01"}, 1000001},
        Normalising{"StepOverTheLastFrameOfAMinute", {Pieces(0, 0, 59, 29)}, {"00:01:00.00"}, 10000},
        Normalising{"StepOverFrame24At25Fps", {Pieces(0, 0, 10, 24, 1)}, {"00:00:11.00"}, 1100},
        Normalising{"StepOverTheLastFrameOfTheDay", {Pieces(23, 59, 59, 29)}, {"00:00:00.00"}, 0}),
    [](const testing::TestParamInfo<Normalising>& info) { return std::string(info.param.name); });

TEST_F(InputHandlerTest, TheInputBoxTracesEveryReceivedMessageButQuarterFramesInDebugMode) {
    const std::string fullFrame = Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0xF7});
    const std::string noteOn = Bytes({0x90, 0x3C, 0x40});
    struct Case { bool debug; bool input; QStringList lines; };
    for (const Case& c : {Case{true, true, {"R> F0 7F 7F 1 1 1 2 3 4 F7", "R> 90 3C 40"}},
                          Case{true, false, {}}, Case{false, true, {}}}) {
        SCOPED_TRACE(testing::Message() << "debug " << c.debug << " input " << c.input);
        setDebug(true);
        frm->w.TraceBuffer->clear();
        setDebug(c.debug);
        frm->w.TraceOptions[0]->setChecked(c.input);
        feed(QuarterFrame(0x04));
        feed(fullFrame);
        feed(noteOn);
        feed(QuarterFrame(0x10));
        setDebug(true);
        EXPECT_EQ(Lines(frm->w.TraceBuffer), c.lines);
    }
}

// Full frames set the shown text only; the assembly and the time number
// stay as they were.
struct FullFrame {
    const char* name;
    std::string msg;
    QString shown;  // the display afterwards
};

void PrintTo(const FullFrame& c, std::ostream* os) { *os << c.name; }

class InputHandlerFullFrame : public InputHandlerTest, public testing::WithParamInterface<FullFrame> {};

TEST_P(InputHandlerFullFrame, ChangesOnlyTheShownText) {
    const FullFrame& c = GetParam();
    feedPieces(Pieces(1, 2, 3, 4));
    ASSERT_EQ(shown(), "01:02:03.05");
    const vt::midi::MtcTime before = frm->input.mtc;

    feed(c.msg);
    EXPECT_EQ(shown(), c.shown);
    EXPECT_EQ(frm->input.mtc.TimeText, c.shown.toStdString());
    EXPECT_EQ(frm->st.TimeCodeValue, 1020305);
    EXPECT_EQ(frm->st.MtcPiecesSeen, 255);
    const auto& after = frm->input.mtc;
    EXPECT_EQ((std::array{after.FrsLo, after.FrsHi, after.SecsLo, after.SecsHi, after.MinsLo, after.MinsHi,
                          after.HrsLo, after.HrsHi}),
              (std::array{before.FrsLo, before.FrsHi, before.SecsLo, before.SecsHi, before.MinsLo, before.MinsHi,
                          before.HrsLo, before.HrsHi}));
    EXPECT_EQ(queued(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputHandlerFullFrame,
    testing::Values(
        FullFrame{"HoursMaskedToTheirFiveBits", Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7}),
                  "01:02:03.04"},
        FullFrame{"MinutesSecondsAndFramesShownAsReceived",
                  Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x7F, 0x7F, 0x3C, 0x1E, 0xF7}), "31:127:60.30"},
        FullFrame{"AnyDeviceNumber", Bytes({0xF0, 0x7F, 0x05, 0x01, 0x01, 0x17, 0x3B, 0x3B, 0x1D, 0xF7}),
                  "23:59:59.29"},
        FullFrame{"NineBytesAreEnough", Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x00, 0x10, 0x00}),
                  "00:00:16.00"},
        FullFrame{"EightBytesAreNotAFullFrame", Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x00, 0xF7}),
                  "01:02:03.05"},
        FullFrame{"UserBitsAreNotAFullFrame", Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0xF7}),
                  "01:02:03.05"},
        FullFrame{"NonRealTimeIsNotAFullFrame", Bytes({0xF0, 0x7E, 0x7F, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF7}),
                  "01:02:03.05"}),
    [](const testing::TestParamInfo<FullFrame>& info) { return std::string(info.param.name); });

// Track-status reports: each changes exactly one track, whatever machine sent it.
struct TrackCase {
    const char* name;
    std::string msg;
    int index;   // the track that changes
    bool armed;  // its state afterwards
};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

class InputHandlerTrackStatus : public InputHandlerTest, public testing::WithParamInterface<TrackCase> {};

TEST_P(InputHandlerTrackStatus, ChangesExactlyOneTrackAndSendsNothing) {
    const TrackCase& c = GetParam();
    frm->st.MidiDevID = {0, 2, 3};  // 8 tracks, three machines
    // Every other track armed, so a change in either direction shows.
    std::array<bool, 24> expected{};
    for (int i = 0; i < 24; ++i) {
        expected[i] = i % 2 == 1;
        frm->st.TrackArmed[i] = expected[i];
        vt::ui::SetBackColour(frm->w.Track[i], expected[i] ? vt::ui::RedColour() : vt::ui::ButtonFace());
    }
    frm->w.MessageDisplay->setText("MMC Play");
    backend->clearSent();

    feed(c.msg);
    expected[c.index] = c.armed;
    EXPECT_EQ(frm->st.TrackArmed, expected);
    EXPECT_EQ(redTracks(), expected);
    EXPECT_TRUE(backend->allSent().empty());
    EXPECT_EQ(frm->w.MessageDisplay->text(), "MMC Play");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputHandlerTrackStatus,
    testing::Values(
        TrackCase{"Data7FArmsTrack1", TrackReport(0x00, 0x00, 0x20, 0x7F), 0, true},
        TrackCase{"Track2Disarms", TrackReport(0x00, 0x00, 0x40, 0x00), 1, false},
        TrackCase{"Track24Disarms", TrackReport(0x00, 0x04, 0x01, 0x00), 23, false},
        TrackCase{"ANonAudioBitIsLimitedToTrack1", TrackReport(0x00, 0x00, 0x04, 0x01), 0, true},
        TrackCase{"IndexBeyondTheLastTrackIsLimitedToTrack24", TrackReport(0x00, 0x04, 0x40, 0x00), 23, false},
        TrackCase{"MaskZeroGivesTheByteBeforeItsFirstTrack", TrackReport(0x00, 0x02, 0x00, 0x01), 8, true},
        TrackCase{"AMaskOfSeveralBitsCountsAsZero", TrackReport(0x00, 0x02, 0x03, 0x01), 8, true},
        TrackCase{"ADeviceMatchingNoMachineIsAppliedAllTheSame", TrackReport(0x55, 0x01, 0x01, 0x01), 2, true},
        TrackCase{"DataIsNotMaskedWithTheMask", TrackReport(0x00, 0x01, 0x04, 0x02), 4, true},
        TrackCase{"Machine2sTrack1ChangesTrack1", TrackReport(0x02, 0x00, 0x20, 0x01), 0, true},
        TrackCase{"MoreBytesAfterTheDataAreIgnored",
                  Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x01, 0x08, 0x00, 0x11, 0x22, 0xF7}), 5, false}),
    [](const testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

// A report of nine bytes has no data byte, nor has a quarter frame cut
// short: reading it is error 9, and the message changes nothing.
TEST_F(InputHandlerTest, AMessageWithoutItsDataByteIsAnErrorAndChangesNothing) {
    const std::string nineByteReport = Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20});
    const std::string loneQuarterFrame = Bytes({0xF1});
    for (const std::string& msg : {nineByteReport, loneQuarterFrame}) {
        for (bool debug : {false, true}) {
            SCOPED_TRACE(testing::Message() << (debug ? "debug mode, " : "not in debug mode, ") << msg.size()
                                            << " bytes");
            boxes->shown.clear();
            setDebug(true);
            frm->w.TraceBuffer->clear();
            setDebug(debug);
            feed(msg);
            const std::array<bool, 24> none{};
            EXPECT_EQ(frm->st.TrackArmed, none);
            EXPECT_EQ(redTracks(), none);
            EXPECT_EQ(frm->st.MtcPiecesSeen, 0);
            EXPECT_EQ(queued(), 0);
            if (debug) {
                EXPECT_TRUE(boxes->shown.empty());
                EXPECT_EQ(Lines(frm->w.TraceBuffer), QStringList{"MIDI Input Error: 9  Subscript out of range"});
            } else {
                ASSERT_EQ(boxes->shown.size(), 1u);
                EXPECT_EQ(boxes->shown[0].text, "MIDI Input Error: 9  Subscript out of range");
                EXPECT_EQ(boxes->shown[0].title, "Velotrak");
                EXPECT_EQ(boxes->shown[0].buttons, vt::ui::BoxButtons::Ok);
            }
        }
    }
}

TEST_F(InputHandlerTest, AnErrorInABurstDropsOnlyTheFailingMessageAndTheRestWaitForTheNextEvent) {
    setDebug(true);
    const std::string nineBytes = Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20});
    backend->inject("In A", TrackReport(0, 0x00, 0x40, 1));  // track 2
    backend->inject("In A", nineBytes);
    backend->inject("In A", TrackReport(0, 0x01, 0x01, 1));  // track 3
    backend->inject("In A", QuarterFrame(0x04));
    pump();
    EXPECT_TRUE(frm->st.TrackArmed[1]);
    EXPECT_FALSE(frm->st.TrackArmed[2]);
    EXPECT_EQ(queued(), 2);
    EXPECT_EQ(Lines(frm->w.TraceBuffer), QStringList{"MIDI Input Error: 9  Subscript out of range"});

    pump();  // no new event: nothing moves
    EXPECT_EQ(queued(), 2);

    feed(TrackReport(0, 0x01, 0x02, 1));  // track 4 brings the next event
    EXPECT_TRUE(frm->st.TrackArmed[2]);
    EXPECT_TRUE(frm->st.TrackArmed[3]);
    EXPECT_EQ(frm->st.MtcPiecesSeen, 1);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(frm->w.TraceBuffer->count(), 1);
}

TEST_F(InputHandlerTest, WhileTheErrorBoxIsOpenTheHandlerDoesNotRunAgain) {
    const std::string nineBytes = Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20});
    bool armedWhileOpen = true;
    int queuedWhileOpen = -1;
    boxes->whileOpen = [&](const vt::ui::BoxRequest&) {
        backend->inject("In A", TrackReport(0, 0x00, 0x20, 1));  // track 1
        pump();
        armedWhileOpen = frm->st.TrackArmed[0];
        queuedWhileOpen = queued();
    };
    feed(nineBytes);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_FALSE(armedWhileOpen);
    EXPECT_EQ(queuedWhileOpen, 2);  // the failing report and the new one
    // Once the box is answered and the handler has returned, the held-back
    // event runs.
    EXPECT_TRUE(frm->st.TrackArmed[0]);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(boxes->shown.size(), 1u);
}

TEST_F(InputHandlerTest, TheAutomationCheckRunsAtItsPhaseOnlyWhilePlaying) {
    std::vector<int16_t> checked;
    frm->input.automationCheck = [&](int16_t piece) { checked.push_back(piece); };
    struct Case { int16_t transport; int16_t phase; std::vector<int16_t> pieces; };
    for (const Case& c : {Case{1, 0, {0, 4}}, Case{1, 2, {2, 6}}, Case{1, 3, {3, 7}}, Case{0, 0, {}},
                          Case{2, 1, {}}, Case{3, 1, {}}}) {
        SCOPED_TRACE(testing::Message() << "transport " << c.transport << " phase " << c.phase);
        checked.clear();
        frm->st.MtcPiecesSeen = 0;  // the check does not wait for a valid time
        frm->st.TransportState = c.transport;
        frm->st.AutoActionPhase = c.phase;
        feedPieces(Pieces(0, 0, 1, 0));
        feed(TrackReport(0, 0x00, 0x20, 1));  // other messages never run it
        EXPECT_EQ(checked, c.pieces);
    }
}

TEST_F(InputHandlerTest, AnErrorOfTheAutomationCheckTakesTheInputErrorPath) {
    setDebug(true);
    frm->st.TransportState = 1;
    frm->st.AutoActionPhase = 1;
    frm->input.automationCheck = [](int16_t) { throw vt::RunTimeError(13, "Type mismatch"); };
    backend->inject("In A", QuarterFrame(0x04));
    backend->inject("In A", QuarterFrame(0x10));  // phase 1: fails
    backend->inject("In A", QuarterFrame(0x23));
    pump();
    EXPECT_EQ(Lines(frm->w.TraceBuffer), QStringList{"MIDI Input Error: 13  Type mismatch"});
    EXPECT_EQ(frm->st.MtcPiecesSeen, 3);  // the failing piece was stored before the check
    EXPECT_EQ(queued(), 1);
}

// Rewinding onto zero presses Stop as a click would: focus first, then the command.
TEST_F(InputHandlerTest, RewindingOntoZeroPressesStop) {
    const std::string zero = Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF7});
    const std::string oneFrame = Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0xF7});
    struct Case { const char* name; int16_t transport; std::string msg; bool pressed; };
    for (const Case& c : {Case{"rewinding onto zero", 2, zero, true}, Case{"stopped", 0, zero, false},
                          Case{"playing", 1, zero, false}, Case{"fast forward", 3, zero, false},
                          Case{"rewinding onto one frame", 2, oneFrame, false}}) {
        SCOPED_TRACE(c.name);
        frm->st.TransportState = 0;
        frm->w.TimeDisplay->setCaption("00:00:05.00");
        frm->w.Command1[0]->setFocus();
        backend->clearSent();
        frm->st.TransportState = c.transport;

        feed(c.msg);
        const auto sent = backend->allSent();
        const bool stopSent = std::find(sent.begin(), sent.end(), frm->mmc.cmds.MMC_Stop) != sent.end();
        EXPECT_EQ(stopSent, c.pressed);
        EXPECT_EQ(frm->focusWidget() == frm->w.Command1[1], c.pressed);
        if (c.pressed) EXPECT_EQ(frm->st.TransportState, 0);
        else EXPECT_EQ(frm->st.TransportState, c.transport);
    }
}

TEST_F(InputHandlerTest, TheRewindStopObeysTheTransportLock) {
    frm->w.TimeDisplay->setCaption("00:00:05.00");
    frm->st.TransportState = 2;
    frm->st.TransportLock = true;
    backend->clearSent();
    frm->w.TimeDisplay->setCaption("00:00:00.00");
    EXPECT_EQ(frm->focusWidget(), frm->w.Command1[1]);
    EXPECT_TRUE(backend->allSent().empty());
    EXPECT_EQ(frm->st.TransportState, 2);
}

} // namespace

// JACK hands messages over on its realtime thread, where a call posted to
// the window would take a lock and allocate: such a port rings the window's
// wakeup instead, and the handler still runs on the window thread.
class RealtimeInputTest : public WindowFixture {};

TEST_F(RealtimeInputTest, TimeCodeFromARealtimeThreadReachesTheDisplayThroughTheWakeupNotAPost) {
    makeWindow();
    backend->setRealtimeInputs({"In A"});
    ASSERT_TRUE(frm->Form_Load());
    std::thread::id handledOn;
    QObject::connect(frm->w.TimeDisplay, &vt::ui::ChangeLabel::Change, frm.get(),
                     [&] { handledOn = std::this_thread::get_id(); });

    std::thread jack([&] {
        for (int d : Pieces(1, 2, 3, 4)) backend->inject("In A", QuarterFrame(d));
    });
    jack.join();
    QCoreApplication::sendPostedEvents();  // runs posted calls, and only those
    EXPECT_EQ(frm->MIDIInput1->QueuedMessageCount(), 8);

    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->MIDIInput1->QueuedMessageCount() == 0; }, 2000));
    EXPECT_EQ(frm->w.TimeDisplay->text(), "01:02:03.05");
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}
