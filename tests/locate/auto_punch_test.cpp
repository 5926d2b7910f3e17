// The automatic punch and loop inside the program: time code injected
// through the fake MIDI system one quarter frame per Message event, as a
// rolling recorder sends it, and the MMC that leaves in answer.
#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "app/ui/Controls.h"

#include "support/TestText.h"
#include "support/TimeCode.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

// LOC 1 00:00:02.00, LOC 2 00:00:04.00, LOC 3 00:00:06.00, LOC 4 00:00:08.00.
constexpr int kLoc1 = Frame(0, 0, 2, 0);
constexpr int kLoc2 = Frame(0, 0, 4, 0);
constexpr int kLoc3 = Frame(0, 0, 6, 0);
constexpr int kLoc4 = Frame(0, 0, 8, 0);

// Where in the time code something went out: the frame of the group of
// eight and the piece that caused it.
struct At {
    int frame;
    int piece;
    std::string sent;
    friend bool operator==(const At&, const At&) = default;
};

void PrintTo(const At& a, std::ostream* os) { *os << "frame " << a.frame << " piece " << a.piece << Hex(a.sent); }

class AutoPunch : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        loadWindow();
        frm->w.Timer1->stop();
        frm->trace.DbgModeSetup(true);
        frm->w.TraceOptions[2]->setChecked(true);  // "Misc": the automation's lines
        setPoint(0, kLoc1);
        setPoint(1, kLoc2);
        setPoint(2, kLoc3);
        setPoint(3, kLoc4);
    }
    void setPoint(int n, int frame) {
        auto& w = frm->w;
        w.hrs[n]->selectFromCode(static_cast<int16_t>(frame / 108000));
        w.mins[n]->selectFromCode(static_cast<int16_t>(frame / 1800 % 60));
        w.secs[n]->selectFromCode(static_cast<int16_t>(frame / 30 % 60));
        w.frs[n]->selectFromCode(static_cast<int16_t>(frame % 30));
    }
    void arm(bool in, bool out, bool loop) {
        frm->w.AutoPunch[1]->setChecked(out);
        frm->w.AutoPunch[0]->setChecked(in);
        frm->w.AutoLoop->setChecked(loop);
    }
    void play() {
        QTest::mouseClick(frm->w.Command1[0], Qt::LeftButton);
        backend->clearSent();
    }
    // Rolls the recorder from frame `from` to `to`, one Message event per
    // quarter frame; returns what went out and where. The piece at which
    // the loop sequence started is kept in loopStart.
    std::vector<At> roll(int from, int to, const std::function<bool(const RollingPiece&)>& lost = nullptr) {
        std::vector<At> out;
        for (const RollingPiece& qf : Rolling(from, to)) {
            if (lost && lost(qf)) continue;
            const bool running = frm->w.AutoLoopDelayTimer->isActive();
            backend->inject("In A", qf.message);
            pump();
            for (const auto& m : backend->allSent()) out.push_back({qf.frame, qf.piece, m});
            backend->clearSent();
            if (!running && frm->w.AutoLoopDelayTimer->isActive()) loopStart.push_back({qf.frame, qf.piece, ""});
        }
        return out;
    }
    // One tick of the loop sequence; what it sent.
    std::vector<std::string> tick() {
        frm->locate.AutoLoopDelayTimer_Timer();
        auto sent = backend->allSent();
        backend->clearSent();
        return sent;
    }
    // The automation's action lines ("00:00:04.00-6 Punch IN"), and apart
    // from them the lines that tell how each loop pass went ("Loop ...").
    QStringList traced() const {
        return Lines(frm->w.TraceBuffer).filter(QRegularExpression("^\\d\\d:"));
    }
    QStringList loopTrace() const { return Lines(frm->w.TraceBuffer).filter(QRegularExpression("^Loop ")); }

    const mmc::CommandSet& cmds() const { return frm->mmc.cmds; }
    std::vector<At> loopStart;
};

using Sent = std::vector<std::string>;

const std::string kLocateLoc1 = Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0xF7});

