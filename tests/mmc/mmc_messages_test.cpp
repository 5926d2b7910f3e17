/*
 * Checks the machine-control message builders directly, with no window: the prebuilt command set
 * for a device number, the locate and one-byte command builders, and the hex trace line. Each
 * expectation compares a whole message, so any byte added, dropped or moved fails it. In every
 * message shown here, the device number is the third byte.
 */
#include <gtest/gtest.h>

#include "mmc/MmcMessages.h"
#include "support/TestText.h"

using vt::mmc::Message;
using vt::test::Bytes;

TEST(MmcMessages, PrebuiltSetCarriesTheDeviceByteInEveryMessage) {
    struct Case { int16_t dev; int dd; };
    // The cases are the lowest device, a middle one and 127, so a builder that masked or clamped
    // the number would show at the top end. The field dd is the byte expected for dev.
    for (Case c : {Case{0, 0x00}, Case{5, 0x05}, Case{127, 0x7F}}) {
        SCOPED_TRACE(c.dev);
        const auto s = vt::mmc::BuildCommandSet(c.dev);
        const int d = c.dd;
        EXPECT_EQ(s.MMC_Stop, Bytes({0xF0, 0x7F, d, 0x06, 0x01, 0xF7}));
        EXPECT_EQ(s.MMC_Play, Bytes({0xF0, 0x7F, d, 0x06, 0x03, 0xF7}));
        EXPECT_EQ(s.MMC_FF, Bytes({0xF0, 0x7F, d, 0x06, 0x04, 0xF7}));
        EXPECT_EQ(s.MMC_Rewind, Bytes({0xF0, 0x7F, d, 0x06, 0x05, 0xF7}));
        EXPECT_EQ(s.MMC_RecStrobe, Bytes({0xF0, 0x7F, d, 0x06, 0x06, 0xF7}));
        EXPECT_EQ(s.MMC_RecExit, Bytes({0xF0, 0x7F, d, 0x06, 0x07, 0xF7}));
        EXPECT_EQ(s.MMC_JogOn, Bytes({0xF0, 0x7F, d, 0x06, 0x20, 0xF7}));
        EXPECT_EQ(s.MMC_JogOff, Bytes({0xF0, 0x7F, d, 0x06, 0x21, 0xF7}));
        // Jog messages are two bytes longer than the others: 0x48 is followed by 0x01, then 0x42
        // for reverse or 0x02 for forward.
        EXPECT_EQ(s.MMC_JogRev, Bytes({0xF0, 0x7F, d, 0x06, 0x48, 0x01, 0x42, 0xF7}));
        EXPECT_EQ(s.MMC_JogFwd, Bytes({0xF0, 0x7F, d, 0x06, 0x48, 0x01, 0x02, 0xF7}));
        // Shuttle is the same STEP as jog, byte for byte.
        EXPECT_EQ(s.MMC_ShuttleRev, s.MMC_JogRev);
        EXPECT_EQ(s.MMC_ShuttleFwd, s.MMC_JogFwd);
    }
}

TEST(MmcMessages, LocateHasThirteenBytesWithPlainHoursAndZeroSubframes) {
    // The four time values are copied unchanged in call order, so 23, 59, 59, 29 come out as those
    // bytes, and the byte after them is always zero.
    EXPECT_EQ(vt::mmc::MMC_BuildLocate(0, 1, 2, 3, 4),
              Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0xF7}));
    EXPECT_EQ(vt::mmc::MMC_BuildLocate(127, 23, 59, 59, 29),
              Bytes({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 23, 59, 59, 29, 0x00, 0xF7}));
}

TEST(MmcMessages, OneByteCommandTakesAnyCommandValueUnmasked) {
    EXPECT_EQ(vt::mmc::MMC_BuildCmd(2, 0x09), Bytes({0xF0, 0x7F, 0x02, 0x06, 0x09, 0xF7}));
    // 0x80 passes through as it is, so the builder does no range check on the command byte.
    EXPECT_EQ(vt::mmc::MMC_BuildCmd(0, 0x80), Bytes({0xF0, 0x7F, 0x00, 0x06, 0x80, 0xF7}));
}

TEST(MmcMessages, TraceLineWritesUpperCaseHexWithoutLeadingZeros) {
    // Each byte is written after a space in uppercase hex with no padding, so 0x00 prints as 0 and
    // 0x0A as A.
    EXPECT_EQ(vt::mmc::TraceLine("T>", Bytes({0xF0, 0x7F, 0x00, 0x06, 0x03, 0xF7})), "T> F0 7F 0 6 3 F7");
    EXPECT_EQ(vt::mmc::TraceLine("R>", Bytes({0x0A, 0x10, 0xFF})), "R> A 10 FF");
    // An empty message gives only the prefix, with no trailing space.
    EXPECT_EQ(vt::mmc::TraceLine("T>", Message{}), "T>");
}
