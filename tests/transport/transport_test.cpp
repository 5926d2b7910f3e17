/*
 * Table-driven tests of the transport command buttons. Each Case writes a Before into the window's
 * shared state, runs one command index, and checks the MMC messages sent, the status label and the
 * state described by its After. Buttons 0 to 4 are clicked through Qt, so the real click path
 * runs. Higher indices call Command1_Click directly. Further fixtures cover the record-lock menu,
 * Play's raw bytes, a failing send, clearing the record state, and the 500 ms lamp tick driven by
 * hand.
 */
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cctype>

#include "app/ui/Controls.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

using Prebuilt = mmc::Message mmc::CommandSet::*;
using S = mmc::CommandSet;

// The state a command meets.
struct Before {
    // The table uses state 0 after Stop, 1 after Play, 2 after REW, 3 after FF, 4 after Jog on, 5
    // for recording entered from jog, 6 and 7 for jog steps and 8 and 9 for shuttle.
    int16_t state = 0;
    int16_t rec = 0;
    bool jog = false;
    bool lock = false;
    bool oneTouch = false;
    bool in = false;   // the auto-punch "in" box
    bool out = false;  // the auto-punch "out" box
    // Defaults to 1, which cases the command leaves alone expect back unchanged, such as an
    // unknown index or jog steps with jog off.
    int16_t punch = 1;
    // A nonzero step means a loop sequence is underway. Stop cancels it unless loopStopping marks
    // the press as the sequence's own.
    int16_t loopStep = 0;
    bool loopStopping = false;  // the loop sequence itself presses the button
};

// What it leaves behind.
struct After {
    // The messages expected in the backend log, in order, for example JogOff before Play when Play
    // is pressed during jog.
    std::vector<Prebuilt> sent;
    const char* label;
    int16_t state;
    int16_t rec;
    bool jog;
    int16_t punch;
    // Expects MtcPiecesSeen reset from its 255 sentinel to 0. Cases that omit this field and the
    // next one get false.
    bool piecesCleared = false;
    // Expects AutoLoopDelayTimer stopped.
    bool loopCancelled = false;
};

struct Case {
    const char* name;
    Before before;
    int16_t index;
    After after;
};

// Written to the label before each command. Finding it afterwards shows the command left the label
// untouched, as locked commands do, whereas ignored commands in other cases clear it to "".
const char* kOldLabel = "MMC Locate";

