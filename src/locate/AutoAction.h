#pragma once
#include <cstdint>

#include "app/SharedState.h"
#include "locate/LocateTime.h"

namespace vt::locate {

// The automatic punch and loop. LOC 1 is the pre-roll and loop-return
// point, LOC 2 the punch-in, LOC 3 the punch-out and LOC 4 the loop point.
// Every action fires A quarter frames early (A, the advance, 0..29) to make
// up for the recorder's reaction time: the triggers lie A \ 4 frames before
// their points, and they are tested on the quarter-frame pieces p with
// p mod 4 = ActionPhase(A), so each step of A moves the firing moment one
// quarter frame earlier.

// (2 - A) mod 4 in 0..3: advance 0 tests pieces 2 and 6, 1 pieces 1 and 5,
// 2 pieces 0 and 4, 3 pieces 3 and 7, 4 pieces 2 and 6 again.
int16_t ActionPhase(int16_t advance);

// The time number of `point` minus advance \ 4 frames, borrowing through
// the seconds and minutes and hours. A point earlier than that gives
// 00:00:00.00: the trigger never wraps to a time after its point.
int32_t TriggerTime(const LocTime& point, int16_t advance);

// The punch-out trigger is at or before the punch-in trigger: with "out"
// armed, "in" must not be.
bool PunchOutNotAfterIn(const SharedState& st);

// What the punch part of the trigger test does.
enum class Punch : uint8_t { None, In, Out };

// The punch test, run on a tested piece while playing. Waiting for the
// punch-in (AutoPunchState 1), not recording, at or past PunchInTrigger
// with the time valid: AutoPunchState := 2, In. Waiting for the punch-out
// (2), recording, "out" armed, at or past PunchOutTrigger with the time
// valid: AutoPunchState := 3, Out. The caller then presses REC, which
// settles AutoPunchState as any REC does.
Punch PunchTest(SharedState& st);

// What the loop part of the trigger test did on one quarter frame.
enum class LoopStart : uint8_t {
    None,     // nothing: not due, or not this piece's turn
    OnTime,   // started on a tested piece, as due
    Late,     // started on a later piece than the tested one it was due on
    Held,     // due but could not start: now overdue (told once per pass)
};

// The loop test, run while playing after the punch test on a tested piece
// (`tested`, one of the action phase) and on every other quarter frame too.
// The loop is due when "loop" is armed and the time is at or past
// LoopTrigger; it starts when, besides, the time is valid and no sequence
// runs (`sequenceRunning`). Then the sequence starts over: MtcPiecesSeen :=
// 0, LoopDelayStep := 0, LoopOverdue := false; the caller enables the
// one-second sequence timer.
//
// A tested piece starts it on time. A due loop with a valid time that a
// tested piece could not start because a sequence still ran after its Play
// (the recorder did not come back to LOC 1) is overdue (Held, told once;
// before its Play the recorder still rolls through the pass that started
// the sequence), and so is one whose tested piece never arrived
// (MissedTest): an overdue loop starts, late, at the next quarter frame of
// any piece that can start it, rather than wait for a tested piece that
// may not come. A loop no longer due (disarmed, or the time back before the
// loop point, as after the return to LOC 1) is no longer overdue. Without
// all eight pieces nothing starts: the time number may be older than them.
LoopStart LoopTest(SharedState& st, bool sequenceRunning, bool tested = true);

// Before quarter frame `piece` is applied, while playing: when the pieces
// since the last one (LastPiece) skipped a tested piece, a loop that was
// due by the valid time as it stood is overdue. Then LastPiece := piece.
void MissedTest(SharedState& st, int16_t piece);

// The pieces from `last` (exclusive) to `piece` (exclusive), counted
// forward, hold one of the action phase. `last` -1: none seen yet.
bool SkipsPhase(int16_t last, int16_t piece, int16_t phase);

// One step of the loop sequence, one second apart.
enum class LoopAction : uint8_t { Stop, LocateLoc1, Play, End };

// "Stop", "LOC 1", "Play", "end", for the trace.
const char* LoopActionName(LoopAction action);

// A tick of the sequence timer: LoopDelayStep := (LoopDelayStep + 1) mod 4,
// then 1 Stop, 2 locate LOC 1 (and then LoopReturned), 3 Play, 0 the end
// (the caller disables the timer; the loop may fire again).
LoopAction LoopTick(SharedState& st);

// After the sequence has pressed LOC 1: the time is invalid until eight
// new pieces arrive, the position is LOC 1, and no loop is overdue.
void LoopReturned(SharedState& st);

} // namespace vt::locate
