#include "midi/jack/TimedPlacement.h"

namespace vt::midi {

TimedPlacement PlaceTimed(uint32_t target, uint32_t cycleStart, uint32_t frames) {
    const auto ahead = static_cast<int32_t>(target - cycleStart);
    if (ahead < 0) return {TimedPlacement::Kind::Late, 0};
    // A command is timed at most kTimedLatencyCycles after a frame that has
    // come: one further ahead than kLongestWaitCycles means the frame
    // counter went back (a server that set its clock anew), and it must
    // not hold every command behind it for as long: it leaves at once.
    if (static_cast<uint64_t>(ahead) >= uint64_t{kLongestWaitCycles} * frames) return {TimedPlacement::Kind::Late, 0};
    if (static_cast<uint32_t>(ahead) >= frames) return {TimedPlacement::Kind::Ahead, 0};
    return {TimedPlacement::Kind::At, static_cast<uint32_t>(ahead)};
}

FrameTime TimedSendFrame(FrameTime trigger, uint32_t cycleFrames) {
    if (trigger < 0 || cycleFrames == 0) return kNoFrameTime;
    return static_cast<uint32_t>(static_cast<uint64_t>(trigger) + uint64_t{kTimedLatencyCycles} * cycleFrames);
}

} // namespace vt::midi
