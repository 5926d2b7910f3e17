#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "midi/jack/JackCycleLog.h"

using vt::midi::JackCycleLog;
using Ran = JackCycleLog::Ran;

namespace {

constexpr uint32_t kFrames = 256;

TEST(JackCycleLog, TellsTheCyclesRunMissedAndRunTwiceAcrossTheFrameCountersWrap) {
    // Cycles 0 to 9 from just below the wrap at 2^32: 3 and 4 missed, 7 run
    // twice (a late callback called again at once).
    const uint32_t start = 0u - 5 * kFrames;
    auto cycle = [&](int n) { return start + static_cast<uint32_t>(n) * kFrames; };
    auto log = std::make_unique<JackCycleLog>();
    EXPECT_EQ(log->ranCycle(cycle(0)), Ran::Unknown);
    for (int n : {0, 1, 2, 5, 6, 7, 7, 8, 9}) log->ran(cycle(n), kFrames);

    struct Case {
        int cycle;
        Ran ran;
    } cases[] = {{-1, Ran::Unknown}, {0, Ran::Yes}, {2, Ran::Yes}, {3, Ran::No}, {4, Ran::No},
                 {5, Ran::Yes},      {7, Ran::Yes}, {9, Ran::Yes}, {10, Ran::Unknown}};
    for (const auto& c : cases) EXPECT_EQ(log->ranCycle(cycle(c.cycle)), c.ran) << "cycle " << c.cycle;
    EXPECT_EQ(log->cyclesRun(), 9u);
    EXPECT_EQ(log->cyclesMissed(), 2u);
    EXPECT_EQ(log->cyclesRunTwice(), 1u);
    EXPECT_TRUE(log->ranTwice(cycle(7)));
    EXPECT_FALSE(log->ranTwice(cycle(6)));
    EXPECT_EQ(log->lastCycleStart(), cycle(9));
}

TEST(JackCycleLog, CyclesBeforeTheOldestGapKeptAreUnknown) {
    auto log = std::make_unique<JackCycleLog>();
    // One cycle missed after every run, more often than the log keeps.
    uint32_t at = 0;
    for (std::size_t i = 0; i < JackCycleLog::kGaps + 10; ++i, at += 2 * kFrames) log->ran(at, kFrames);
    EXPECT_EQ(log->cyclesMissed(), JackCycleLog::kGaps + 9);
    EXPECT_EQ(log->ranCycle(kFrames), Ran::Unknown);  // its gap is no longer kept
    EXPECT_EQ(log->ranCycle(at - 2 * kFrames), Ran::Yes);
    EXPECT_EQ(log->ranCycle(at - 3 * kFrames), Ran::No);
}

} // namespace
