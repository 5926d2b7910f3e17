#include <gtest/gtest.h>

#include "app/Spoken.h"

namespace vt::spoken {
namespace {

TEST(Spoken, TheTransportReadoutNamesWhatTheMachineDoes) {
    struct Case {
        int16_t transport;
        int16_t record;
        bool jog;
        bool lock;
        const char* readout;
    };
    const Case cases[] = {
        {0, 0, false, false, "Stopped"}, {1, 0, false, false, "Playing"}, {1, 1, false, false, "Recording"},
        {2, 0, false, false, "Winding"}, {3, 0, false, false, "Winding"}, {4, 0, true, false, "Jog"},
        {8, 0, true, false, "Jog"},      {5, 0, false, false, "Stopped"}, {1, 0, false, true, "Playing, Locked"},
    };
    for (const Case& c : cases) {
        SharedState st;
        st.TransportState = c.transport;
        st.RecordActive = c.record;
        st.JogActive = c.jog;
        st.TransportLock = c.lock;
        EXPECT_EQ(TransportReadout(st), c.readout) << c.transport;
    }
}

TEST(Spoken, ACommandIsIgnoredUnderTheLockAndAStepOutsideJog) {
    SharedState st;
    EXPECT_EQ(WhyCommandIgnored(st, 0), "");
    EXPECT_EQ(WhyCommandIgnored(st, 8), "Jog is off");
    EXPECT_EQ(WhyCommandIgnored(st, 9), "Jog is off");
    st.JogActive = true;
    EXPECT_EQ(WhyCommandIgnored(st, 9), "");
    st.TransportLock = true;
    const char* expected[] = {"Locked: Play ignored", "Locked: Stop ignored", "Locked: FF ignored",
                              "Locked: REW ignored", "Locked: REC ignored", "Locked: Jog ignored",
                              "Locked: Jog reverse ignored", "Locked: Jog forward ignored",
                              "Locked: Shuttle reverse ignored", "Locked: Shuttle forward ignored"};
    for (int16_t i = 0; i < 10; ++i) EXPECT_EQ(WhyCommandIgnored(st, i), expected[i]);
}

TEST(Spoken, TheTimeNameFollowsAtOnceWhenQuietAndOnceASecondWhileRolling) {
    TimeNamePace pace;
    // Stopped, one caption now and then: each is told at once.
    EXPECT_TRUE(pace.captionChanged(0, false));
    EXPECT_TRUE(pace.captionChanged(500, false));
    // Playing, a caption every 33 ms for two seconds: one a second.
    int told = 0;
    for (int64_t t = 2000; t < 4000; t += 33) told += pace.captionChanged(t, true);
    EXPECT_EQ(told, 2);
    EXPECT_TRUE(pace.waiting());
    EXPECT_EQ(pace.dueAtMs(), 4023);  // a second after the last told, at 3023
    pace.spoken(4100);
    EXPECT_FALSE(pace.waiting());
    // Stopped, yet captions as fast as time code: the recorder rolls on its own.
    told = 0;
    for (int64_t t = 6000; t < 8000; t += 33) told += pace.captionChanged(t, false);
    EXPECT_EQ(told, 2);
    // Quiet again: the next caption is told at once.
    EXPECT_TRUE(pace.captionChanged(8500, false));
}

TEST(Spoken, ContrastRatiosAreWcags) {
    EXPECT_NEAR(ContrastRatio(0xFFFFFF, 0x000000), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(0x777777, 0x777777), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(0xFFFFFF, 0x308CC6), 3.7, 0.05);  // Qt's selection colour
    EXPECT_NEAR(ContrastRatio(0x000000, 0xFF0000), 5.25, 0.01);
}

} // namespace
} // namespace vt::spoken
