// Velotrak and velotrak-recorder --alsa in two processes on the ALSA
// sequencer: the window's ports subscribed to the recorder's, play, locate,
// track arm and record as in one process, and the recorder's own report of
// it. Each program is one sequencer client with ports of its own.
#include <gtest/gtest.h>

#include "support/AlsaPeer.h"
#include "support/RecorderProcess.h"

namespace {

class RecorderProcessAlsa : public vt::test::RecorderProcessFixture {
protected:
    void SetUp() override {
        VT_REQUIRE_ALSA_SEQUENCER();
        ASSERT_NO_FATAL_FAILURE(startRecorderAndWindow("--alsa"));
    }
};

TEST_F(RecorderProcessAlsa, PlayLocateArmAndRecordAcrossProcessesAndTheRecorderStopsCleanlyOnCtrlC) {
    // Each program is one client with its ports, subscribed to each
    // other's.
    vt::test::AlsaPeer look("VtLook");
    EXPECT_EQ(look.portsOf(name), (std::vector<std::string>{name + ":MMC in", name + ":MMC out"}));
    EXPECT_EQ(look.portsOf("Velotrak"),
              (std::vector<std::string>{"Velotrak:MIDI in", "Velotrak:MIDI out", "Velotrak:Control in"}));
    QTest::qWait(10);  // the output subscribes once its choice is handled
    EXPECT_EQ(look.connections(*look.find(name + ":MMC out"), true), std::vector<std::string>{"Velotrak:MIDI in"});
    EXPECT_EQ(look.connections(*look.find(name + ":MMC in"), false), std::vector<std::string>{"Velotrak:MIDI out"});

    ASSERT_NO_FATAL_FAILURE(playLocateArmRecordAndCtrlC("00:10:"));
}

} // namespace
