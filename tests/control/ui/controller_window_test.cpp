// Pedals and buttons on "Control in" in the real window, over the fake MIDI
// system: bound presses run the handlers of their clicks, the learn window
// binds the next press, and the bindings live in the set-up file.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <fstream>

#include "control/ui/LearnWindow.h"
#include "support/TestText.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

using control::Action;
using control::Command;
using control::EventKind;
using control::Trigger;

const midi::Bytes kPedalDown("\xB0\x40\x7F", 3);
const midi::Bytes kPedalUp("\xB0\x40\x00", 3);
const Trigger kSustain{EventKind::CC, 64, 1};

class ControllerWindowTest : public WindowFixture {
protected:
    ControllerWindowTest() { inputs = {"Time code", "Pedal"}; }

    ui::MainFrm& start() {
        auto& f = loadWindow();
        backend->clearSent();
        return f;
    }
    // A message from the pedal's port, and the window left to handle it.
    void press(const midi::Bytes& m) {
        backend->inject("Pedal", m);
        settle();
    }
    static void settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const auto& m : backend->allSent()) out.push_back(Hex(m));
        backend->clearSent();
        return out;
    }
    ui::LearnWindow& openLearn(ui::MainFrm& f) {
        f.w.menuOptions[15]->trigger();
        settle();
        EXPECT_NE(f.controller.learnWindow(), nullptr);
        return *f.controller.learnWindow();
    }
    static int rowOf(Command c) {
        const auto& all = control::AllCommands();
        return static_cast<int>(std::find(all.begin(), all.end(), c) - all.begin());
    }
};

TEST_F(ControllerWindowTest, BoundPressesRunTheirClicksAndNothingElseRuns) {
    auto& f = start();
    f.controller.ChoosePort("Pedal");
    f.controller.Bind({Action::PunchToggle}, kSustain);
    f.controller.Bind({Action::Locate, 1}, {EventKind::Note, 36, control::kAnyChannel});
    f.controller.Bind({Action::Loop}, {EventKind::Mmc, control::mmc::kDeferredPlay});

    // The footswitch: record on the first press, punch out on the next;
    // the pedal's release and its bouncing on the same side send nothing.
    press(kPedalDown);
    EXPECT_EQ(sent(), std::vector<std::string>{" F0 7F 0 6 6 F7"});
    EXPECT_EQ(f.w.MessageDisplay->text(), "MMC Record");
    press(kPedalUp);
    press(kPedalUp);
    EXPECT_TRUE(sent().empty());
    press(kPedalDown);
    EXPECT_EQ(sent(), std::vector<std::string>{" F0 7F 0 6 7 F7"});

    // A pad on any channel locates; its Note Off runs nothing.
    press(midi::Bytes("\x99\x24\x64", 3));
    press(midi::Bytes("\x89\x24\x00", 3));
    EXPECT_EQ(sent(), std::vector<std::string>{" F0 7F 0 6 44 6 1 0 0 0 0 0 F7"});

    // A keyboard's transport button (MMC, another device number) toggles
    // the loop box, as its click would.
    const bool loop = f.w.AutoLoop->isChecked();
    press(midi::Bytes("\xF0\x7F\x10\x06\x03\xF7", 6));
    EXPECT_NE(f.w.AutoLoop->isChecked(), loop);

    // Unbound events, other channels and the time-code port run nothing.
    press(midi::Bytes("\xB1\x40\x7F", 3));
    press(midi::Bytes("\x90\x25\x64", 3));
    backend->inject("Time code", kPedalDown);
    settle();
    EXPECT_TRUE(sent().empty());
}

TEST_F(ControllerWindowTest, WithNoBindingThePortIsNotReadAndNothingRuns) {
    auto& f = start();
    const int opened = backend->openInputCount();
    f.controller.ChoosePort("Pedal");
    EXPECT_EQ(backend->openInputCount(), opened);
    press(kPedalDown);
    EXPECT_TRUE(sent().empty());
    // The first binding opens it, clearing the last closes it.
    f.controller.Bind({Action::Play}, kSustain);
    EXPECT_EQ(backend->openInputCount(), opened + 1);
    f.controller.ClearAll();
    EXPECT_EQ(backend->openInputCount(), opened);
}