// clang-format off
const Case kCases[] = {
    {"Play while stopped", {}, 0,
     {{&S::MMC_Play}, "MMC Play", 1, 0, false, 0, true}},
    {"Play while stopped with in and out armed waits for punch-in", {.in = true, .out = true, .punch = 3}, 0,
     {{&S::MMC_Play}, "MMC Play", 1, 0, false, 1, true}},
    {"Play while stopped with only out armed waits for punch-out", {.out = true}, 0,
     {{&S::MMC_Play}, "MMC Play", 1, 0, false, 2, true}},
    {"Play while playing and recording only clears the record state", {.state = 1, .rec = 1, .in = true, .punch = 2}, 0,
     {{&S::MMC_Play}, "MMC Play", 1, 0, false, 2, false}},
    {"Play while playing leaves the automation alone", {.state = 1, .in = true, .punch = 3}, 0,
     {{&S::MMC_Play}, "MMC Play", 1, 0, false, 3, false}},
    {"Play while jogging switches jog off first", {.state = 4, .jog = true}, 0,
     {{&S::MMC_JogOff, &S::MMC_Play}, "MMC Play", 1, 0, false, 0, true}},
    {"Stop while recording cancels the loop sequence", {.state = 1, .rec = 1, .punch = 2, .loopStep = 2}, 1,
     {{&S::MMC_Stop}, "MMC Stop", 0, 0, false, 0, false, true}},
    {"Stop pressed by the loop sequence at its Stop step keeps the sequence",
     {.state = 1, .punch = 2, .loopStep = 1, .loopStopping = true}, 1,
     {{&S::MMC_Stop}, "MMC Stop", 0, 0, false, 0, false, false}},
    {"Stop pressed by the user in the second after the loop's own Stop cancels the sequence",
     {.punch = 0, .loopStep = 1}, 1,
     {{&S::MMC_Stop}, "MMC Stop", 0, 0, false, 0, false, true}},
    {"Stop while jogging", {.state = 6, .jog = true}, 1,
     {{&S::MMC_JogOff, &S::MMC_Stop}, "MMC Stop", 0, 0, false, 0, false, true}},
    {"FF while recording", {.state = 1, .rec = 1}, 2,
     {{&S::MMC_FF}, "MMC FF", 3, 0, false, 0}},
    {"REW while recording", {.state = 1, .rec = 1}, 3,
     {{&S::MMC_Rewind}, "MMC Rewind", 2, 0, false, 0}},
    {"REC while stopped sends only RECORD STROBE", {.out = true}, 4,
     {{&S::MMC_RecStrobe}, "MMC Record", 0, 1, false, 2, true}},
    {"REC while stopped with One Touch Record also starts playback", {.oneTouch = true}, 4,
     {{&S::MMC_RecStrobe, &S::MMC_Play}, "MMC Record", 0, 1, false, 0, true}},
    {"REC while playing with One Touch Record only strobes", {.state = 1, .oneTouch = true, .out = true}, 4,
     {{&S::MMC_RecStrobe}, "MMC Record", 1, 1, false, 2, false}},
    {"REC while recording punches out", {.state = 1, .rec = 1, .out = true, .punch = 2}, 4,
     {{&S::MMC_RecExit}, "MMC Punch Out", 1, 0, false, 3}},
    {"REC while jogging switches jog off and records in state 5", {.state = 4, .jog = true, .oneTouch = true}, 4,
     {{&S::MMC_JogOff, &S::MMC_RecStrobe}, "MMC Record", 5, 1, false, 0, false}},
    {"Jog on while recording", {.state = 1, .rec = 1, .punch = 2}, 5,
     {{&S::MMC_JogOn}, "MMC Jog On", 4, 0, true, 0}},
    {"Jog off", {.state = 7, .jog = true}, 5,
     {{&S::MMC_JogOff}, "MMC Jog Off", 0, 0, false, 0}},
    {"Jog reverse step", {.state = 4, .jog = true}, 6,
     {{&S::MMC_JogRev}, "MMC Jog REV", 6, 0, true, 0}},
    {"Jog forward step", {.state = 4, .jog = true}, 7,
     {{&S::MMC_JogFwd}, "MMC Jog FWD", 7, 0, true, 0}},
    {"Shuttle reverse", {.state = 4, .jog = true}, 8,
     {{&S::MMC_ShuttleRev}, "MMC Shuttle REV", 8, 0, true, 0}},
    {"Shuttle forward", {.state = 4, .jog = true}, 9,
     {{&S::MMC_ShuttleFwd}, "MMC Shuttle FWD", 9, 0, true, 0}},
    {"Jog reverse with jog off sends nothing and clears the label", {.state = 1, .rec = 1}, 6,
     {{}, "", 1, 1, false, 1}},
    {"Shuttle forward with jog off sends nothing and clears the label", {}, 9,
     {{}, "", 0, 0, false, 1}},
    {"An unknown command sends nothing and clears the label", {.state = 1}, 10,
     {{}, "", 1, 0, false, 1}},
    {"Transport lock ignores Play, label included", {.lock = true}, 0,
     {{}, kOldLabel, 0, 0, false, 1}},
    {"Transport lock ignores REC while jogging", {.state = 4, .jog = true, .lock = true}, 4,
     {{}, kOldLabel, 4, 0, true, 1}},
    {"Transport lock ignores a punch out", {.state = 1, .rec = 1, .lock = true}, 4,
     {{}, kOldLabel, 1, 1, false, 1}},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TransportCommands : public WindowFixture, public ::testing::WithParamInterface<Case> {};

// Sets the Before, runs one command, then checks every After field plus the invariants that tie
// the widgets to the state.
TEST_P(TransportCommands, SendsLabelsAndLeavesTheState) {
    const Case& c = GetParam();
    auto& f = loadWindow();
    auto& st = f.st;
    auto& w = f.w;

    st.TransportState = c.before.state;
    st.RecordActive = c.before.rec;
    // TrackArmBlink is the inverse of the record flag, and the REC button is red only while
    // recording, so the window starts consistent with the record state the case claims.
    st.TrackArmBlink = c.before.rec == 0;
    ui::SetBackColour(w.Command1[4], c.before.rec == 1 ? ui::RedColour() : ui::ButtonFace());
    st.JogActive = c.before.jog;
    st.JogLampBlink = c.before.jog;
    w.JogLamp->setVisible(c.before.jog);
    st.TransportLock = c.before.lock;
    st.OneTouchRecord = c.before.oneTouch;
    st.AutoPunchInEnabled = c.before.in;
    st.AutoPunchOutEnabled = c.before.out;
    st.AutoPunchState = c.before.punch;
    st.LoopDelayStep = c.before.loopStep;
    st.LoopSequenceStopping = c.before.loopStopping;
    // 255 is a sentinel, so a reset to 0 by the command is visible.
    st.MtcPiecesSeen = 255;
    // The timer is started so that a cancelled loop shows up as an inactive timer.
    w.AutoLoopDelayTimer->start();
    w.MessageDisplay->setText(kOldLabel);
    // Only this command's messages are compared, not those from loading the window.
    backend->clearSent();

    // The five buttons are pressed as a user presses them.
    if (c.index <= 4) QTest::mouseClick(w.Command1[c.index], Qt::LeftButton);
    else f.transport.Command1_Click(c.index);

    std::vector<midi::Bytes> expected;
    for (Prebuilt m : c.after.sent) expected.push_back(f.mmc.cmds.*m);
    EXPECT_EQ(backend->allSent(), expected);
    EXPECT_EQ(w.MessageDisplay->text().toStdString(), c.after.label);
    EXPECT_EQ(st.TransportState, c.after.state);
    EXPECT_EQ(st.RecordActive, c.after.rec);
    // The same invariants checked on the way in must still hold after the command.
    EXPECT_EQ(st.TrackArmBlink, c.after.rec == 0);
    EXPECT_EQ(ui::BackColour(w.Command1[4]), c.after.rec == 1 ? ui::RedColour() : ui::ButtonFace());
    EXPECT_EQ(st.JogActive, c.after.jog);
    EXPECT_EQ(st.JogLampBlink, c.after.jog);
    EXPECT_EQ(!w.JogLamp->isHidden(), c.after.jog);
    EXPECT_EQ(st.AutoPunchState, c.after.punch);
    EXPECT_EQ(st.MtcPiecesSeen, c.after.piecesCleared ? 0 : 255);
    EXPECT_EQ(w.AutoLoopDelayTimer->isActive(), !c.after.loopCancelled);
    // No command in the table changes the lock.
    EXPECT_EQ(st.TransportLock, c.before.lock);
}

// Replaces every non-alphanumeric character with '_', so "Play while stopped" becomes
// "Play_while_stopped". The cast to unsigned char keeps std::isalnum defined for negative char
// values.
INSTANTIATE_TEST_SUITE_P(Table, TransportCommands, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

class TransportWindow : public WindowFixture {};

// Item 0 locks and item 1 unlocks, and only one of them is checked at a time. While locked, none
// of the five buttons sends anything, the start-up label stays "", and the state stays 0. After
// unlocking, Play works again.
TEST_F(TransportWindow, TheLockMenuBlocksTheButtonsUntilUnlocked) {
    auto& f = loadWindow();
    auto& w = f.w;
    w.menuRecordLock[0]->trigger();
    EXPECT_TRUE(w.menuRecordLock[0]->isChecked());
    EXPECT_FALSE(w.menuRecordLock[1]->isChecked());
    EXPECT_TRUE(f.st.TransportLock);
    backend->clearSent();

    for (int i = 0; i < 5; ++i) QTest::mouseClick(w.Command1[i], Qt::LeftButton);
    EXPECT_TRUE(backend->allSent().empty());
    EXPECT_EQ(w.MessageDisplay->text(), "");
    EXPECT_EQ(f.st.TransportState, 0);

    w.menuRecordLock[1]->trigger();
    EXPECT_FALSE(w.menuRecordLock[0]->isChecked());
    EXPECT_TRUE(w.menuRecordLock[1]->isChecked());
    EXPECT_FALSE(f.st.TransportLock);
    QTest::mouseClick(w.Command1[0], Qt::LeftButton);
    EXPECT_EQ(backend->allSent(), std::vector<midi::Bytes>{f.mmc.cmds.MMC_Play});
    EXPECT_EQ(f.st.TransportState, 1);
}

// The expected message is built with an explicit length of 6 because it contains a zero byte,
// which would end a plain C-string constructor early.
TEST_F(TransportWindow, PlayGoesOutAsItsMmcBytes) {
    auto& f = loadWindow();
    backend->clearSent();
    QTest::mouseClick(f.w.Command1[0], Qt::LeftButton);
    EXPECT_EQ(backend->allSent(), std::vector<midi::Bytes>{midi::Bytes("\xF0\x7F\x00\x06\x03\xF7", 6)});
    EXPECT_EQ(f.w.MessageDisplay->text(), "MMC Play");
}

// While the backend fails every send, REC still sets the record state, the label and the red
// colour, sends nothing, and shows no message box.
TEST_F(TransportWindow, AFailingSendChangesStateAndLabelAsIfItHadGoneOut) {
    auto& f = loadWindow();
    backend->failCall("send");
    QTest::mouseClick(f.w.Command1[4], Qt::LeftButton);
    EXPECT_TRUE(backend->allSent().empty());
    EXPECT_EQ(f.w.MessageDisplay->text(), "MMC Record");
    EXPECT_EQ(f.st.RecordActive, 1);
    EXPECT_EQ(ui::BackColour(f.w.Command1[4]), ui::RedColour());
    EXPECT_TRUE(boxes->shown.empty());
}

// After REC, ClearRecordState resets the record flag, the arm blink and the button colour without
// sending any message.
TEST_F(TransportWindow, ClearingTheRecordStateSendsNothing) {
    auto& f = loadWindow();
    QTest::mouseClick(f.w.Command1[4], Qt::LeftButton);
    backend->clearSent();
    f.transport.ClearRecordState();
    EXPECT_EQ(f.st.RecordActive, 0);
    EXPECT_TRUE(f.st.TrackArmBlink);
    EXPECT_EQ(ui::BackColour(f.w.Command1[4]), ui::ButtonFace());
    EXPECT_TRUE(backend->allSent().empty());
}

// The lamps, one 500 ms tick at a time.
class Lamps : public WindowFixture {
protected:
    // Runs one timer tick by hand rather than waiting on the timer, and returns the REC button's
    // colour afterwards.
    QColor tickRec() {
        frm->transport.Timer1_Timer();
        return ui::BackColour(frm->w.Command1[4]);
    }
};

// With no track armed, the REC colour alternates every tick with a period of two ticks, and
// RecButtonBlink is set. Arming track 3 makes REC a steady red. The armed track turns steady red,
// and unarmed track 4 stays button face.
TEST_F(Lamps, RecBlinksWhileRecordingWithNoTrackArmedAndIsSteadyOnceOneIs) {
    auto& f = loadWindow();
    QTest::mouseClick(f.w.Command1[4], Qt::LeftButton);  // record, nothing armed
    ASSERT_EQ(f.st.RecordActive, 1);

    const QColor first = tickRec();
    const QColor second = tickRec();
    EXPECT_TRUE(first == ui::RedColour() || first == ui::ButtonFace());
    EXPECT_NE(first, second);
    EXPECT_EQ(tickRec(), first);
    EXPECT_EQ(tickRec(), second);
    EXPECT_TRUE(f.st.RecButtonBlink);

    f.st.TrackArmed[3] = true;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tickRec(), ui::RedColour());
        EXPECT_FALSE(f.st.RecButtonBlink);
        EXPECT_EQ(ui::BackColour(f.w.Track[3]), ui::RedColour());  // armed: steady while recording
        EXPECT_EQ(ui::BackColour(f.w.Track[4]), ui::ButtonFace());
    }
}

