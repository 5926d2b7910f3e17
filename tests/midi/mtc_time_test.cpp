#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "app/RunTimeError.h"
#include "midi/MtcTime.h"

namespace vt::midi {
namespace {

// Rate codes carried in bits 1 and 2 of piece 7.
enum Rate : int { k24 = 0, k25 = 1, k30Drop = 2, k30 = 3 };

// The data bytes of the eight quarter frames (pieces 0..7) that carry one time.
std::array<int16_t, 8> QuarterFrames(int h, int m, int s, int f, Rate rate = k30) {
    return {static_cast<int16_t>(0x00 | (f & 15)),
            static_cast<int16_t>(0x10 | (f >> 4)),
            static_cast<int16_t>(0x20 | (s & 15)),
            static_cast<int16_t>(0x30 | (s >> 4)),
            static_cast<int16_t>(0x40 | (m & 15)),
            static_cast<int16_t>(0x50 | (m >> 4)),
            static_cast<int16_t>(0x60 | (h & 15)),
            static_cast<int16_t>(0x70 | (rate << 1) | (h >> 4))};
}

struct Shown {
    int piece;
    std::string text;
    int32_t value;
};

// The time code part of the window's state, fed one quarter frame at a time.
class MtcAssembly : public ::testing::Test {
protected:
    QuarterFrameResult feed(int16_t d) { return MTC_ApplyQuarterFrame(mtc, seen, value, d); }

    // Feeds the eight pieces of a time and returns what each refresh showed.
    std::vector<Shown> feedTime(int h, int m, int s, int f, Rate rate = k30) {
        std::vector<Shown> shown;
        for (int16_t d : QuarterFrames(h, m, s, f, rate)) {
            const QuarterFrameResult r = feed(d);
            if (r.refreshed) shown.push_back({r.piece, mtc.TimeText, value});
        }
        return shown;
    }

    int frames() const { return mtc.FrsLo + mtc.FrsHi; }
    int seconds() const { return mtc.SecsLo + mtc.SecsHi; }
    int minutes() const { return mtc.MinsLo + mtc.MinsHi; }
    int hours() const { return mtc.HrsLo + mtc.HrsHi; }

    MtcTime mtc;
    int16_t seen = 0;
    int32_t value = 0;
};

TEST_F(MtcAssembly, EightPiecesAfterAResetShowTheTimeOneFrameLaterOnlyAtPieceSeven) {
    // Piece 7 of these bytes carries rate code 0 (24 frames per second).
    const std::array<int16_t, 8> pieces = QuarterFrames(1, 2, 3, 4, k24);
    ASSERT_EQ(pieces, (std::array<int16_t, 8>{0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x70}));

    for (int i = 0; i < 8; ++i) {
        const QuarterFrameResult r = feed(pieces[i]);
        EXPECT_EQ(r.piece, i);
        EXPECT_EQ(r.phase, i % 4);
        EXPECT_EQ(seen, (1 << (i + 1)) - 1);
        if (i < 7) {
            EXPECT_FALSE(r.refreshed) << "piece " << i;
            EXPECT_EQ(mtc.TimeText, "");
            EXPECT_EQ(value, 0);
        } else {
            EXPECT_TRUE(r.refreshed);
        }
    }
    EXPECT_EQ(mtc.TimeText, "01:02:03.05");
    EXPECT_EQ(value, 1020305);
}

TEST_F(MtcAssembly, TheNextEightPiecesRefreshAtPieceThreeAndAtPieceSeven) {
    feedTime(1, 2, 3, 4);
    const std::vector<Shown> shown = feedTime(1, 2, 3, 6);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].piece, 3);
    EXPECT_EQ(shown[0].text, "01:02:03.06");
    EXPECT_EQ(shown[0].value, 1020306);
    EXPECT_EQ(shown[1].piece, 7);
    EXPECT_EQ(shown[1].text, "01:02:03.07");
    EXPECT_EQ(shown[1].value, 1020307);
}

TEST_F(MtcAssembly, PieceThreeCombinesTheNewFramesAndSecondsWithTheMinutesAndHoursBefore) {
    feedTime(1, 2, 3, 4);
    const std::vector<Shown> shown = feedTime(5, 6, 7, 8);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "01:02:07.08");
    EXPECT_EQ(shown[1].text, "05:06:07.09");
    EXPECT_EQ(shown[1].value, 5060709);
}