TEST_F(ControllerWindowTest, AControllerThatIsAwayIsRememberedAndConnectedWhenTheLearnWindowListsItAgain) {
    auto& f = start();
    backend->setInputs({"Time code"});
    f.controller.ChoosePort("Pedal");
    f.controller.Bind({Action::PunchToggle}, kSustain);
    EXPECT_FALSE(f.controller.portConnected());
    ui::LearnWindow& learn = openLearn(f);
    EXPECT_EQ(learn.portList()->currentText(), "Pedal (not present)");

    backend->setInputs({"Time code", "Pedal"});
    learn.Refresh();
    EXPECT_TRUE(f.controller.portConnected());
    EXPECT_EQ(learn.portList()->currentText(), "Pedal");
    press(kPedalDown);
    EXPECT_EQ(sent(), std::vector<std::string>{" F0 7F 0 6 6 F7"});
}

TEST_F(ControllerWindowTest, AFloodOfPressesIsTakenInShareAndNoneIsLost) {
    auto& f = start();
    f.controller.ChoosePort("Pedal");
    f.controller.Bind({Action::Stop}, {EventKind::Note, 60, 1});
    for (int i = 0; i < 200; ++i) backend->inject("Pedal", midi::Bytes("\x90\x3C\x64", 3));
    // One turn of the event loop runs a share; the rest waits for the next turns.
    QCoreApplication::processEvents();
    const std::size_t first = backend->allSent().size();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 200u);
    for (int i = 0; i < 20 && backend->allSent().size() < 200; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(backend->allSent().size(), 200u);
}

TEST_F(ControllerWindowTest, PressesThatWaitedMoreThanASecondBehindABoxAreDropped) {
    auto& f = start();
    f.controller.ChoosePort("Pedal");
    f.controller.Bind({Action::Play}, {EventKind::Note, 60, 1});
    f.controller.Bind({Action::Stop}, {EventKind::Note, 61, 1});
    f.trace.DbgModeSetup(true);
    int64_t skew = 0;
    f.controller.NowMs = [&] { return midi::MidiInput::SteadyMs() + skew; };
    // While the Remote Control box is open, Play is pressed, and the box
    // stays open for longer than a second.
    boxes->whileOpen = [&](const ui::BoxRequest&) {
        backend->inject("Pedal", midi::Bytes("\x90\x3C\x64", 3));
        settle();
        skew = 1500;
    };
    f.w.menuOptions[13]->trigger();
    settle();
    boxes->whileOpen = nullptr;
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(f.controller.lateCommands(), 1u);
    EXPECT_TRUE(f.w.TraceBuffer->findItems("Controller dropped 1 press that waited more than 1 s",
                                           Qt::MatchExactly).size() == 1);
    // A press that did not wait runs.
    skew = 0;
    press(midi::Bytes("\x90\x3D\x64", 3));
    EXPECT_EQ(sent(), std::vector<std::string>{" F0 7F 0 6 1 F7"});
}

