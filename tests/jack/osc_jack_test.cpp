// Remote commands over a real socket reach a recorder over JACK: oscsend
// sends, a JACK client standing for the recorder receives the MMC.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "support/JackServer.h"
#include "support/OscClient.h"
#include "support/ScriptedBoxes.h"
#include "support/TestText.h"

namespace {

using vt::test::Hex;

TEST(OscJack, RemoteCommandsReachTheRecordersPortByteForByte) {
    VT_REQUIRE_JACKD();
    VT_REQUIRE_OSC_TOOLS();
    vt::test::JackServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    vt::test::JackPeer recorder("VtRecorder");
    auto boxes = std::make_shared<vt::test::ScriptedBoxes>();
    auto frm = std::make_unique<vt::ui::MainFrm>(vt::midi::SystemBackend::platform(), boxes);
    ASSERT_TRUE(frm->Form_Load());
    frm->w.Timer1->stop();
    const int entry = frm->w.OutputDevCombo->findText(QString::fromStdString(recorder.inPort()));
    ASSERT_GE(entry, 0);
    // Setting the index from code does not emit activated, so the signal is emitted by hand to
    // make the window open the recorder's input port as if a user had picked it.
    frm->w.OutputDevCombo->setCurrentIndex(entry);
    emit frm->w.OutputDevCombo->activated(entry);
    frm->w.hrs[1]->selectFromCode(1);  // LOC 2 at 01:00:00.00

    const uint16_t port = vt::test::FreeUdpPort();
    // The remote listener takes the free UDP port as a decimal string.
    frm->remote.Configure(std::to_string(port), std::nullopt);
    ASSERT_TRUE(frm->remote.running());
    // Each oscsend call gets host and port first, then the path and any type-tagged arguments.
    const QStringList to = {"127.0.0.1", QString::number(port)};
    const std::vector<QStringList> commands = {
        {"/velotrak/play"}, {"/velotrak/track", "i", "3"}, {"/velotrak/locate", "i", "2"}, {"/velotrak/stop"}};
    for (const auto& c : commands) ASSERT_TRUE(vt::test::OscSend(to + c));

    // Events are processed in 5 ms slices so the queued OSC datagrams reach the window and its MMC
    // output goes out.
    QDeadlineTimer deadline(15000);
    while (recorder.received().size() < commands.size() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Repeated messages are dropped and counted in repeats before comparing, so the expected list
    // holds each command once.
    std::size_t repeats = 0;
    std::vector<std::string> got;
    for (const auto& m : vt::test::WithoutRepeats(recorder.received(), repeats)) got.push_back(Hex(m));
    // Hex prints each byte with a leading space and no zero padding, so 0x00 shows as " 0".
    EXPECT_EQ(got, (std::vector<std::string>{" F0 7F 0 6 3 F7", " F0 7F 0 6 40 4 4F 2 0 1 F7",
                                             " F0 7F 0 6 44 6 1 1 0 0 0 0 F7", " F0 7F 0 6 1 F7"}));
    frm->Form_Unload();
}

} // namespace