// Advance 0 tests pieces 2 and 6. At piece 6 of a group the time is the
// group's own frame (refreshed at piece 3), so each trigger fires on the
// piece 6 of the group that carries its point.
TEST_F(AutoPunch, AnArmedPassPunchesInAndOutOnTheFrameLoopsToLoc1AndPunchesAgain) {
    arm(true, true, true);
    play();
    EXPECT_EQ(frm->st.AutoPunchState, 1);

    EXPECT_EQ(roll(kLoc1 - 30, kLoc4 + 20),
              (std::vector<At>{{kLoc2, 6, cmds().MMC_RecStrobe}, {kLoc3, 6, cmds().MMC_RecExit}}));
    EXPECT_EQ(loopStart, (std::vector<At>{{kLoc4, 6, ""}}));
    EXPECT_EQ(traced(), (QStringList{"00:00:04.00-6 Punch IN", "00:00:06.00-6 Punch OUT", "00:00:08.00-6 Loop"}));
    EXPECT_EQ(frm->st.RecordActive, 0);

    // The sequence, one second apart.
    EXPECT_EQ(frm->w.AutoLoopDelayTimer->interval(), 1000);
    EXPECT_EQ(tick(), Sent{cmds().MMC_Stop});
    EXPECT_TRUE(frm->w.AutoLoopDelayTimer->isActive()) << "its own Stop does not end the sequence";
    EXPECT_EQ(tick(), Sent{kLocateLoc1});
    EXPECT_EQ(frm->w.TimeDisplay->text(), "00:00:02.00");
    EXPECT_EQ(frm->st.TimeCodeValue, 200);
    EXPECT_EQ(frm->st.MtcPiecesSeen, 0);
    EXPECT_EQ(tick(), Sent{cmds().MMC_Play});
    EXPECT_EQ(frm->st.AutoPunchState, 1);
    EXPECT_EQ(tick(), Sent{});
    EXPECT_FALSE(frm->w.AutoLoopDelayTimer->isActive());
    // A line per pass with what the test saw, and one per step.
    const QStringList passLines = loopTrace();
    ASSERT_EQ(passLines.size(), 5) << passLines.join('\n').toStdString();
    EXPECT_EQ(passLines[0], "Loop pass 1 at 00:00:08.00-6: time 800, trigger 800, pieces 255, no sequence running");
    const char* steps[] = {"Loop step 1 Stop, ", "Loop step 2 LOC 1, ", "Loop step 3 Play, ", "Loop step 0 end, "};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(passLines[i + 1].startsWith(steps[i])) << passLines[i + 1].toStdString();

    // The recorder rolls again from LOC 1: the next pass punches again.
    loopStart.clear();
    EXPECT_EQ(roll(kLoc1, kLoc4 + 2),
              (std::vector<At>{{kLoc2, 6, cmds().MMC_RecStrobe}, {kLoc3, 6, cmds().MMC_RecExit}}));
    EXPECT_EQ(loopStart, (std::vector<At>{{kLoc4, 6, ""}}));
}

// On a system that runs in cycles (JACK), each punch is sent for the frame
// two cycles after the one at which its quarter frame arrived; what the user
// presses leaves at once. A timed command that the system counts as late
// gets a line in the trace.
TEST_F(AutoPunch, PunchesAreSentForTwoCyclesAfterTheirQuarterFrameArrivedAndClicksForAtOnce) {
    backend->setCycles({.frames = 256});
    arm(true, true, false);
    play();
    struct Timed {
        int frame;
        int piece;
        midi::FrameTime arrived;
        std::string sent;
        midi::FrameTime sentFor;
    };
    std::vector<Timed> out;
    // The punch-in is sent for 1000 frames before the frame counter wraps,
    // the punch-out after it: it is the 46th quarter frame, at 400 frames each.
    midi::FrameTime arrived = 0x100000000 - 46 * 400 - 512 - 1000;
    for (const RollingPiece& qf : Rolling(kLoc2 - 10, kLoc3 + 4)) {
        backend->inject("In A", qf.message, arrived);
        pump();
        const auto sent = backend->allSent();
        const auto frames = backend->sentFrames();
        for (std::size_t i = 0; i < sent.size(); ++i) out.push_back({qf.frame, qf.piece, arrived, sent[i], frames[i]});
        backend->clearSent();
        if (!sent.empty()) backend->setCycles({.frames = 256, .timedLate = 1});  // the strobe left late
        arrived = (arrived + 400) & 0xFFFFFFFF;
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].sent, cmds().MMC_RecStrobe);
    EXPECT_EQ(out[0].sentFor, (out[0].arrived + 512) & 0xFFFFFFFF);
    EXPECT_EQ(out[1].sent, cmds().MMC_RecExit);
    EXPECT_EQ(out[1].sentFor, (out[1].arrived + 512) & 0xFFFFFFFF);
    EXPECT_LT(out[1].sentFor, out[0].sentFor) << "the second wrapped";
    EXPECT_EQ(frm->st.TimedTriggerFrame, -1);
    EXPECT_EQ(Lines(frm->w.TraceBuffer).filter("left late"), QStringList{"Timed command left late (1 in all)"});

    QTest::mouseClick(frm->w.Command1[1], Qt::LeftButton);  // Stop
    EXPECT_EQ(backend->allSent(), std::vector<std::string>{cmds().MMC_Stop});
    EXPECT_EQ(backend->sentFrames(), std::vector<midi::FrameTime>{midi::kNoFrameTime});
}

