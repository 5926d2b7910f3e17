/*
 * Checks how track-arm messages are built from the shared state, and how a track click toggles,
 * labels and sends them. MMC_BuildTrkArm is checked byte for byte across track modes, command
 * modes and device numbers. Every one-track MASKED WRITE that TrackClick produces is fed back
 * through DecodeTrackStatus to show that it names the clicked track. The TrackReady rule is
 * checked machine by machine, and the last tests cover clicks on tracks that are not ready and
 * clicks with an unknown device type.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "app/RunTimeError.h"
#include "app/SharedState.h"
#include "support/TestText.h"
#include "tracks/TrackArm.h"
#include "tracks/TrackStatus.h"

namespace vt::tracks {
namespace {

using test::Bytes;
using test::Hex;

// Armed tracks are given 1-based and stored at track-1, so {1, 10} sets TrackArmed[0] and
// TrackArmed[9].
SharedState State(int16_t trkMode, std::array<int16_t, 3> devIds, std::initializer_list<int> armedTracks) {
    SharedState st;
    st.MDM_TrkMode = trkMode;
    st.MidiDevID = devIds;
    for (int track : armedTracks) st.TrackArmed[static_cast<std::size_t>(track - 1)] = true;
    return st;
}

struct BuildCase {
    const char* name;
    SharedState st;
    int16_t trkNdx;
    int16_t cmdMode;
    std::string expected;
};

// In mode 3 (24 tracks) a WRITE carries all five bitmap bytes after count 07 and length 05, and it
// goes to machine 1's device number. Track t sits in byte (t+4)/7 at bit (t+4)%7, so track 1 is
// 0x20 of byte 0 and track 10 is 0x01 of byte 2. In mode 1 (8 tracks) a message covers only the
// machine that owns trkNdx, using that machine's device number: a WRITE has two bytes, and a
// MASKED WRITE (command 1) has a byte index, a mask and data.
TEST(TrackArmBuilder, BuildsTheMessageOfEveryModeAndTypeByteForByte) {
    const BuildCase cases[] = {
        {"24 tracks, WRITE, tracks 1 and 10", State(3, {0, 5, 6}, {1, 10}), 9, 0,
         Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x07, 0x4F, 0x05, 0x20, 0x00, 0x01, 0x00, 0x00, 0xF7})},
        {"24 tracks, WRITE, nothing armed", State(3, {0, 0, 0}, {}), 4, 0,
         Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x07, 0x4F, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF7})},
        {"24 tracks, WRITE, every track, device All", State(3, {127, 1, 2}, {1,  2,  3,  4,  5,  6,  7,  8,
                                                                             9,  10, 11, 12, 13, 14, 15, 16,
                                                                             17, 18, 19, 20, 21, 22, 23, 24}),
         23, 0, Bytes({0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x07, 0x4F, 0x05, 0x60, 0x7F, 0x7F, 0x7F, 0x01, 0xF7})},
        {"8 tracks, MASKED WRITE, machine 2's track 3 armed", State(1, {0, 2, 3}, {11}), 10, 1,
         Bytes({0xF0, 0x7F, 0x02, 0x06, 0x41, 0x04, 0x4F, 0x01, 0x01, 0x01, 0xF7})},
        {"8 tracks, MASKED WRITE, machine 2's track 3 disarmed", State(1, {0, 2, 3}, {}), 10, 1,
         Bytes({0xF0, 0x7F, 0x02, 0x06, 0x41, 0x04, 0x4F, 0x01, 0x01, 0x00, 0xF7})},
        {"8 tracks, MASKED WRITE, track 9 is machine 2's first", State(1, {0, 2, 3}, {9}), 8, 1,
         Bytes({0xF0, 0x7F, 0x02, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20, 0x20, 0xF7})},
        {"8 tracks, MASKED WRITE, track 16 is machine 2's eighth", State(1, {0, 2, 3}, {16}), 15, 1,
         Bytes({0xF0, 0x7F, 0x02, 0x06, 0x41, 0x04, 0x4F, 0x01, 0x20, 0x20, 0xF7})},
        {"8 tracks, WRITE, machine 3's tracks 1 and 8 only", State(1, {0, 2, 3}, {1, 9, 17, 24}), 16, 0,
         Bytes({0xF0, 0x7F, 0x03, 0x06, 0x40, 0x04, 0x4F, 0x02, 0x20, 0x20, 0xF7})},
        {"8 tracks, WRITE, machine 1 with none of its own armed", State(1, {4, 2, 3}, {9, 17}), 0, 0,
         Bytes({0xF0, 0x7F, 0x04, 0x06, 0x40, 0x04, 0x4F, 0x02, 0x00, 0x00, 0xF7})},
        {"8 tracks, WRITE, machine 1's tracks 2 and 3", State(1, {0, 1, 2}, {2, 3}), 1, 0,
         Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x04, 0x4F, 0x02, 0x40, 0x01, 0xF7})},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(MMC_BuildTrkArm(c.st, c.trkNdx, c.cmdMode)), Hex(c.expected));
    }
}

// The telling rows of the bitmap: a track's byte and mask, in a MASKED
// WRITE to the 24-track machine.
TEST(TrackArmBuilder, PutsEachTrackAtItsByteAndBit) {
    // Each row gives the byte index and mask of one track, and the data repeats the mask because
    // the track is armed. For example, track 3 is index 2, so its byte is (2+5)/7 = 1 and its mask
    // is 1<<((2+5)%7) = 0x01.
    const struct {
        int track, byte, mask;
    } rows[] = {
        {1, 0, 0x20}, {2, 0, 0x40}, {3, 1, 0x01}, {8, 1, 0x20}, {9, 1, 0x40},
        {10, 2, 0x01}, {16, 2, 0x40}, {17, 3, 0x01}, {23, 3, 0x40}, {24, 4, 0x01},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.track);
        const SharedState st = State(3, {0, 0, 0}, {r.track});
        // Command mode 1 gives the one-track form with count 04 even in 24-track mode.
        EXPECT_EQ(Hex(MMC_BuildTrkArm(st, static_cast<int16_t>(r.track - 1), 1)),
                  Hex(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, r.byte, r.mask, r.mask, 0xF7})));
    }
}

TEST(TrackArmBuilder, BuildsNothingForAnUnknownTrackModeCommandModeOrIndex) {
    const struct {
        const char* name;
        int16_t trkMode, trkNdx, cmdMode;
    } cases[] = {
        {"track mode 0", 0, 0, 0}, {"track mode 2", 2, 0, 1}, {"command mode 2", 3, 0, 2},
        {"command mode -1", 1, 0, -1}, {"index -1", 3, -1, 0}, {"index 24", 1, 24, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All of machine 1's tracks are armed, so an empty result can only come from the rejected
        // mode, command mode or index.
        SharedState st = State(c.trkMode, {0, 1, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
        EXPECT_EQ(MMC_BuildTrkArm(st, c.trkNdx, c.cmdMode), "");
    }
}

// Every MASKED WRITE the 24-track panel sends, read back as a recorder's
// status report, names exactly the clicked track in its new state.
TEST(TrackArmBuilder, EveryOneTrackMessageDecodesBackToTheClickedTrack) {
    // Device type 1 makes TrackClick send a MASKED WRITE. Each index is clicked twice, which arms
    // it and then disarms it, and each message must decode to that index and state.
    for (int16_t index = 0; index < 24; ++index) {
        SCOPED_TRACE(index);
        SharedState st = State(3, {0, 0, 0}, {});
        st.MDM_DevType = 1;
        for (bool armed : {true, false}) {
            const TrackClickEffects fx = TrackClick(st, index);
            ASSERT_EQ(st.TrackArmed[static_cast<std::size_t>(index)], armed);
            const std::optional<TrackStatusReport> report = DecodeTrackStatus(fx.message);
            ASSERT_TRUE(report.has_value());
            EXPECT_EQ(report->index, index);
            EXPECT_EQ(report->armed, armed);
        }
    }
}

// In mode 1, machine 1's tracks are always ready, machine 2's only when its number differs from
// machine 1's, and machine 3's only when all three numbers differ. In mode 3 every track is ready
// whatever the numbers, and in modes 0 and 2 no track is.
TEST(TrackReadiness, FollowsTheMachinesDeviceNumbers) {
    // Readiness of tracks 1-8, 9-16 and 17-24.
    const struct {
        int16_t trkMode;
        std::array<int16_t, 3> ids;
        bool first, second, third;
    } cases[] = {
        {1, {0, 0, 0}, true, false, false},
        {1, {0, 1, 1}, true, true, false},
        {1, {0, 0, 2}, true, false, false},
        {1, {0, 1, 0}, true, true, false},
        {1, {0, 1, 2}, true, true, true},
        {1, {127, 5, 9}, true, true, true},
        {3, {0, 0, 0}, true, true, true},
        {3, {4, 4, 1}, true, true, true},
        {2, {0, 1, 2}, false, false, false},
        {0, {0, 1, 2}, false, false, false},
    };
    for (const auto& c : cases) {
        for (int16_t i = 0; i < 24; ++i) {
            const bool expected = i < 8 ? c.first : i < 16 ? c.second : c.third;
            EXPECT_EQ(TrackReady(c.trkMode, c.ids, i), expected)
                << "mode " << c.trkMode << " ids " << c.ids[0] << "," << c.ids[1] << "," << c.ids[2] << " track "
                << i + 1;
        }
    }
}

TEST(TrackClick, ATrackNotReadyChangesNothingAndSendsNothing) {
    // Machines 1 and 2 share number 0, so machine 3's track 17 is not ready even though its own
    // number is distinct; all flags, track 9's included, must stay as they were.
    SharedState st = State(1, {0, 0, 2}, {9});
    const SharedState before = st;
    const TrackClickEffects fx = TrackClick(st, 16);
    EXPECT_FALSE(fx.ready);
    EXPECT_EQ(fx.message, "");
    EXPECT_EQ(fx.label, "Trk 17 not ready");
    EXPECT_EQ(st.TrackArmed, before.TrackArmed);
}

// With the default device type a click sends a WRITE of machine 1's two bitmap bytes; track 3 is
// 0x01 of byte 1.
TEST(TrackClick, TogglesTheTrackAndNamesItsNewState) {
    SharedState st = State(1, {0, 1, 2}, {});
    TrackClickEffects fx = TrackClick(st, 2);
    EXPECT_TRUE(st.TrackArmed[2]);
    EXPECT_EQ(fx.label, "MMC Track 3 On");
    EXPECT_EQ(Hex(fx.message), Hex(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x04, 0x4F, 0x02, 0x00, 0x01, 0xF7})));
    fx = TrackClick(st, 2);
    EXPECT_FALSE(st.TrackArmed[2]);
    EXPECT_EQ(fx.label, "MMC Track 3 Off");
    EXPECT_EQ(Hex(fx.message), Hex(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x04, 0x4F, 0x02, 0x00, 0x00, 0xF7})));
}

TEST(TrackClick, AnUnknownDeviceTypeTogglesButBuildsNothing) {
    // Device type 2 builds no message, yet the flag still toggles and the label still reports the
    // new state.
    SharedState st = State(3, {0, 0, 0}, {});
    st.MDM_DevType = 2;
    const TrackClickEffects fx = TrackClick(st, 23);
    EXPECT_TRUE(fx.ready);
    EXPECT_TRUE(st.TrackArmed[23]);
    EXPECT_EQ(fx.message, "");
    EXPECT_EQ(fx.label, "MMC Track 24 On");
}

} // namespace
} // namespace vt::tracks
