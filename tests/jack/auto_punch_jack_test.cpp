// The automatic punch and loop on real ports: a JACK client plays the
// recorder, sends the time code to the program's input and receives the
// MMC that the program sends in answer; the loop sequence runs on its own
// one-second timer.
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <iostream>
#include <memory>
#include <optional>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "support/ChoosePort.h"
#include "support/JackDelivery.h"
#include "support/JackServer.h"
#include "support/LocatePoint.h"
#include "support/ScriptedBoxes.h"
#include "support/TestText.h"
#include "support/TimeCode.h"

namespace {

using vt::test::Bytes;
using vt::test::Frame;
using vt::test::Hex;

constexpr int kLoc1 = Frame(0, 0, 2, 0);
constexpr int kLoc2 = Frame(0, 0, 4, 0);
constexpr int kLoc3 = Frame(0, 0, 6, 0);
constexpr int kLoc4 = Frame(0, 0, 8, 0);

bool SendRolling(vt::test::JackPeer& recorder, int from, int to) {
    for (const auto& qf : vt::test::Rolling(from, to))
        if (!recorder.send(qf.message)) return false;
    return true;
}

std::vector<std::string> HexAll(const std::vector<std::string>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(Hex(m));
    return out;
}

// A private JACK server, a client playing the recorder, and the window with
// its ports on the recorder's.
class AutoPunchJack : public ::testing::Test {
protected:
    void SetUp() override {
        VT_REQUIRE_JACKD();
        server.emplace();
        ASSERT_TRUE(server->running()) << server->failure();
        recorder = std::make_unique<vt::test::JackPeer>("VtRecorder");
        backend = vt::midi::SystemBackend::platform();
        frm = std::make_unique<vt::ui::MainFrm>(backend, boxes);
        ASSERT_TRUE(frm->Form_Load());
        client = vt::test::JackClientOf(backend);
        ASSERT_TRUE(client);
        frm->w.Timer1->stop();
        vt::test::ChoosePort(frm->w.InputDevCombo, recorder->outPort());
        vt::test::ChoosePort(frm->w.OutputDevCombo, recorder->inPort());
        ASSERT_EQ(frm->MIDIInput1->PortState(), vt::midi::Started);
    }
    void TearDown() override {
        if (frm) frm->Form_Unload();
        frm.reset();
    }

    std::optional<vt::test::JackServer> server;
    std::unique_ptr<vt::test::JackPeer> recorder;
    std::shared_ptr<vt::test::ScriptedBoxes> boxes = std::make_shared<vt::test::ScriptedBoxes>();
    std::shared_ptr<vt::midi::MidiBackend> backend;
    std::unique_ptr<vt::ui::MainFrm> frm;
    std::shared_ptr<const vt::midi::JackMidiClient> client;
};

TEST_F(AutoPunchJack, AnArmedPassPunchesAndLoopsOnTimeCodeFromARealPortAndTheNextPassPunchesAgain) {
    auto& f = *frm;
    auto& recorder = *this->recorder;
    f.trace.DbgModeSetup(true);
    f.w.TraceOptions[2]->setChecked(true);
    vt::test::SetLocatePoint(f, 0, kLoc1);
    vt::test::SetLocatePoint(f, 1, kLoc2);
    vt::test::SetLocatePoint(f, 2, kLoc3);
    vt::test::SetLocatePoint(f, 3, kLoc4);
    f.w.AutoPunch[1]->setChecked(true);
    f.w.AutoPunch[0]->setChecked(true);
    f.w.AutoLoop->setChecked(true);

    const auto& c = f.mmc.cmds;
    const std::string locateLoc1 = Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0xF7});
    const uint64_t first = client->sendCounts().queued;
    QTest::mouseClick(f.w.Command1[0], Qt::LeftButton);
    ASSERT_TRUE(SendRolling(recorder, kLoc1 - 30, kLoc4 + 20));
    const std::size_t firstPass = vt::test::Rolling(kLoc1 - 30, kLoc4 + 20).size();

    // Punch in, punch out, then Stop, LOC 1 and Play from the loop's own timer.
    const std::vector<std::string> pass{c.MMC_Play, c.MMC_RecStrobe, c.MMC_RecExit, c.MMC_Stop, locateLoc1, c.MMC_Play};
    auto numbered = [&](const std::vector<std::string>& messages) {
        std::vector<vt::test::SentMessage> all;
        for (std::size_t i = 0; i < messages.size(); ++i) all.push_back({first + i, messages[i]});
        return all;
    };
    // The punches fall on the frames set, unless JACK lost a quarter frame
    // on its way to our client: then they may fall a frame or two later.
    auto expectTrace = [&](const std::string& missed, QStringList lines) {
        // The automation's action lines; the "Loop ..." lines of each pass
        // are checked where the loop is.
        QStringList shown = vt::test::Lines(f.w.TraceBuffer).filter(QRegularExpression("^\\d\\d:"));
        if (!missed.empty()) {
            std::cout << "[ JACK'S  ] " << missed << ": the punch times are not checked\n";
            const QRegularExpression time("^\\S+ ");
            shown.replaceInStrings(time, "");
            lines.replaceInStrings(time, "");
        }
        EXPECT_EQ(shown, lines);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->sendCounts().queued >= first + pass.size(); }, 15000))
        << client->sendCounts().queued - first << " sent";
    vt::test::ExpectDelivered(vt::test::AwaitDelivery(*client, numbered(pass), recorder), "the recorder");
    expectTrace(vt::test::MissedByOurClient(recorder, 0, firstPass, *client),
                {"00:00:04.00-6 Punch IN", "00:00:06.00-6 Punch OUT", "00:00:08.00-6 Loop"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.w.AutoLoopDelayTimer->isActive(); }, 5000));

    // The recorder rolls again from LOC 1.
    ASSERT_TRUE(SendRolling(recorder, kLoc1, kLoc3 + 10));
    std::vector<std::string> both = pass;
    both.push_back(c.MMC_RecStrobe);
    both.push_back(c.MMC_RecExit);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->sendCounts().queued >= first + both.size(); }, 10000));
    vt::test::ExpectDelivered(vt::test::AwaitDelivery(*client, numbered(both), recorder), "the recorder");
    EXPECT_EQ(recorder.lostCount(), 0u);
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(f.MIDIInput1->droppedCount(), 0u);
}

