#pragma once
#include <cstdint>

#include "midi/MidiBackend.h"

namespace vt::midi {

// Where a message meant to leave at JACK frame `target` goes in the cycle
// that starts at frame `cycleStart` and lasts `frames` frames. Frame times
// wrap at 2^32: they are compared by their signed difference, so a target
// up to kLongestWaitCycles cycles ahead counts as ahead, and one further
// ahead or up to 2^31 frames behind as late.
struct TimedPlacement {
    enum class Kind : uint8_t {
        At,    // in this cycle, at `offset`
        Ahead, // in a later cycle: it waits
        Late,  // its frame has passed: it leaves at once, counted as late
    };
    Kind kind = Kind::At;
    uint32_t offset = 0;  // for At: target - cycleStart, below `frames`
};

TimedPlacement PlaceTimed(uint32_t target, uint32_t cycleStart, uint32_t frames);

// Commands triggered by the time code leave this many cycles after the
// frame at which their trigger arrived: the window thread has that long to
// handle the trigger before the command is late.
inline constexpr uint32_t kTimedLatencyCycles = 2;

// The longest a timed command waits for its cycle; one timed further ahead
// leaves at once, counted as late (the frame counter went back).
inline constexpr uint32_t kLongestWaitCycles = 64;

// The frame at which a command triggered by a message that arrived at
// `trigger` leaves: kTimedLatencyCycles cycles of `cycleFrames` later,
// wrapped at 2^32. kNoFrameTime (at once) when either is unknown (a
// negative trigger, no cycles).
FrameTime TimedSendFrame(FrameTime trigger, uint32_t cycleFrames);

} // namespace vt::midi
