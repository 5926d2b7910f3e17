/*
 * Pure logic for automatic punch and loop, all working on fields of SharedState. PunchTest and
 * LoopTest compare TimeCodeValue with the triggers that TriggerTime computes, and they advance
 * AutoPunchState or reset the loop state. MissedTest runs before each quarter-frame piece and
 * marks a due loop overdue when a tested piece was skipped; LoopTest with tested false then lets
 * any later piece start it late. LoopTick steps LoopDelayStep through Stop, LOC 1, Play and End on
 * each timer tick, and LoopReturned resets the time after the locate to LOC 1.
 */
#include "locate/AutoAction.h"

namespace vt::locate {
namespace {
constexpr int16_t kTimeValid = 255;  // all eight pieces seen
constexpr int16_t kRecording = 1;
constexpr int16_t kSequencePlayed = 3;  // the step after which it presses Play
} // namespace

int16_t ActionPhase(int16_t advance) {
    // The outer +4 and %4 keep the result non-negative: advance 7 gives (2 - 7) % 4 = -1, then (-1
    // + 4) % 4 = 3.
    return static_cast<int16_t>(((2 - advance) % 4 + 4) % 4);
}

int32_t TriggerTime(const LocTime& point, int16_t advance) {
    // Worked example: point 00:00:10.02 with advance 13 subtracts 13 / 4 = 3 frames. f becomes -1,
    // wraps to 29 and borrows, so s becomes 9; the result is 00:00:09.29, time number 929.
    int f = point.fr - advance / 4;
    int borrow = 0;
    if (f < 0) {
        f += 30;
        borrow = 1;
    }
    int s = point.sc - borrow;
    borrow = 0;
    if (s < 0) {
        s += 60;
        borrow = 1;
    }
    int m = point.mn - borrow;
    borrow = 0;
    if (m < 0) {
        m += 60;
        borrow = 1;
    }
    const int h = point.hr - borrow;
    // h goes negative only when a borrow runs through hour 0.
    if (h < 0) return 0;  // before 00:00:00.00
    return TimeNumber({static_cast<int16_t>(h), static_cast<int16_t>(m), static_cast<int16_t>(s),
                       static_cast<int16_t>(f)});
}

bool PunchOutNotAfterIn(const SharedState& st) { return st.PunchOutTrigger <= st.PunchInTrigger; }

Punch PunchTest(SharedState& st) {
    // MtcPiecesSeen equals kTimeValid only once all eight pieces have been seen since the last
    // reset.
    const bool valid = st.MtcPiecesSeen == kTimeValid;
    switch (st.AutoPunchState) {
    case 1:
        // State 1 moves only to 2, and 2 only to 3, so each punch fires at most once until the
        // state is set again elsewhere.
        if (st.RecordActive == 0 && st.TimeCodeValue >= st.PunchInTrigger && valid) {
            st.AutoPunchState = 2;
            return Punch::In;
        }
        break;
    case 2:
        if (st.RecordActive == kRecording && st.AutoPunchOutEnabled && st.TimeCodeValue >= st.PunchOutTrigger &&
            valid) {
            st.AutoPunchState = 3;
            return Punch::Out;
        }
        break;
    default:
        break;
    }
    return Punch::None;
}

namespace {
bool LoopDue(const SharedState& st) { return st.AutoLoopEnabled != 0 && st.TimeCodeValue >= st.LoopTrigger; }
} // namespace

LoopStart LoopTest(SharedState& st, bool sequenceRunning, bool tested) {
    if (!LoopDue(st)) {
        st.LoopOverdue = false;
        return LoopStart::None;
    }
    // An untested piece passes this point only when the loop is already overdue.
    if (!tested && !st.LoopOverdue) return LoopStart::None;
    // Without all eight pieces the time number may be older than the
    // pieces: the next tested piece decides, as the time is valid again
    // within eight pieces.
    if (st.MtcPiecesSeen != kTimeValid) return LoopStart::None;
    if (sequenceRunning) {
        // Until its Play the sequence that started on this pass runs while
        // the recorder rolls on past the point: that is no hold.
        if (st.LoopOverdue || st.LoopDelayStep != kSequencePlayed) return LoopStart::None;
        st.LoopOverdue = true;
        return LoopStart::Held;
    }
    // late is read before LoopOverdue is cleared on the next line.
    const bool late = st.LoopOverdue;
    st.LoopOverdue = false;
    // Clearing MtcPiecesSeen makes the time invalid until eight new pieces arrive, which keeps the
    // same pass from starting the loop again.
    st.MtcPiecesSeen = 0;
    st.LoopDelayStep = 0;
    return late ? LoopStart::Late : LoopStart::OnTime;
}

bool SkipsPhase(int16_t last, int16_t piece, int16_t phase) {
    // Example: last 1, piece 4, phase 2 checks piece 2 and returns true. Last 6, piece 1, phase 2
    // checks pieces 7 and 0 and returns false.
    if (last < 0 || last > 7 || piece < 0 || piece > 7 || piece == last) return false;
    for (int p = (last + 1) % 8; p != piece; p = (p + 1) % 8)
        if (p % 4 == phase) return true;
    return false;
}

void MissedTest(SharedState& st, int16_t piece) {
    // This only marks the loop overdue; a later LoopTest starts it.
    if (SkipsPhase(st.LastPiece, piece, st.AutoActionPhase) && LoopDue(st) && st.MtcPiecesSeen == kTimeValid)
        st.LoopOverdue = true;
    st.LastPiece = piece;
}

const char* LoopActionName(LoopAction action) {
    switch (action) {
    case LoopAction::Stop: return "Stop";
    case LoopAction::LocateLoc1: return "LOC 1";
    case LoopAction::Play: return "Play";
    case LoopAction::End: return "end";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

LoopAction LoopTick(SharedState& st) {
    // Step 3 wraps to 0, which returns End.
    st.LoopDelayStep = static_cast<int16_t>((st.LoopDelayStep + 1) % 4);
    switch (st.LoopDelayStep) {
    case 1: return LoopAction::Stop;
    case 2: return LoopAction::LocateLoc1;
    case 3: return LoopAction::Play;
    default: return LoopAction::End;
    }
}

void LoopReturned(SharedState& st) {
    st.MtcPiecesSeen = 0;
    st.LoopOverdue = false;
    // The time jumps to LOC 1, so LoopDue becomes false (when LOC 1 lies before the loop trigger)
    // and stays false until play reaches the trigger again.
    st.TimeCodeValue = st.LoopReturnTime;
}

} // namespace vt::locate
