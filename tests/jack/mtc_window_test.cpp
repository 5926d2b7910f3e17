// The window on real MIDI ports: a JACK client plays the recorder and sends
// time code and a track-status report to the program's input port.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "support/JackDelivery.h"
#include "support/JackServer.h"
#include "support/ScriptedBoxes.h"
#include "support/TestText.h"

namespace {

using vt::test::Bytes;

TEST(MtcWindowJack, TheWindowShowsTheTimeCodeAJackClientSends) {
    VT_REQUIRE_JACKD();
    vt::test::JackServer server;  // sets JACK_DEFAULT_SERVER while it runs
    ASSERT_TRUE(server.running()) << server.failure();
    vt::test::JackPeer recorder("VtRecorder");

    auto boxes = std::make_shared<vt::test::ScriptedBoxes>();
    std::shared_ptr<vt::midi::MidiBackend> backend = vt::midi::SystemBackend::platform();
    auto frm = std::make_unique<vt::ui::MainFrm>(backend, boxes);
    auto client = vt::test::JackClientOf(backend);
    ASSERT_TRUE(client);
    ASSERT_TRUE(frm->Form_Load());
    frm->w.Timer1->stop();  // no lamp ticks repainting the track buttons
    const int entry = frm->w.InputDevCombo->findText(QString::fromStdString(recorder.outPort()));
    ASSERT_GE(entry, 0) << "the recorder's port is not listed";
    frm->w.InputDevCombo->selectFromCode(entry);  // no change when it is the first: already started
    ASSERT_EQ(frm->MIDIInput1->DeviceName(), recorder.outPort());
    ASSERT_EQ(frm->MIDIInput1->PortState(), vt::midi::Started);

    // 01:02:03.04 at 30 fps, pieces 0 to 7 (sent again only when JACK lost
    // one on the way to our client).
    std::vector<std::string> pieces;
    for (int d : {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x76}) pieces.push_back(Bytes({0xF1, d}));
    std::string why;
    EXPECT_TRUE(vt::test::SendUntil(recorder, pieces, *client,
                                    [&] { return frm->w.TimeDisplay->text() == "01:02:03.05"; }, &why))
        << why << "; shown: " << frm->w.TimeDisplay->text().toStdString();
    EXPECT_EQ(frm->st.TimeCodeValue, 1020305);

    // Machine 1 reports track 1 record-ready.
    const std::string report = Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20, 0x20, 0xF7});
    EXPECT_TRUE(vt::test::SendUntil(recorder, {report}, *client, [&] { return frm->st.TrackArmed[0]; }, &why)) << why;
    EXPECT_EQ(vt::ui::BackColour(frm->w.Track[0]), vt::ui::RedColour());
    EXPECT_TRUE(boxes->shown.empty());

    frm->Form_Unload();
    frm.reset();
}

} // namespace
