// A common set-up: PipeWire's JACK library (pipewire-jack, through pw-jack)
// in place of JACK's, on a PipeWire server of the test's own that runs on
// its dummy driver. Velotrak's JACK client and velotrak-recorder's, each in
// a process that pw-jack starts, exchange MMC and time code.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <memory>

#include "support/JackServer.h"

namespace {

bool OnPath(const char* program) {
    return QProcess::execute("sh", {"-c", QString("command -v %1 >/dev/null").arg(program)}) == 0;
}

struct Stopped {
    QProcess& process;
    int signal;
    ~Stopped() {
        if (process.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process.processId()), signal);
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

TEST(PipeWireJack, VelotraksJackClientAndTheRecordersExchangeMmcAndTimeCodeOnPipeWire) {
    if (!OnPath("pipewire") || !OnPath("pw-jack")) {
        if (vt::test::RunningInCi()) FAIL() << "pipewire or pw-jack (pipewire-jack) is not installed (CI=true)";
        GTEST_SKIP() << "pipewire or pw-jack (pipewire-jack) is not installed";
    }
    // A server of our own: its socket in a runtime folder of our own.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.remove("PIPEWIRE_REMOTE");
    env.remove("JACK_DEFAULT_SERVER");
    env.insert("DISPLAY", "");  // no session bus to look for
    // Under the sanitizer suite the two programs run PipeWire's JACK
    // library, whose modules keep what they set up to the end; our own
    // code's leaks are looked for by the tests that run it in-process.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", asan.isEmpty() ? "detect_leaks=0" : asan + ":detect_leaks=0");

    QProcess server;
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("pipewire", {});
    Stopped stopServer{server, SIGTERM};
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(runtime.path() + "/pipewire-0"); }, 10000))
        << QString::fromLocal8Bit(server.readAll()).toStdString();

    const QString name = QString("VtPwRecorder%1").arg(::getpid());
    QProcess recorder;
    recorder.setProcessEnvironment(env);
    recorder.setProcessChannelMode(QProcess::SeparateChannels);
    recorder.start("pw-jack", {VT_RECORDER_PROGRAM, "--jack", "--name", name});
    Stopped stopRecorder{recorder, SIGINT};
    QString said;
    auto recorderSaid = [&](const QString& text) {
        return QTest::qWaitFor([&] {
            said += QString::fromLocal8Bit(recorder.readAllStandardOutput());
            return said.contains(text);
        }, 10000);
    };
    ASSERT_TRUE(recorderSaid("ready")) << said.toStdString() << recorder.readAllStandardError().toStdString();

    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start("pw-jack", {VT_JACK_MMC_PROBE, name});
    Stopped stopProbe{probe, SIGTERM};
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString report = QString::fromLocal8Bit(probe.readAll());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << report.toStdString();
    EXPECT_TRUE(report.contains("client Velotrak\n")) << report.toStdString();
    EXPECT_TRUE(report.contains("probe ok")) << report.toStdString();

    // The recorder heard it all.
    EXPECT_TRUE(recorderSaid("command LOCATE 00:10:00.00")) << said.toStdString();
    EXPECT_TRUE(recorderSaid("transport STOP at ")) << said.toStdString();
    ::kill(static_cast<pid_t>(recorder.processId()), SIGINT);
    ASSERT_TRUE(recorder.waitForFinished(10000));
    said += QString::fromLocal8Bit(recorder.readAllStandardOutput());
    EXPECT_EQ(recorder.exitCode(), 0);
    EXPECT_TRUE(said.trimmed().endsWith("stopped, 0 takes recorded")) << said.toStdString();
}

} // namespace