TEST_F(MtcAssembly, AfterAResetSevenPiecesGiveNoRefreshEvenAtPiecesThreeAndSeven) {
    feedTime(1, 2, 3, 4);
    seen = 0;
    const std::array<int16_t, 8> next = QuarterFrames(2, 3, 4, 6);
    for (int i = 1; i < 8; ++i) {
        EXPECT_FALSE(feed(next[i]).refreshed) << "piece " << i;
    }
    EXPECT_EQ(mtc.TimeText, "01:02:03.05");
    EXPECT_EQ(value, 1020305);

    // The eighth piece makes the time valid; the next piece 3 shows it.
    EXPECT_FALSE(feed(next[0]).refreshed);
    EXPECT_EQ(seen, 255);
    EXPECT_FALSE(feed(next[1]).refreshed);
    EXPECT_FALSE(feed(next[2]).refreshed);
    EXPECT_TRUE(feed(next[3]).refreshed);
    // Piece 4 came before piece 0 this time, so its step was overwritten.
    EXPECT_EQ(mtc.TimeText, "02:03:04.06");
}

// Pieces lost on their way (a JACK cycle our client missed) leave the
// fields of another frame beside the new ones: the time is not valid until
// eight further pieces have come, and is never shown ahead of the code.
struct LostCase {
    int second, frame;  // the time whose pieces are partly lost
    int from, count;    // the pieces lost
};
void PrintTo(const LostCase& c, std::ostream* os) {
    *os << "pieces " << c.from << ".." << c.from + c.count - 1 << " of 00:00:0" << c.second << "." << c.frame << " lost";
}

class MtcLostPieces : public MtcAssembly, public ::testing::WithParamInterface<LostCase> {};

// hhmmssff of a time in frames (30 a second, under a minute).
int32_t Number(int frames) { return frames / 30 * 100 + frames % 30; }

TEST_P(MtcLostPieces, LeaveTheTimeInvalidForEightPiecesAndNeverAhead) {
    const LostCase c = GetParam();
    const int start = c.second * 30 + c.frame;
    feedTime(0, 0, (start - 2) / 30, (start - 2) % 30);
    ASSERT_EQ(seen, 255);
    int refreshes = 0;
    for (int group = 0; group < 3; ++group) {
        const int code = start + 2 * group;
        const std::array<int16_t, 8> pieces = QuarterFrames(0, 0, code / 30, code % 30);
        for (int i = 0; i < 8; ++i) {
            if (group == 0 && i >= c.from && i < c.from + c.count) continue;
            if (!feed(pieces[i]).refreshed) continue;
            ++refreshes;
            // The group's time, or one frame later after its piece 4.
            EXPECT_LE(value, Number(code + 1)) << mtc.TimeText << " from the pieces of frame " << code;
        }
    }
    EXPECT_GT(refreshes, 0);
    // Eight pieces after the loss the time is valid and right again.
    EXPECT_EQ(value, Number(start + 5));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MtcLostPieces,
    ::testing::Values(LostCase{2, 16, 0, 1},   // frames 15 + 16: 00:00:03.01 at 02.16
                      LostCase{2, 0, 0, 2},    // frames of 01.28 beside second 2: 02.29
                      LostCase{6, 0, 0, 2},    // the loop point 06.29 reached at 06.00
                      LostCase{2, 16, 5, 2},   // minutes and hours lost: harmless but not in order
                      LostCase{3, 0, 2, 1}));  // the seconds of 02.28 beside frame 0: behind, not ahead

// The time shown after piece 7 is the carried time plus the one-frame step,
// carried in real units at the rate of that piece 7.
struct StepCase {
    const char* name;
    int h, m, s, f;
    Rate rate;
    const char* text;
    int32_t value;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class MtcStepCarry : public MtcAssembly, public ::testing::WithParamInterface<StepCase> {};

TEST_P(MtcStepCarry, ShowsTheSteppedTimeInRealUnitsAndKeepsTheFieldsAsAssembled) {
    const StepCase& c = GetParam();
    const std::vector<Shown> shown = feedTime(c.h, c.m, c.s, c.f, c.rate);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.text);
    EXPECT_EQ(shown[0].value, c.value);
    EXPECT_EQ(frames(), c.f + 1);
    EXPECT_EQ(seconds(), c.s);
    EXPECT_EQ(minutes(), c.m);
    EXPECT_EQ(hours(), c.h);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MtcStepCarry,
    ::testing::Values(
        StepCase{"NoCarry30", 1, 2, 3, 4, k30, "01:02:03.05", 1020305},
        StepCase{"Frame29At30CarriesIntoTheMinute", 0, 0, 59, 29, k30, "00:01:00.00", 10000},
        StepCase{"Frame29At30DropCarries", 0, 0, 59, 29, k30Drop, "00:01:00.00", 10000},
        StepCase{"Frame24At25Carries", 0, 0, 10, 24, k25, "00:00:11.00", 1100},
        StepCase{"Frame24At30DoesNotCarry", 0, 0, 10, 24, k30, "00:00:10.25", 1025},
        StepCase{"Frame23At24Carries", 0, 0, 10, 23, k24, "00:00:11.00", 1100},
        StepCase{"Frame22At24DoesNotCarry", 0, 0, 10, 22, k24, "00:00:10.23", 1023},
        StepCase{"LastFrameOfTheDayWrapsToZero", 23, 59, 59, 29, k30, "00:00:00.00", 0},
        StepCase{"Frame15StepsTo16InFrsLoAlone", 0, 0, 0, 15, k30, "00:00:00.16", 16}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST_F(MtcAssembly, TheMinuteAnticipatedAtPieceThreeNeverShowsMinuteSixty) {
    const std::vector<Shown> before = feedTime(0, 59, 59, 28);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].text, "00:59:59.29");

