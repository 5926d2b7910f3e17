/*
 * Tests PlaceTimed and TimedSendFrame, which place a target frame time relative to an audio cycle
 * that starts at cycleStart and runs kFrames frames. Each PlaceTimed case gives a target and a
 * cycle start, and checks the resulting kind: At with an offset into the cycle, Ahead to wait for
 * a later cycle, or Late to leave at once. Frame times are unsigned 32-bit counters, so the cases
 * also cover the placement across the wrap at 2^32.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "midi/jack/TimedPlacement.h"

using vt::midi::PlaceTimed;
using Kind = vt::midi::TimedPlacement::Kind;

namespace {

constexpr uint32_t kFrames = 256;

TEST(TimedPlacement, AMessageGoesAtItsOffsetInItsCycleWaitsForALaterOneAndLeavesAtOnceWhenPassed) {
    struct Case {
        const char* what;
        uint32_t target;
        uint32_t cycleStart;
        Kind kind;
        uint32_t offset;
    };
    // 0u - 100 is 2^32 - 100, so the cycle starting here covers the last 100 frames before the
    // wrap and the first 156 after it.
    const uint32_t nearWrap = 0u - 100;  // 100 frames before the counter wraps
    // Worked wrap case: target 50 with cycle start 2^32 - 100 differs by 50 + 100 = 150 modulo
    // 2^32, which is below 256, so it is At offset 150. The last three rows show that a wait of 64
    // cycles or more is Late, as is any distance of half the counter or beyond.
    const Case cases[] = {
        {"the cycle's first frame", 1000, 1000, Kind::At, 0},
        {"inside the cycle", 1100, 1000, Kind::At, 100},
        {"the cycle's last frame", 1000 + kFrames - 1, 1000, Kind::At, kFrames - 1},
        {"the next cycle's first frame", 1000 + kFrames, 1000, Kind::Ahead, 0},
        {"two cycles ahead", 1000 + 2 * kFrames + 7, 1000, Kind::Ahead, 0},
        {"one frame passed", 999, 1000, Kind::Late, 0},
        {"a cycle passed", 1000 - kFrames, 1000, Kind::Late, 0},
        {"the cycle runs across the wrap, the frame after it", 50, nearWrap, Kind::At, 150},
        {"the cycle runs across the wrap, the frame before it", nearWrap + 10, nearWrap, Kind::At, 10},
        {"the cycle after the wrap, the frame before it", nearWrap, 200, Kind::Late, 0},
        {"the cycle before the wrap, the frame well after it", 1000, nearWrap, Kind::Ahead, 0},
        {"the longest wait, less one frame", 1000 + 64 * kFrames - 1, 1000, Kind::Ahead, 0},
        {"further ahead than the longest wait: the counter went back", 1000 + 64 * kFrames, 1000, Kind::Late, 0},
        {"half the counter ahead, less one", 1000 + 0x7FFFFFFFu, 1000, Kind::Late, 0},
        {"half the counter away counts as passed", 1000 + 0x80000000u, 1000, Kind::Late, 0},
    };
    for (const Case& c : cases) {
        const auto place = PlaceTimed(c.target, c.cycleStart, kFrames);
        EXPECT_EQ(place.kind, c.kind) << c.what;
        // Only At carries a meaningful offset, so the offset is checked for that kind alone.
        if (c.kind == Kind::At) EXPECT_EQ(place.offset, c.offset) << c.what;
    }
}

// TimedSendFrame returns the trigger's frame plus two cycles, modulo 2^32.
TEST(TimedPlacement, ATimedCommandLeavesTwoCyclesAfterItsTriggerWrappedOrAtOnceWithoutTimes) {
    EXPECT_EQ(vt::midi::TimedSendFrame(1000, kFrames), 1000 + 2 * kFrames);
    // 0xFFFFFFFF + 512 wraps to 511, which is 2 * 256 - 1.
    EXPECT_EQ(vt::midi::TimedSendFrame(0xFFFFFFFFll, kFrames), 2 * kFrames - 1);
    EXPECT_EQ(vt::midi::TimedSendFrame(vt::midi::kNoFrameTime, kFrames), vt::midi::kNoFrameTime);
    // A cycle length of zero yields no time, just as a trigger without a time does.
    EXPECT_EQ(vt::midi::TimedSendFrame(1000, 0), vt::midi::kNoFrameTime);  // no cycle run yet
}

} // namespace
