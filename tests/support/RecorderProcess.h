#pragma once
// Velotrak's window and velotrak-recorder in a process of its own, on one
// MIDI system or another: the fixture of the tests that run both. Include it
// from a test built with VT_RECORDER_PROGRAM (tests/jack, tests/alsa).
#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "recorder/VirtualRecorderBackend.h"
#include "support/ChoosePort.h"
#include "support/ScriptedBoxes.h"

namespace vt::test {

class RecorderProcessFixture : public ::testing::Test {
protected:
    // Starts the recorder with `system` ("--jack", "--alsa") under a name
    // of this process's own and waits for its "ready"; then loads the
    // window over the system backend, its input and output chosen as the
    // recorder's ports. Call with ASSERT_NO_FATAL_FAILURE.
    void startRecorderAndWindow(const QString& system) {
        name = "VtRecorder" + std::to_string(::getpid());
        recorder.setProcessEnvironment(QProcessEnvironment::systemEnvironment());  // JACK_DEFAULT_SERVER
        recorder.start(VT_RECORDER_PROGRAM, {system, "--name", QString::fromStdString(name)});
        ASSERT_TRUE(recorder.waitForStarted(10000));
        ASSERT_TRUE(waitForLine("ready")) << output.toStdString();

        boxes = std::make_shared<ScriptedBoxes>();
        frm = std::make_unique<ui::MainFrm>(
            std::make_shared<recorder::VirtualRecorderBackend>(midi::SystemBackend::platform()), boxes);
        ASSERT_TRUE(frm->Form_Load());
        frm->w.Timer1->stop();
        ChoosePort(frm->w.InputDevCombo, name + ":MMC out");
        ChoosePort(frm->w.OutputDevCombo, name + ":MMC in");
    }
    void TearDown() override {
        if (frm) frm->Form_Unload();
        frm.reset();
        if (recorder.state() != QProcess::NotRunning) {
            recorder.kill();
            recorder.waitForFinished(5000);
        }
    }
    // Waits (window events running) until the recorder has printed a line
    // that contains `text`.
    bool waitForLine(const QString& text, int ms = 10000) {
        return QTest::qWaitFor([&] {
            output += QString::fromLocal8Bit(recorder.readAllStandardOutput());
            return output.contains(text);
        }, ms);
    }
    // The two programs together: play, stop, locate to LOC 2 at 00:10:00.00,
    // arm track 1 and record a pass, each step seen in the recorder's
    // report; then Ctrl+C stops the recorder cleanly with its one take.
    // The recorder must report the punch in and the take from a time that
    // begins with `recordFrom`. Call with ASSERT_NO_FATAL_FAILURE.
    void playLocateArmRecordAndCtrlC(const QString& recordFrom) {
        auto& w = frm->w;
        click(w.Command1[0]);  // Play
        ASSERT_TRUE(QTest::qWaitFor([&] { return frm->st.TimeCodeValue >= 100; }, 10000)) << "a second of time code";
        EXPECT_TRUE(waitForLine("transport PLAY from 00:00:00.00")) << output.toStdString();
        click(w.Command1[1]);  // Stop
        ASSERT_TRUE(waitForLine("transport STOP at ")) << output.toStdString();

        // LOC 2 at 00:10:00.00: the recorder goes there and its full frame shows it.
        w.mins[1]->selectFromCode(10);
        click(w.locate[1]);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.TimeDisplay->text() == "00:10:00.00"; }, 10000));
        EXPECT_TRUE(waitForLine("command LOCATE 00:10:00.00")) << output.toStdString();

        // Track 1 armed through its click, then a pass of record.
        click(w.Track[0]);
        EXPECT_TRUE(waitForLine("track 1 ready")) << output.toStdString();
        click(w.Command1[0]);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frm->st.TimeCodeValue >= 100010; }, 10000));
        click(w.Command1[4]);  // REC
        ASSERT_TRUE(waitForLine("record on at " + recordFrom)) << output.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frm->st.TimeCodeValue >= 100100; }, 10000));
        click(w.Command1[4]);  // punch out
        ASSERT_TRUE(waitForLine("take 1: tracks 1 from " + recordFrom)) << output.toStdString();

        ::kill(static_cast<pid_t>(recorder.processId()), SIGINT);
        ASSERT_TRUE(recorder.waitForFinished(10000));
        output += QString::fromLocal8Bit(recorder.readAllStandardOutput());
        EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(recorder.exitCode(), 0);
        EXPECT_TRUE(output.trimmed().endsWith("stopped, 1 take recorded")) << output.toStdString();
    }

    static void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    std::string name;
    QProcess recorder;
    QString output;
    std::shared_ptr<ScriptedBoxes> boxes;
    std::unique_ptr<ui::MainFrm> frm;
};

} // namespace vt::test
