// Velotrak and velotrak-recorder --alsa in two processes on the ALSA
// sequencer: the window's ports subscribed to the recorder's, play, locate,
// track arm and record as in one process, and the recorder's own report of
// it. Each program is one sequencer client with two ports.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <signal.h>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "recorder/VirtualRecorderBackend.h"
#include "support/AlsaPeer.h"
#include "support/ScriptedBoxes.h"

namespace {

class RecorderProcessAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        VT_REQUIRE_ALSA_SEQUENCER();
        name = "VtRecorder" + std::to_string(::getpid());
        recorder.start(VT_RECORDER_PROGRAM, {"--alsa", "--name", QString::fromStdString(name)});
        ASSERT_TRUE(recorder.waitForStarted(10000));
        ASSERT_TRUE(waitForLine("ready")) << output.toStdString();

        boxes = std::make_shared<vt::test::ScriptedBoxes>();
        frm = std::make_unique<vt::ui::MainFrm>(
            std::make_shared<vt::recorder::VirtualRecorderBackend>(vt::midi::SystemBackend::platform()), boxes);
        ASSERT_TRUE(frm->Form_Load());
        frm->w.Timer1->stop();
        choose(frm->w.InputDevCombo, name + ":MMC out");
        choose(frm->w.OutputDevCombo, name + ":MMC in");
    }
    void TearDown() override {
        if (frm) frm->Form_Unload();
        frm.reset();
        if (recorder.state() != QProcess::NotRunning) {
            recorder.kill();
            recorder.waitForFinished(5000);
        }
    }
    static void choose(vt::ui::ComboBox* list, const std::string& port) {
        const int entry = list->findText(QString::fromStdString(port));
        ASSERT_GE(entry, 0) << port << " is not listed";
        list->setCurrentIndex(entry);
        emit list->activated(entry);
    }
    // Waits (window events running) until the recorder has printed a line
    // that contains `text`.
    bool waitForLine(const QString& text, int ms = 10000) {
        for (QElapsedTimer t; !t.isValid() || t.elapsed() < ms;) {
            if (!t.isValid()) t.start();
            output += QString::fromLocal8Bit(recorder.readAllStandardOutput());
            if (output.contains(text)) return true;
            QTest::qWait(5);
        }
        return false;
    }
    bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            QTest::qWait(5);
        }
        return true;
    }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    std::string name;
    QProcess recorder;
    QString output;
    std::shared_ptr<vt::test::ScriptedBoxes> boxes;
    std::unique_ptr<vt::ui::MainFrm> frm;
};

TEST_F(RecorderProcessAlsa, PlayLocateArmAndRecordAcrossProcessesAndTheRecorderStopsCleanlyOnCtrlC) {
    auto& w = frm->w;
    // Each program is one client with its two ports, subscribed to each
    // other's.
    vt::test::AlsaPeer look("VtLook");
    EXPECT_EQ(look.portsOf(name), (std::vector<std::string>{name + ":MMC in", name + ":MMC out"}));
    EXPECT_EQ(look.portsOf("Velotrak"), (std::vector<std::string>{"Velotrak:MIDI in", "Velotrak:MIDI out"}));
    QTest::qWait(10);  // the output subscribes once its choice is handled
    EXPECT_EQ(look.connections(*look.find(name + ":MMC out"), true), std::vector<std::string>{"Velotrak:MIDI in"});
    EXPECT_EQ(look.connections(*look.find(name + ":MMC in"), false), std::vector<std::string>{"Velotrak:MIDI out"});

    click(w.Command1[0]);  // Play
    ASSERT_TRUE(waitFor([&] { return frm->st.TimeCodeValue >= 100; })) << "a second of time code";
    EXPECT_TRUE(waitForLine("transport PLAY from 00:00:00.00")) << output.toStdString();
    click(w.Command1[1]);  // Stop
    ASSERT_TRUE(waitForLine("transport STOP at ")) << output.toStdString();

    // LOC 2 at 00:10:00.00: the recorder goes there and its full frame shows it.
    w.mins[1]->selectFromCode(10);
    click(w.locate[1]);
    EXPECT_TRUE(waitFor([&] { return w.TimeDisplay->text() == "00:10:00.00"; }));
    EXPECT_TRUE(waitForLine("command LOCATE 00:10:00.00")) << output.toStdString();

    // Track 1 armed through its click, then a pass of record.
    click(w.Track[0]);
    EXPECT_TRUE(waitForLine("track 1 ready")) << output.toStdString();
    click(w.Command1[0]);
    ASSERT_TRUE(waitFor([&] { return frm->st.TimeCodeValue >= 100010; }));
    click(w.Command1[4]);  // REC
    ASSERT_TRUE(waitForLine("record on at 00:10:")) << output.toStdString();
    ASSERT_TRUE(waitFor([&] { return frm->st.TimeCodeValue >= 100100; }));
    click(w.Command1[4]);  // punch out
    ASSERT_TRUE(waitForLine("take 1: tracks 1 from 00:10:")) << output.toStdString();

    ::kill(static_cast<pid_t>(recorder.processId()), SIGINT);
    ASSERT_TRUE(recorder.waitForFinished(10000));
    output += QString::fromLocal8Bit(recorder.readAllStandardOutput());
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), 0);
    EXPECT_TRUE(output.trimmed().endsWith("stopped, 1 take recorded")) << output.toStdString();
}

} // namespace
