// The time arithmetic of the locate points and the automation, without a
// window: typed and stored times, trigger times, and the trigger and loop
// decisions.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "locate/AutoAction.h"
#include "locate/LocateTime.h"

namespace vt::locate {

std::ostream& operator<<(std::ostream& os, const LocTime& t) {
    return os << t.hr << ':' << t.mn << ':' << t.sc << '.' << t.fr;
}

namespace {

TEST(TypedEntry, IsNormalisedClampedAndKeepsItsLabelOrIsRefusedWhenNotWellFormed) {
    struct Case { std::string typed; std::optional<std::string> stored; };
    const Case cases[] = {
        {"99:99:99.99", "23:59:59.29"},
        {"01:02:03.04 verse", "01:02:03.04 verse"},
        {"12:34:56.78 Chorus: take 2", "12:34:56.29 Chorus: take 2"},
        {" 1: 2: 3. 4", "01:02:03.04"},          // blanks are ignored
        {"-5:xx:1..5x", "00:00:01.05"},          // a sign clamps to 0, no digits read 0, reading stops early
        {"1.:.9:  .2x", "01:01:00.02"},          // fractions round to the nearest
        {"00:00:00.0\xE2\x82\xAC", "00:00:00.00"},  // a character cut by the frames leaves no stray bytes
        {"1:2:3.4", std::nullopt},
        {" abc", std::nullopt},
        {"01:02:03.0", std::nullopt},            // ten characters
        {"01-02:03.04", std::nullopt},
        {"01:02:03:04", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(NormaliseTypedEntry(c.typed), c.stored);
    }
}

TEST(StoredTime, ReadsDigitFieldsNonDigitFieldsAsZeroAndClampsEveryField) {
    struct Case { std::string text; std::optional<LocTime> time; };
    const Case cases[] = {
        {"01:02:03.04", LocTime{1, 2, 3, 4}},
        {"00:10:00.00 take 2", LocTime{0, 10, 0, 0}},
        {"99:99:99.99 hand-edited", LocTime{23, 59, 59, 29}},
        {"ab:99:3x.45 odd", LocTime{0, 59, 0, 29}},
        {"-1:+2: 3.4 ", LocTime{0, 0, 3, 4}},
        {"01:02:127.04", LocTime{1, 2, 12, 0}},  // a full frame shown as received
        {"01:02:03.0", std::nullopt},             // too short to locate to
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LocateEventTime(c.text), c.time);
    }
    // Capturing reads whatever the display holds, short texts included.
    EXPECT_EQ(ReadTime("01:02"), (LocTime{1, 2, 0, 0}));
}

TEST(StoredTime, TextAndNumberCarryTwoDigitsAField) {
    EXPECT_EQ(TimeText({1, 2, 3, 4}), "01:02:03.04");
    EXPECT_EQ(TimeText({23, 59, 59, 29}), "23:59:59.29");
    EXPECT_EQ(TimeNumber({1, 2, 3, 4}), 1020304);
    EXPECT_EQ(TimeNumber({23, 59, 59, 29}), 23595929);
}

TEST(LocateEvents, ANewEntryGoesBeforeTheFirstThatSortsAfterIt) {
    using Entries = std::vector<std::string>;
    struct Case { Entries entries; std::string entry; int at; };
    const Case cases[] = {
        {{}, "00:10:00.00", 0},
        {{"00:01:00.00", "00:03:00.00"}, "00:02:00.00", 1},
        {{"00:01:00.00", "00:03:00.00"}, "00:04:00.00", 2},
        {{"00:01:00.00", "00:01:00.00"}, "00:01:00.00", 2},  // after its equals
        {{"01:00:00.00 Chorus"}, "01:00:00.00 bridge", 0},   // letters without regard to case
        {{"01:00:00.00 Chorus"}, "01:00:00.00 chorus", 1},
        {{"01:00:00.00 verse"}, "01:00:00.00", 0},
        {{"00:05:00.00", "00:01:00.00"}, "00:03:00.00", 0},   // a list overwritten out of order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(LocateEventPosition(c.entries, c.entry), c.at);
    }
}

TEST(TriggerTimes, LieTheAdvanceEarlyAndAreTestedOnItsPhase) {
    struct Case { LocTime point; int16_t advance; int32_t trigger; int16_t phase; };
    const Case cases[] = {
        {{1, 2, 3, 4}, 0, 1020304, 2},
        {{1, 2, 3, 4}, 1, 1020304, 1},
        {{1, 2, 3, 4}, 2, 1020304, 0},
        {{1, 2, 3, 4}, 3, 1020304, 3},
        {{1, 2, 3, 4}, 4, 1020303, 2},
        {{0, 1, 0, 0}, 8, 5928, 2},          // 00:00:59.28
        {{1, 0, 0, 0}, 29, 595923, 1},       // 00:59:59.23: a borrow through seconds and minutes
        {{1, 0, 0, 0}, 4, 595929, 2},
        {{23, 59, 59, 29}, 29, 23595922, 1},
        {{0, 1, 0, 1}, 8, 5929, 2},
        // Points earlier than the advance: the trigger is 00:00:00.00, never near 00:59:59.
        {{0, 0, 0, 1}, 8, 0, 2},
        {{0, 0, 0, 0}, 4, 0, 2},
        {{0, 0, 0, 6}, 29, 0, 1},
        {{0, 0, 0, 2}, 8, 0, 2},             // exactly zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point << " advance " << c.advance);
        EXPECT_EQ(TriggerTime(c.point, c.advance), c.trigger);
        EXPECT_EQ(ActionPhase(c.advance), c.phase);
    }
}

TEST(TriggerTest, FiresThePunchOnlyWhenTheStateTheRecordFlagAndAValidTimeAllow) {
    // In at 00:01:00.00, out at 00:02:00.00.
    struct Case {
        const char* name;
        int16_t punchState, record;
        bool outArmed;
        int32_t time;
        int16_t pieces;
        Punch punch;
        int16_t stateAfter;
    };
    const Case cases[] = {
        {"at the punch-in", 1, 0, true, 10000, 255, Punch::In, 2},
        {"past the punch-in", 1, 0, false, 15000, 255, Punch::In, 2},
        {"one frame before the punch-in", 1, 0, true, 5929, 255, Punch::None, 1},
        {"punch-in with the time not yet valid", 1, 0, true, 10000, 127, Punch::None, 1},
        {"punch-in while already recording", 1, 1, true, 10000, 255, Punch::None, 1},
        {"at the punch-out", 2, 1, true, 20000, 255, Punch::Out, 3},
        {"one frame before the punch-out", 2, 1, true, 15929, 255, Punch::None, 2},
        {"punch-out while not recording", 2, 0, true, 20000, 255, Punch::None, 2},
        {"punch-out not armed", 2, 1, false, 20000, 255, Punch::None, 2},
        {"punch-out with the time not yet valid", 2, 1, true, 20000, 254, Punch::None, 2},
        {"punched out", 3, 0, true, 30000, 255, Punch::None, 3},
        {"idle", 0, 0, true, 30000, 255, Punch::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedState st;
        st.PunchInTrigger = 10000;
        st.PunchOutTrigger = 20000;
        st.AutoPunchState = c.punchState;
        st.RecordActive = c.record;
        st.AutoPunchOutEnabled = c.outArmed;
        st.TimeCodeValue = c.time;
        st.MtcPiecesSeen = c.pieces;
        EXPECT_EQ(PunchTest(st), c.punch);
        EXPECT_EQ(st.AutoPunchState, c.stateAfter);
    }
}

TEST(TriggerTest, StartsTheLoopOnlyWhenArmedDueValidAndNotAlreadyRunning) {
    struct Case {
        const char* name;
        int16_t armed;
        int32_t time;
        int16_t pieces;
        bool running;
        int16_t step;  // of the running sequence
        LoopStart start;
        bool overdue;
    };
    const Case cases[] = {
        {"at the loop point", 1, 30000, 255, false, 0, LoopStart::OnTime, false},
        {"past the loop point", 1, 40000, 255, false, 0, LoopStart::OnTime, false},
        {"one frame early", 1, 25929, 255, false, 0, LoopStart::None, false},
        {"not armed", 0, 30000, 255, false, 0, LoopStart::None, false},
        {"time not valid", 1, 30000, 63, false, 0, LoopStart::None, false},
        // The recorder rolls on past the point until the sequence's Stop.
        {"its own sequence before its Play", 1, 30000, 255, true, 2, LoopStart::None, false},
        // After the sequence's Play the recorder should be back at LOC 1.
        {"a sequence after its Play", 1, 30000, 255, true, 3, LoopStart::Held, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedState st;
        st.LoopTrigger = 30000;
        st.AutoLoopEnabled = c.armed;
        st.TimeCodeValue = c.time;
        st.MtcPiecesSeen = c.pieces;
        st.LoopDelayStep = c.step;
        const bool starts = c.start == LoopStart::OnTime;
        EXPECT_EQ(LoopTest(st, c.running), c.start);
        EXPECT_EQ(st.MtcPiecesSeen, starts ? 0 : c.pieces);
        EXPECT_EQ(st.LoopDelayStep, starts ? 0 : c.step);
        EXPECT_EQ(st.LoopOverdue, c.overdue);
        // A piece that is not tested never starts a loop that is not overdue.
        st.LoopOverdue = false;
        st.MtcPiecesSeen = c.pieces;
        EXPECT_EQ(LoopTest(st, c.running, false), LoopStart::None);
    }
}

// The recorder did not come back to LOC 1 (its LOCATE lost on the way):
// the loop comes due while the sequence still runs after its Play. It
// starts at the first quarter frame after the sequence's end, of any piece,
// and says it was late; held only once.
TEST(TriggerTest, ALoopHeldByItsSequenceStartsLateAtTheNextQuarterFrameAfterTheEnd) {
    SharedState st;
    st.LoopTrigger = 30000;
    st.AutoLoopEnabled = 1;
    st.TimeCodeValue = 30100;
    st.MtcPiecesSeen = 255;
    st.LoopDelayStep = 3;
    EXPECT_EQ(LoopTest(st, true), LoopStart::Held);
    EXPECT_EQ(LoopTest(st, true), LoopStart::None) << "told once";
    EXPECT_EQ(LoopTest(st, true, false), LoopStart::None) << "still running";
    EXPECT_EQ(LoopTick(st), LoopAction::End);
    EXPECT_EQ(LoopTest(st, false, false), LoopStart::Late);
    EXPECT_EQ(st.MtcPiecesSeen, 0);
    EXPECT_FALSE(st.LoopOverdue);
    // A tested piece that finds it overdue starts it late too.
    st.MtcPiecesSeen = 255;
    st.LoopOverdue = true;
    EXPECT_EQ(LoopTest(st, false, true), LoopStart::Late);
}

TEST(TriggerTest, AnOverdueLoopNoLongerDueIsForgotten) {
    struct Case { const char* name; void (*change)(SharedState&); };
    const Case cases[] = {
        {"back at LOC 1", [](SharedState& st) { LoopReturned(st); }},
        {"the time before the point", [](SharedState& st) { st.TimeCodeValue = 20000; }},
        {"loop disarmed", [](SharedState& st) { st.AutoLoopEnabled = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedState st;
        st.LoopTrigger = 30000;
        st.LoopReturnTime = 10000;
        st.AutoLoopEnabled = 1;
        st.TimeCodeValue = 30100;
        st.MtcPiecesSeen = 255;
        st.LoopOverdue = true;
        c.change(st);
        st.MtcPiecesSeen = 255;
        EXPECT_EQ(LoopTest(st, false, false), LoopStart::None);
        EXPECT_FALSE(st.LoopOverdue);
    }
}

TEST(TriggerTest, APieceSkippedTellsWhetherATestedPieceWasAmongThoseSkipped) {
    struct Case { int16_t last, piece, phase; bool skips; };
    const Case cases[] = {
        {1, 2, 2, false},  // in order
        {1, 3, 2, true},   // piece 2 lost
        {5, 0, 2, true},   // 6 and 7 lost, across the wrap
        {5, 0, 0, false},  // the tested piece 0 arrived itself
        {7, 1, 0, true},   // 0 lost
        {3, 3, 2, false},  // a piece heard again is no gap
        {-1, 5, 2, false}, // nothing seen before
        {6, 2, 3, true},   // 7 lost, the tested one of phase 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.last << " then " << c.piece << ", phase " << c.phase);
        EXPECT_EQ(SkipsPhase(c.last, c.piece, c.phase), c.skips);
    }
}

// The tested piece 6 (advance 0) lost on its way after the time passed
// the loop point: the loop starts at piece 7 instead of waiting a frame for
// piece 2, and late.
TEST(TriggerTest, ATestedPieceThatNeverCameLeavesTheLoopToTheNextQuarterFrame) {
    SharedState st;
    st.LoopTrigger = 30000;
    st.AutoLoopEnabled = 1;
    st.AutoActionPhase = 2;
    st.TimeCodeValue = 30000;  // refreshed at piece 3
    st.MtcPiecesSeen = 255;
    MissedTest(st, 4);
    MissedTest(st, 5);
    EXPECT_FALSE(st.LoopOverdue);
    MissedTest(st, 7);  // 6 lost
    EXPECT_TRUE(st.LoopOverdue);
    EXPECT_EQ(st.LastPiece, 7);
    EXPECT_EQ(LoopTest(st, false, false), LoopStart::Late);

    // Not due at the time the lost piece would have seen: nothing owed.
    SharedState early = st;
    early.TimeCodeValue = 29929;
    early.MtcPiecesSeen = 255;
    early.LastPiece = 5;
    MissedTest(early, 7);
    EXPECT_FALSE(early.LoopOverdue);
}

TEST(LoopSequence, StopsLocatesToLoc1PlaysAndEndsOneTickApart) {
    SharedState st;
    st.LoopReturnTime = 20000;
    st.TimeCodeValue = 30000;
    st.MtcPiecesSeen = 255;
    std::vector<LoopAction> actions;
    for (int i = 0; i < 4; ++i) actions.push_back(LoopTick(st));
    EXPECT_EQ(actions,
              (std::vector<LoopAction>{LoopAction::Stop, LoopAction::LocateLoc1, LoopAction::Play, LoopAction::End}));
    EXPECT_EQ(st.LoopDelayStep, 0);
    st.LoopOverdue = true;
    LoopReturned(st);
    EXPECT_EQ(st.TimeCodeValue, 20000);
    EXPECT_EQ(st.MtcPiecesSeen, 0);
    EXPECT_FALSE(st.LoopOverdue);
}

} // namespace
} // namespace vt::locate
