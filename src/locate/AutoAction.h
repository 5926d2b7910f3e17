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

// The loop test, run after the punch test on the same piece: "loop" armed,
// at or past LoopTrigger, the time valid and no sequence running. Then the
// sequence starts over: MtcPiecesSeen := 0, LoopDelayStep := 0, and the
// result is true; the caller enables the one-second sequence timer. A loop
// that comes due while the sequence runs is ignored.
bool LoopTest(SharedState& st, bool sequenceRunning);

// One step of the loop sequence, one second apart.
enum class LoopAction : uint8_t { Stop, LocateLoc1, Play, End };

// A tick of the sequence timer: LoopDelayStep := (LoopDelayStep + 1) mod 4,
// then 1 Stop, 2 locate LOC 1 (and then LoopReturned), 3 Play, 0 the end
// (the caller disables the timer; the loop may fire again).
LoopAction LoopTick(SharedState& st);

// After the sequence has pressed LOC 1: the time is invalid until eight
// new pieces arrive, and the position is LOC 1.
void LoopReturned(SharedState& st);

} // namespace vt::locate