// Each step of the advance fires one quarter frame earlier.
TEST_F(AutoPunch, TheAdvanceFiresThePunchInThatManyQuarterFramesEarly) {
    struct Case { int16_t advance; At at; };
    const Case cases[] = {
        {0, {kLoc2, 6, ""}}, {1, {kLoc2, 5, ""}}, {2, {kLoc2, 4, ""}}, {3, {kLoc2, 3, ""}},
        {4, {kLoc2, 2, ""}}, {8, {kLoc2 - 2, 6, ""}}, {29, {kLoc2 - 6, 1, ""}},
    };
    arm(true, false, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "advance " << c.advance);
        frm->w.AutoPunchLeadTime->selectFromCode(c.advance);
        frm->transport.Command1_Click(1);
        play();
        At expected = c.at;
        expected.sent = cmds().MMC_RecStrobe;
        EXPECT_EQ(roll(kLoc1, kLoc3), std::vector<At>{expected});
    }
}

TEST_F(AutoPunch, PlaybackStartedPastThePunchOutPunchesInOnceTheTimeIsValidAndOutAFrameLater) {
    frm->w.TraceOptions[2]->setChecked(false);  // without "Misc" nothing is traced, yet it all happens
    arm(true, true, false);
    play();
    EXPECT_EQ(roll(kLoc3 + 20, kLoc3 + 40),
              (std::vector<At>{{kLoc3 + 22, 2, cmds().MMC_RecStrobe}, {kLoc3 + 22, 6, cmds().MMC_RecExit}}));
    EXPECT_TRUE(traced().isEmpty());
    // Punched out: nothing more until the next Play from stopped.
    EXPECT_EQ(roll(kLoc3 + 40, kLoc4), std::vector<At>{});
    frm->transport.Command1_Click(0);  // Play while playing does not re-arm
    EXPECT_EQ(frm->st.AutoPunchState, 3);
}

TEST_F(AutoPunch, UnderTheTransportLockTheTriggersFireButNothingIsPressed) {
    arm(true, true, true);
    play();
    frm->w.menuRecordLock[0]->trigger();
    ASSERT_TRUE(frm->st.TransportLock);
    EXPECT_EQ(roll(kLoc1, kLoc4 + 2), std::vector<At>{});
    EXPECT_EQ(frm->st.AutoPunchState, 2) << "the punch-in fired; REC did nothing";
    EXPECT_EQ(frm->st.RecordActive, 0);
    EXPECT_EQ(loopStart, (std::vector<At>{{kLoc4, 6, ""}}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tick(), Sent{});
    EXPECT_EQ(frm->st.TransportState, 1);
    EXPECT_EQ(frm->st.TimeCodeValue, 200) << "the sequence still took LOC 1 as the position";
    EXPECT_FALSE(frm->w.AutoLoopDelayTimer->isActive());
}

TEST_F(AutoPunch, ALoopComingDueWhileItsSequenceRunsIsIgnoredAndALoopAloneNeverPunches) {
    arm(false, false, true);
    play();
    EXPECT_EQ(frm->st.AutoPunchState, 0);
    // The recorder rolls on past LOC 4 for the second before the Stop.
    EXPECT_EQ(roll(kLoc1, kLoc4 + 30), std::vector<At>{});
    EXPECT_EQ(loopStart, (std::vector<At>{{kLoc4, 6, ""}}));
    EXPECT_EQ(traced(), QStringList{"00:00:08.00-6 Loop"});
    EXPECT_EQ(frm->st.MtcPiecesSeen, 255) << "not reset by a second start";
    EXPECT_EQ(tick(), Sent{cmds().MMC_Stop});
    EXPECT_EQ(tick(), Sent{kLocateLoc1});
    EXPECT_EQ(tick(), Sent{cmds().MMC_Play});
    EXPECT_EQ(frm->st.AutoPunchState, 0);
}

TEST_F(AutoPunch, AStopBeforeTheSequencesOwnStopCancelsTheRestEvenATickAlreadyWaiting) {
    arm(false, false, true);
    play();
    roll(kLoc4 - 4, kLoc4 + 2);
    ASSERT_TRUE(frm->w.AutoLoopDelayTimer->isActive());
    QTest::mouseClick(frm->w.Command1[1], Qt::LeftButton);
    backend->clearSent();
    EXPECT_FALSE(frm->w.AutoLoopDelayTimer->isActive());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tick(), Sent{});
    EXPECT_EQ(frm->st.TransportState, 0);
}