TEST_F(ControllerWindowTest, TheLearnWindowBindsTheNextPressAndMovesATakenOne) {
    auto& f = start();
    ui::LearnWindow& learn = openLearn(f);
    // The port by name among the listed inputs.
    QComboBox* ports = learn.portList();
    const int pedal = ports->findData(QString("Pedal"));
    ASSERT_GE(pedal, 0);
    ports->setCurrentIndex(pedal);
    EXPECT_EQ(f.controller.portName(), "Pedal");

    const int rec = rowOf({Action::Rec});
    learn.table()->selectRow(rec);
    QTest::mouseClick(learn.learnButton(), Qt::LeftButton);
    // While learning, a press binds and runs nothing.
    press(kPedalDown);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(learn.table()->item(rec, 1)->text(), "CC 64 ch 1 (Sustain)");
    EXPECT_EQ(learn.status()->text(), "REC: CC 64 ch 1 (Sustain)");
    press(kPedalUp);

    // The same pedal learned for Punch Toggle moves there.
    const int toggle = rowOf({Action::PunchToggle});
    learn.table()->selectRow(toggle);
    QTest::mouseClick(learn.learnButton(), Qt::LeftButton);
    press(kPedalDown);
    press(kPedalUp);
    EXPECT_EQ(learn.table()->item(rec, 1)->text(), "");
    EXPECT_EQ(learn.table()->item(toggle, 1)->text(), "CC 64 ch 1 (Sustain)");
    EXPECT_EQ(learn.status()->text(), "CC 64 ch 1 (Sustain) moved from REC to Punch Toggle");

    // Any channel, and Esc cancels a learn without closing the window.
    learn.anyChannel()->setChecked(true);
    const int play = rowOf({Action::Play});
    learn.table()->selectRow(play);
    QTest::mouseClick(learn.learnButton(), Qt::LeftButton);
    press(midi::Bytes("\x95\x30\x40", 3));
    EXPECT_EQ(learn.table()->item(play, 1)->text(), "Note C2 any ch");
    QTest::mouseClick(learn.learnButton(), Qt::LeftButton);
    QTest::keyClick(&learn, Qt::Key_Escape);
    EXPECT_FALSE(f.controller.learning());
    EXPECT_TRUE(learn.isVisible());
    EXPECT_EQ(learn.status()->text(), "Learning cancelled");

    // Closed, the bindings run.
    learn.close();
    settle();
    EXPECT_EQ(f.controller.learnWindow(), nullptr);
    press(kPedalDown);
    EXPECT_EQ(sent(), std::vector<std::string>{" F0 7F 0 6 6 F7"});
}

TEST_F(ControllerWindowTest, BindingsAndThePortLiveInTheSetUpFile) {
    auto& f = start();
    f.controller.ChoosePort("Pedal");
    f.controller.Bind({Action::PunchToggle}, kSustain);
    f.controller.Bind({Action::TrackArm, 12}, {EventKind::Program, 5, control::kAnyChannel});
    f.display.SetProgDisplayMode(3);  // read back in Debug mode, which traces skipped lines
    const std::string path = (dir->path() + "/pedal.ini").toStdString();
    std::string reason;
    ASSERT_TRUE(f.config.WriteConfig(path, reason)) << reason;

    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find('\r')));
    }
    const auto section = std::find(lines.begin(), lines.end(), "[Controller]");
    ASSERT_NE(section, lines.end());
    EXPECT_EQ(std::vector<std::string>(section + 1, lines.end()),
              (std::vector<std::string>{"ControlPort=Pedal", "Bind=punch_toggle,cc:64:1", "Bind=arm12,program:5:any"}));

    // Forgotten, then read back: the pedal works again.
    f.controller.ClearAll();
    f.controller.ChoosePort("");
    {
        std::ofstream out(path, std::ios::app);
        out << "Bind=play,cc:300:1\r\n";
    }
    ASSERT_TRUE(f.config.ReadConfig(path));
    EXPECT_EQ(f.controller.portName(), "Pedal");
    EXPECT_EQ(f.controller.bindings().bindings().size(), 2u);
    EXPECT_EQ(f.w.TraceBuffer->findItems("Controller line skipped: Bind=play,cc:300:1", Qt::MatchStartsWith).size(), 1);
    backend->clearSent();
    press(kPedalDown);
    EXPECT_EQ(sent(), std::vector<std::string>{" F0 7F 0 6 6 F7"});

    // A set-up with no controller lines has no bindings.
    const std::string plain = (dir->path() + "/plain.ini").toStdString();
    {
        std::ofstream out(plain);
        out << "[Velotrak]\r\nVersion=0.69b\r\n";
    }
    ASSERT_TRUE(f.config.ReadConfig(plain));
    EXPECT_TRUE(f.controller.bindings().empty());
    EXPECT_EQ(f.controller.portName(), "");
}

} // namespace
} // namespace vt::test