    const std::vector<Shown> shown = feedTime(1, 0, 0, 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].piece, 3);
    EXPECT_EQ(shown[0].text, "01:00:00.00");
    EXPECT_EQ(shown[0].value, 1000000);
    EXPECT_EQ(shown[1].text, "01:00:00.01");
    EXPECT_EQ(shown[1].value, 1000001);
}

TEST_F(MtcAssembly, TheAnticipatedMinuteStaysSixtyInTheFieldsUntilPiecesFourAndFive) {
    feedTime(0, 59, 59, 28);
    const std::array<int16_t, 8> next = QuarterFrames(1, 0, 0, 0);
    for (int i = 0; i < 4; ++i) feed(next[i]);
    EXPECT_EQ(minutes(), 60);
    EXPECT_EQ(hours(), 0);
    feed(next[4]);
    feed(next[5]);
    EXPECT_EQ(minutes(), 0);
}

// The minute count-up at piece 3 for frames and seconds all zero, with its
// carries at 16 (MinsLo), 64 (MinsHi) and 16 (HrsLo).
struct CarryCase {
    const char* name;
    int16_t frsLo;
    int16_t minsLo, minsHi, hrsLo, hrsHi;       // before
    int16_t eMinsLo, eMinsHi, eHrsLo, eHrsHi;   // after piece 3
};
void PrintTo(const CarryCase& c, std::ostream* os) { *os << c.name; }

class MtcMinuteCarry : public MtcAssembly, public ::testing::WithParamInterface<CarryCase> {};

TEST_P(MtcMinuteCarry, CountsTheMinutesUpWithCarriesAtPieceThree) {
    const CarryCase& c = GetParam();
    mtc.MinsLo = c.minsLo;
    mtc.MinsHi = c.minsHi;
    mtc.HrsLo = c.hrsLo;
    mtc.HrsHi = c.hrsHi;
    feed(static_cast<int16_t>(0x00 | c.frsLo));
    feed(0x10);
    feed(0x20);
    feed(0x30);
    EXPECT_EQ(mtc.MinsLo, c.eMinsLo);
    EXPECT_EQ(mtc.MinsHi, c.eMinsHi);
    EXPECT_EQ(mtc.HrsLo, c.eHrsLo);
    EXPECT_EQ(mtc.HrsHi, c.eHrsHi);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MtcMinuteCarry,
    ::testing::Values(
        CarryCase{"Minute59Becomes60", 0, 11, 48, 0, 0, 12, 48, 0, 0},
        CarryCase{"Minute15CarriesIntoMinsHi", 0, 15, 0, 2, 0, 0, 16, 2, 0},
        CarryCase{"Minute47CarriesTo48", 0, 15, 32, 2, 0, 0, 48, 2, 0},
        CarryCase{"Minute63CarriesIntoTheHours", 0, 15, 48, 2, 0, 0, 0, 3, 0},
        CarryCase{"Hour15CarriesIntoHrsHi", 0, 15, 48, 15, 0, 0, 0, 0, 16},
        CarryCase{"NonZeroFramesCountNothing", 2, 11, 48, 0, 0, 11, 48, 0, 0}),
    [](const ::testing::TestParamInfo<CarryCase>& info) { return std::string(info.param.name); });

TEST_F(MtcAssembly, ThePieceNumberIsTakenFromBitsFourToSix) {
    const QuarterFrameResult r = feed(0xF1);   // (0xF1 / 16) AND 7 = 7
    EXPECT_EQ(r.piece, 7);
    EXPECT_EQ(r.phase, 3);
    EXPECT_EQ(mtc.HrsHi, 16);
    EXPECT_EQ(seen, 128);
}

TEST_F(MtcAssembly, AFrameStepBeyondTheSixteenBitRangeRaisesOverflow) {
    // A stream of piece 4 alone keeps stepping FrsLo.
    for (int i = 0; i < 32767; ++i) feed(0x40);
    EXPECT_EQ(mtc.FrsLo, 32767);
    try {
        feed(0x40);
        FAIL() << "no error raised";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.number(), 6);
        EXPECT_EQ(e.description(), "Overflow");
    }
    EXPECT_EQ(mtc.FrsLo, 32767);
}

