// Velotrak and velotrak-recorder in two processes on a private JACK server:
// the window's ports connected to the recorder's, the same play, locate
// and record as in one process, and the recorder's own report of it.
#include <gtest/gtest.h>

#include "support/JackServer.h"
#include "support/RecorderProcess.h"

namespace {

using vt::test::JackServer;

class RecorderProcess : public vt::test::RecorderProcessFixture {
protected:
    void SetUp() override {
        VT_REQUIRE_JACKD();
        server = std::make_unique<JackServer>();
        ASSERT_TRUE(server->running()) << server->failure();
        ASSERT_NO_FATAL_FAILURE(startRecorderAndWindow("--jack"));
    }
    void TearDown() override {
        RecorderProcessFixture::TearDown();
        server.reset();
    }

    std::unique_ptr<JackServer> server;
};

TEST_F(RecorderProcess, PlayLocateArmAndRecordAcrossProcessesAndTheRecorderStopsCleanlyOnCtrlC) {
    ASSERT_NO_FATAL_FAILURE(playLocateArmRecordAndCtrlC("00:10:00."));
}

} // namespace