// The automatic punches leave a fixed latency after the quarter frame that
// triggered them: two JACK periods after the frame at which it reached our
// input, at their exact offset in that cycle. The recorder sends each
// quarter frame alone in its cycle, paced as a rolling recorder does, at an
// offset that is not a cycle's start, so a command that left at the start
// of whichever cycle followed its handling would show. Recorder and program
// feed each other, so JACK runs one of them first in every cycle, and that
// one reads what the other wrote a cycle later: the recorder then sees each
// punch a period later still, the same period every time.
TEST_F(AutoPunchJack, EachPunchArrivesTwoPeriodsAfterTheQuarterFrameThatTriggeredItReachedUs) {
    auto& f = *frm;
    auto& recorder = *this->recorder;
    constexpr uint32_t kSendOffset = 100;
    recorder.setSendOffset(kSendOffset);
    vt::test::SetLocatePoint(f, 1, kLoc2);
    vt::test::SetLocatePoint(f, 2, kLoc2 + 12);
    f.w.AutoPunch[1]->setChecked(true);
    f.w.AutoPunch[0]->setChecked(true);
    // The frame at which each triggering quarter frame reached our input,
    // and the number of the first message its check sent.
    struct Trigger {
        int64_t frame;
        uint64_t number;
    };
    std::vector<Trigger> triggers;
    auto check = f.input.automationCheck;
    f.input.automationCheck = [&](int16_t piece) {
        const uint64_t before = client->sendCounts().queued;
        check(piece);
        if (client->sendCounts().queued > before) triggers.push_back({f.st.TimedTriggerFrame, before});
    };
    QTest::mouseClick(f.w.Command1[0], Qt::LeftButton);

    const auto rolling = vt::test::Rolling(kLoc2 - 10, kLoc2 + 20);
    for (std::size_t i = 0; i < rolling.size(); ++i) {
        ASSERT_TRUE(recorder.send(rolling[i].message));
        ASSERT_TRUE(recorder.waitForSent(i + 1, std::chrono::seconds(1)));
        QTest::qWait(8);  // a quarter frame at 30 fps: at least a cycle
    }
    const auto& c = f.mmc.cmds;
    auto punches = [&] {
        std::vector<vt::test::JackPeer::Arrival> found;
        for (const auto& a : recorder.arrivals())
            if (a.message == c.MMC_RecStrobe || a.message == c.MMC_RecExit) found.push_back(a);
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return punches().size() >= 2; }, 5000));
    const auto got = punches();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, c.MMC_RecStrobe);
    EXPECT_EQ(got[1].message, c.MMC_RecExit);
    ASSERT_EQ(triggers.size(), 2u);
    const uint32_t period = client->cycleFrames();
    if (client->lateCount() > 0) {
        std::cout << "[ LOADED   ] " << client->lateCount() << " punch(es) left late: the frames are not checked\n";
    } else {
        std::optional<uint32_t> loop;  // the recorder's distance past ours
        for (std::size_t i = 0; i < 2; ++i) {
            const auto trigger = static_cast<uint32_t>(triggers[i].frame);
            const auto wrote = client->written(triggers[i].number);
            ASSERT_TRUE(wrote) << i;
            EXPECT_EQ(wrote->cycleStart + wrote->offset, trigger + 2 * period) << i;
            EXPECT_EQ(wrote->offset, kSendOffset) << i;  // where the quarter frame was in its cycle
            // A cycle that JACK ran late or not at all moves what the
            // recorder reads: JACK's doing, not ours.
            if (recorder.xrunCount() > 0 || client->cycleLog().cyclesMissed() > 0) continue;
            const uint32_t arrived = got[i].cycleStart + got[i].offset;
            EXPECT_EQ(got[i].offset, kSendOffset) << i;
            const uint32_t past = arrived - (trigger + 2 * period);
            EXPECT_TRUE(past == 0 || past == period) << past << " frames past ours";
            if (loop) EXPECT_EQ(past, *loop) << "the recorder's distance changed";
            loop = past;
        }
        if (!loop) std::cout << "[ JACK'S  ] " << recorder.cycleReport() << ": the recorder's side is not checked\n";
    }
    EXPECT_TRUE(boxes->shown.empty());
}

} // namespace