// Full-frame messages: shown as received, hours masked to five bits.
struct FullFrameCase {
    const char* name;
    std::vector<int> bytes;
    bool decoded;
    const char* text;   // TimeText afterwards
};
void PrintTo(const FullFrameCase& c, std::ostream* os) { *os << c.name; }

class MtcFullFrame : public ::testing::TestWithParam<FullFrameCase> {};

TEST_P(MtcFullFrame, SetsOnlyTheShownText) {
    const FullFrameCase& c = GetParam();
    std::string msg;
    for (int b : c.bytes) msg.push_back(static_cast<char>(b));

    MtcTime mtc;
    int16_t seen = 0;
    int32_t value = 0;
    for (int16_t d : QuarterFrames(5, 6, 7, 8)) MTC_ApplyQuarterFrame(mtc, seen, value, d);
    ASSERT_EQ(mtc.TimeText, "05:06:07.09");
    const MtcTime before = mtc;

    EXPECT_EQ(MTC_ApplyFullFrame(mtc, msg), c.decoded);
    EXPECT_EQ(mtc.TimeText, c.text);
    EXPECT_EQ(mtc.FrsLo, before.FrsLo);
    EXPECT_EQ(mtc.FrsHi, before.FrsHi);
    EXPECT_EQ(mtc.SecsLo, before.SecsLo);
    EXPECT_EQ(mtc.SecsHi, before.SecsHi);
    EXPECT_EQ(mtc.MinsLo, before.MinsLo);
    EXPECT_EQ(mtc.MinsHi, before.MinsHi);
    EXPECT_EQ(mtc.HrsLo, before.HrsLo);
    EXPECT_EQ(mtc.HrsHi, before.HrsHi);
    EXPECT_EQ(mtc.FrameCount, before.FrameCount);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MtcFullFrame,
    ::testing::Values(
        FullFrameCase{"RateBitsOfTheHourAreMasked",
                      {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7}, true,
                      "01:02:03.04"},
        FullFrameCase{"MinutesSecondsFramesAreNotMasked",
                      {0xF0, 0x7F, 0x00, 0x01, 0x01, 0x7F, 0x7F, 0x3C, 0x1E, 0xF7}, true,
                      "31:127:60.30"},
        FullFrameCase{"AnyDeviceNumber",
                      {0xF0, 0x7F, 0x05, 0x01, 0x01, 0x17, 0x3B, 0x3B, 0x1D, 0xF7}, true,
                      "23:59:59.29"},
        FullFrameCase{"NineBytesAreEnough",
                      {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}, true,
                      "00:00:00.00"},
        FullFrameCase{"EightBytesAreNotDecoded",
                      {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03}, false, "05:06:07.09"},
        FullFrameCase{"NonRealTimeIsNotAFullFrame",
                      {0xF0, 0x7E, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7}, false,
                      "05:06:07.09"},
        FullFrameCase{"UserBitsAreNotAFullFrame",
                      {0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x61, 0x02, 0x03, 0x04, 0xF7}, false,
                      "05:06:07.09"},
        FullFrameCase{"TrackStatusIsNotAFullFrame",
                      {0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20, 0x20, 0xF7}, false,
                      "05:06:07.09"}),
    [](const ::testing::TestParamInfo<FullFrameCase>& info) { return std::string(info.param.name); });

// The pieces that may wait: never one that refreshes the time, nor, while
// playing, one of the action phase; a phase outside 0..3 lets none wait.
TEST_F(MtcAssembly, QuietPiecesAreThoseThatNeitherRefreshNorTestTheAutomation) {
    struct Case { bool playing; int16_t phase; uint8_t quiet; };
    const Case cases[] = {
        {false, 0, 0x77}, {false, 2, 0x77}, {true, 0, 0x66}, {true, 1, 0x55},
        {true, 2, 0x33},  {true, 3, 0x77},  {true, 4, 0x00}, {false, -1, 0x00},
    };
    for (const Case& c : cases) {
        const uint8_t quiet = QuietQuarterFramePieces(c.playing, c.phase);
        EXPECT_EQ(quiet, c.quiet) << "playing " << c.playing << " phase " << c.phase;
        // Whatever it says, a piece that refreshed or hit the phase is loud.
        mtc = MtcTime{};
        seen = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int16_t d : QuarterFrames(1, 2, 3, 4)) {
                const QuarterFrameResult r = feed(d);
                if (r.refreshed || (c.playing && r.phase == c.phase))
                    EXPECT_FALSE(quiet >> r.piece & 1) << "piece " << r.piece;
            }
    }
}

} // namespace
} // namespace vt::midi
