/*
 * Checks DecodeTrackStatus and IsTrackStatusReport, which recognise a MASKED WRITE of TRACK RECORD
 * READY and turn it into one track index and armed state. The table fixes which bytes are
 * examined, how the byte index and mask give the track, and what is ignored. A round trip over the
 * 24-track bitmap rule and the nine-byte error case follow. Clamp, which limits a value in place,
 * is tested alongside.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RunTimeError.h"
#include "locate/Clamp.h"
#include "tracks/TrackStatus.h"

namespace vt::tracks {
namespace {

std::string Bytes(const std::vector<int>& bytes) {
    std::string msg;
    // Each value becomes one byte of the message.
    for (int b : bytes) msg.push_back(static_cast<char>(b));
    return msg;
}

// A MASKED WRITE of TRACK RECORD READY: F0 7F dev 06 41 04 4F n mask data F7
std::string Report(int dev, int n, int mask, int data) {
    return Bytes({0xF0, 0x7F, dev, 0x06, 0x41, 0x04, 0x4F, n, mask, data, 0xF7});
}

struct ReportCase {
    const char* name;
    std::string msg;
    bool decoded;
    int index;
    bool armed;
};

// Decoding checks bytes 2, 4, 5, 6 and 7 (7F, 06, 41, 04, 4F) and needs ten bytes; the leading F0,
// the device byte and anything after the data byte are not examined. Let k be the 1-based position
// of the mask's single set bit (0x01 gives 1, 0x20 gives 6), or 0 when no bit or several bits are
// set. The index is then 7n + k - 6, held to 0..23: n 01 with mask 01 gives 2, n 02 with mask 00
// gives 8, and n 04 with mask 40 gives 29, held to 23. Any non-zero data arms the track.
TEST(TrackStatus, DecodesOneTrackPerReportAndIgnoresEverythingElse) {
    const ReportCase cases[] = {
        {"track 1", Report(0, 0x00, 0x20, 0x20), true, 0, true},
        {"track 3", Report(0, 0x01, 0x01, 0x01), true, 2, true},
        {"track 24", Report(0, 0x04, 0x01, 0x01), true, 23, true},
        {"non-audio bit of byte 0 is limited to track 1", Report(0, 0x00, 0x04, 0x04), true, 0, true},
        {"lowest index is limited to track 1", Report(0, 0x00, 0x00, 0x01), true, 0, true},
        {"n 04 mask 40 is limited to track 24", Report(0, 0x04, 0x40, 0x40), true, 23, true},
        {"highest n is limited to track 24", Report(0, 0x7F, 0x40, 0x40), true, 23, true},
        {"mask 00 gives k 0", Report(0, 0x02, 0x00, 0x01), true, 8, true},
        {"mask of two bits gives k 0", Report(0, 0x02, 0x03, 0x01), true, 8, true},
        {"device byte matching no machine", Report(0x55, 0x01, 0x20, 0x20), true, 7, true},
        {"machine 2's track 1 changes track 1", Report(0x01, 0x00, 0x20, 0x20), true, 0, true},
        {"data is not masked", Report(0, 0x00, 0x20, 0x7F), true, 0, true},
        {"data 0 disarms", Report(0, 0x00, 0x20, 0x00), true, 0, false},
        {"data bit off the mask still arms", Report(0, 0x00, 0x20, 0x01), true, 0, true},
        {"byte 1 is not examined",
         Bytes({0x00, 0x7F, 0, 0x06, 0x41, 0x04, 0x4F, 0x01, 0x02, 0x02, 0xF7}), true, 3, true},
        {"ten bytes are enough", Bytes({0xF0, 0x7F, 0, 0x06, 0x41, 0x04, 0x4F, 0x01, 0x02, 0x02}), true, 3,
         true},
        {"bytes after the data byte are not examined",
         Bytes({0xF0, 0x7F, 0, 0x06, 0x41, 0x04, 0x4F, 0x01, 0x02, 0x00, 0x33, 0x44, 0xF7}), true, 3, false},
        {"WRITE is not a report", Bytes({0xF0, 0x7F, 0, 0x06, 0x40, 0x04, 0x4F, 0x02, 0x20, 0x00, 0xF7}),
         false, 0, false},
        {"other field", Bytes({0xF0, 0x7F, 0, 0x06, 0x41, 0x04, 0x4E, 0x00, 0x20, 0x20, 0xF7}), false, 0,
         false},
        {"other count", Bytes({0xF0, 0x7F, 0, 0x06, 0x41, 0x05, 0x4F, 0x00, 0x20, 0x20, 0xF7}), false, 0,
         false},
        {"non-real-time", Bytes({0xF0, 0x7E, 0, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20, 0x20, 0xF7}), false, 0,
         false},
        {"byte 4 other than 06", Bytes({0xF0, 0x7F, 0, 0x07, 0x41, 0x04, 0x4F, 0x00, 0x20, 0x20, 0xF7}),
         false, 0, false},
        {"full frame", Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7}), false, 0, false},
        {"eight bytes", Bytes({0xF0, 0x7F, 0, 0x06, 0x41, 0x04, 0x4F, 0x00}), false, 0, false},
        {"empty", "", false, 0, false},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TrackStatusReport> r = DecodeTrackStatus(c.msg);
        ASSERT_EQ(r.has_value(), c.decoded);
        // The two functions must agree on every row.
        EXPECT_EQ(IsTrackStatusReport(c.msg), c.decoded);
        if (!r) continue;
        EXPECT_EQ(r->index, c.index);
        EXPECT_EQ(r->armed, c.armed);
    }
}

TEST(TrackStatus, ANineByteReportRaisesSubscriptOutOfRange) {
    // IsTrackStatusReport accepts these nine bytes, but decoding reads the missing data byte and
    // raises run-time error 9.
    const std::string msg = Bytes({0xF0, 0x7F, 0, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20});
    EXPECT_TRUE(IsTrackStatusReport(msg));
    try {
        DecodeTrackStatus(msg);
        FAIL() << "no error raised";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.number(), 9);
        EXPECT_EQ(e.description(), "Subscript out of range");
    }
}

// The report a 24-track machine sends for one track, built by the bitmap
// rule (track 1 at bit 5 of byte 0, seven bits per byte), decodes back to
// that track.
TEST(TrackStatus, EveryTrackOfA24TrackBitmapDecodesBackToItsIndex) {
    for (int index = 0; index < 24; ++index) {
        SCOPED_TRACE(index);
        // Index 9 gives n 2 and mask 0x01, and decoding gives 7*2 + 1 - 6 = 9.
        const int n = (index + 5) / 7;
        const int mask = 1 << ((index + 5) % 7);
        for (bool armed : {true, false}) {
            const std::optional<TrackStatusReport> r = DecodeTrackStatus(Report(0, n, mask, armed ? mask : 0));
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->index, index);
            EXPECT_EQ(r->armed, armed);
        }
    }
}

TEST(Clamp, LimitsTheValueInPlaceAndReturnsIt) {
    struct {
        int16_t v, low, high, expected;
    } const cases[] = {
        {-3, 0, 23, 0}, {29, 0, 23, 23}, {0, 0, 23, 0}, {23, 0, 23, 23}, {8, 0, 23, 8}, {-32768, -5, 5, -5},
    };
    // Clamp takes the value by reference, so both the result and the variable must equal the
    // bound. The case of -32768 against -5..5 shows that the smallest int16_t is raised to the low
    // bound.
    for (const auto& c : cases) {
        int16_t v = c.v;
        EXPECT_EQ(Clamp(v, c.low, c.high), c.expected) << c.v;
        EXPECT_EQ(v, c.expected) << c.v;
    }
}

} // namespace
} // namespace vt::tracks