// While not recording, armed tracks 0 and 23 blink in step, REC stays button face, and unarmed
// track 5 keeps its blue. Recording turns armed tracks steady red and repaints unarmed ones to
// button face. The second REC click punches out, and blinking resumes.
TEST_F(Lamps, ArmedTracksBlinkWhileNotRecordingAndUnarmedOnesAreLeftAlone) {
    auto& f = loadWindow();
    const QColor blue(0, 0, 255);
    ui::SetBackColour(f.w.Track[5], blue);
    f.st.TrackArmed[0] = true;
    f.st.TrackArmed[23] = true;

    std::vector<QColor> seen;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tickRec(), ui::ButtonFace());
        EXPECT_EQ(ui::BackColour(f.w.Track[23]), ui::BackColour(f.w.Track[0]));
        EXPECT_EQ(ui::BackColour(f.w.Track[5]), blue);
        seen.push_back(ui::BackColour(f.w.Track[0]));
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[1], seen[3]);
    EXPECT_TRUE(seen[0] == ui::RedColour() || seen[1] == ui::RedColour());

    // Recording makes them steady red; punching out makes them blink again.
    QTest::mouseClick(f.w.Command1[4], Qt::LeftButton);
    for (int i = 0; i < 2; ++i) {
        tickRec();
        EXPECT_EQ(ui::BackColour(f.w.Track[0]), ui::RedColour());
        EXPECT_EQ(ui::BackColour(f.w.Track[5]), ui::ButtonFace());
    }
    QTest::mouseClick(f.w.Command1[4], Qt::LeftButton);
    tickRec();
    const QColor a = ui::BackColour(f.w.Track[0]);
    tickRec();
    EXPECT_NE(ui::BackColour(f.w.Track[0]), a);
}

// The two captions joined give "Jog", so one tick shows "Jog" and the other an empty caption, in
// either order. Switching jog off hides the lamp and freezes its text across further ticks.
TEST_F(Lamps, TheJogCaptionBlinksOnlyInJogMode) {
    auto& f = loadWindow();
    f.transport.Command1_Click(5);
    ASSERT_FALSE(f.w.JogLamp->isHidden());
    std::vector<QString> captions;
    for (int i = 0; i < 4; ++i) {
        tickRec();
        captions.push_back(f.w.JogLamp->text());
    }
    EXPECT_EQ(captions[0] + captions[1], "Jog");
    EXPECT_EQ(captions[2], captions[0]);
    EXPECT_EQ(captions[3], captions[1]);

    f.transport.Command1_Click(5);
    EXPECT_TRUE(f.w.JogLamp->isHidden());
    const QString left = f.w.JogLamp->text();
    tickRec();
    tickRec();
    EXPECT_EQ(f.w.JogLamp->text(), left);
}

} // namespace
} // namespace vt::test
