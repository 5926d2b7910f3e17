// A sustain pedal on "Control in" over a private JACK server: a client of the
// test plays the pedal, another stands for the recorder. Learned through the
// window's own learn window, saved and read back, each press sends the
// recorder RECORD STROBE, then RECORD EXIT, byte for byte.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/MainFrm.h"
#include "control/ui/LearnWindow.h"
#include "midi/SystemBackend.h"
#include "support/ChoosePort.h"
#include "support/JackServer.h"
#include "support/ScriptedBoxes.h"
#include "support/TestText.h"

namespace {

using vt::test::Bytes;
using vt::test::Hex;
using vt::test::JackPeer;

const std::string kDown = Bytes({0xB0, 0x40, 0x7F});
const std::string kUp = Bytes({0xB0, 0x40, 0x00});

class ControllerJack : public ::testing::Test {
protected:
    void SetUp() override {
        VT_REQUIRE_JACKD();
        server = std::make_unique<vt::test::JackServer>();
        ASSERT_TRUE(server->running()) << server->failure();
        dir = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(dir->path());
    }
    void TearDown() override {
        if (frm) frm->Form_Unload();
        frm.reset();
        server.reset();
        QDir::setCurrent(QDir::rootPath());
    }
    vt::ui::MainFrm& load() {
        frm = std::make_unique<vt::ui::MainFrm>(vt::midi::SystemBackend::platform(),
                                                std::make_shared<vt::test::ScriptedBoxes>());
        EXPECT_TRUE(frm->Form_Load());
        frm->w.Timer1->stop();
        return *frm;
    }
    // The pedal pressed and let go, until the recorder has `count`
    // messages. JACK may drop a message between two clients under load:
    // a press it lost is pressed again.
    bool pressUntil(JackPeer& pedal, JackPeer& recorder, std::size_t count) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            pedal.send(kDown);
            pedal.send(kUp);
            if (QTest::qWaitFor([&] { return recorder.received().size() >= count; }, 2000)) return true;
        }
        return false;
    }

    std::unique_ptr<vt::test::JackServer> server;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<vt::ui::MainFrm> frm;
};

TEST_F(ControllerJack, ALearnedSustainPedalPunchesInAndOutAndSurvivesSaveAndLoad) {
    JackPeer recorder("VtRecorder");
    JackPeer pedal("VtPedal");
    auto& f = load();
    vt::test::ChoosePort(f.w.OutputDevCombo, recorder.inPort());

    // Options > Controller Learn...: the pedal's port, Punch Toggle, Learn,
    // a press.
    f.w.menuOptions[15]->trigger();
    vt::ui::LearnWindow* learn = f.controller.learnWindow();
    ASSERT_NE(learn, nullptr);
    const int port = learn->portList()->findData(QString::fromStdString(pedal.outPort()));
    ASSERT_GE(port, 0) << pedal.outPort() << " is not listed";
    learn->portList()->setCurrentIndex(port);
    const auto& all = vt::control::AllCommands();
    const vt::control::Command toggle{vt::control::Action::PunchToggle};
    const int row = static_cast<int>(std::find(all.begin(), all.end(), toggle) - all.begin());
    learn->table()->selectRow(row);
    QTest::mouseClick(learn->learnButton(), Qt::LeftButton);
    pedal.send(kDown);
    pedal.send(kUp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.controller.learning(); }, 5000));
    EXPECT_EQ(learn->table()->item(row, 1)->text(), "CC 64 ch 1 (Sustain)");
    EXPECT_TRUE(recorder.received().empty());  // learning runs nothing
    learn->close();

    // Saved, forgotten, read back.
    std::string reason;
    ASSERT_TRUE(f.config.WriteConfig("pedal.ini", reason)) << reason;
    f.controller.ClearAll();
    f.controller.ChoosePort("");
    ASSERT_TRUE(f.config.ReadConfig("pedal.ini"));
    EXPECT_EQ(f.controller.portName(), pedal.outPort());

    const auto& c = f.mmc.cmds;
    ASSERT_TRUE(pressUntil(pedal, recorder, 1));
    ASSERT_TRUE(pressUntil(pedal, recorder, 2));
    QTest::qWait(100);
    std::vector<std::string> got;
    for (const auto& m : recorder.received()) got.push_back(Hex(m));
    EXPECT_EQ(got, (std::vector<std::string>{Hex(c.MMC_RecStrobe), Hex(c.MMC_RecExit)}));
}

} // namespace