TEST_F(AutoPunch, AUserStopInTheSecondAfterTheSequencesOwnStopCancelsTheRest) {
    arm(false, false, true);
    play();
    roll(kLoc4 - 4, kLoc4 + 2);
    EXPECT_EQ(tick(), Sent{cmds().MMC_Stop});  // the sequence's own Stop goes on
    ASSERT_TRUE(frm->w.AutoLoopDelayTimer->isActive());
    QTest::mouseClick(frm->w.Command1[1], Qt::LeftButton);  // the user stops it
    backend->clearSent();
    EXPECT_FALSE(frm->w.AutoLoopDelayTimer->isActive());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tick(), Sent{}) << "no LOCATE, no Play after the user's Stop";
}

// The recorder missed the LOCATE (JACK lost it) and plays on from where it
// stopped: the loop comes due again while its sequence still runs after its
// Play. It is held, told once, and starts at the first quarter frame after
// the sequence's end, whichever piece that is, and the trace says late.
TEST_F(AutoPunch, ALoopDueWhenItsSequenceEndsStartsAtTheNextQuarterFrameAndSaysItIsLate) {
    arm(false, false, true);
    play();
    roll(kLoc4 - 4, kLoc4 + 2);
    ASSERT_EQ(loopStart.size(), 1u);
    EXPECT_EQ(tick(), Sent{cmds().MMC_Stop});
    EXPECT_EQ(tick(), Sent{kLocateLoc1});
    EXPECT_EQ(tick(), Sent{cmds().MMC_Play});
    // Back from where the recorder stopped, not from LOC 1.
    loopStart.clear();
    roll(kLoc4 + 4, kLoc4 + 8);
    EXPECT_TRUE(loopStart.empty()) << "the sequence still runs";
    EXPECT_EQ(loopTrace().filter("held").size(), 1) << loopTrace().join('\n').toStdString();
    EXPECT_EQ(tick(), Sent{});  // its end
    roll(kLoc4 + 8, kLoc4 + 9);
    EXPECT_EQ(loopStart, (std::vector<At>{{kLoc4 + 8, 0, ""}})) << "the first piece after the end";
    EXPECT_EQ(traced().last(), "00:00:08.07-0 Loop late");
}

// The tested piece 6 of the frame that reaches LOC 4 is lost on its way:
// a lost piece leaves the time invalid for eight pieces (its fields would
// join two frames), so the loop starts, late, at the first quarter frame
// with the time valid again, piece 6 of the next eight.
TEST_F(AutoPunch, ALoopWhoseTestedPieceIsLostStartsWhenTheTimeIsValidAgainAndSaysItIsLate) {
    arm(false, false, true);
    play();
    roll(kLoc4 - 4, kLoc4 + 4, [](const RollingPiece& qf) { return qf.frame == kLoc4 && qf.piece == 6; });
    EXPECT_EQ(loopStart, (std::vector<At>{{kLoc4 + 2, 6, ""}}));
    EXPECT_EQ(traced(), QStringList{"00:00:08.00-6 Loop late"});
}

} // namespace
} // namespace vt::test
