// A common set-up: a2jmidid -e exports the ALSA sequencer's ports into
// JACK, and Velotrak, on JACK, drives a recorder that sits behind an ALSA
// port (here velotrak-recorder --alsa in a process of its own).
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <memory>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "support/AlsaPeer.h"
#include "support/ChoosePort.h"
#include "support/JackServer.h"
#include "support/ScriptedBoxes.h"

namespace {


// Asks the shell whether the program resolves on PATH. An exit status of 0 means it was found.
bool OnPath(const char* program) {
    return QProcess::execute("sh", {"-c", QString("command -v %1 >/dev/null").arg(program)}) == 0;
}

// The JACK port of the server whose name has all of `parts`, or "".
std::string JackPortWith(vt::test::JackPeer& look, std::initializer_list<std::string> parts) {
    // Input ports are searched before output ports, and the first port that contains every part is
    // returned.
    for (bool inputs : {true, false})
        for (const auto& port : look.serverPorts(inputs))
            if (std::all_of(parts.begin(), parts.end(), [&](const std::string& p) { return port.find(p) != std::string::npos; }))
                return port;
    return {};
}

// Owns the child processes. On destruction, each one still running is killed and given up to five
// seconds to exit, so a failed assertion leaves no recorder or bridge running.
class Processes {
public:
    ~Processes() {
        for (auto& p : list)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }
    // Merged channels make stderr part of what readAll returns, so diagnostics show up in failure
    // messages. The returned reference stays valid because each QProcess sits in its own
    // unique_ptr.
    QProcess& start(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        list.push_back(std::make_unique<QProcess>());
        auto& p = *list.back();
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        return p;
    }
    std::vector<std::unique_ptr<QProcess>> list;
};

TEST(A2jmididBridge, VelotrakOnJackDrivesARecorderBehindAnAlsaPort) {
    VT_REQUIRE_ALSA_SEQUENCER();
    VT_REQUIRE_JACKD();
    if (!OnPath("a2jmidid")) {
        if (vt::test::AlsaRequired() || vt::test::RunningInCi()) FAIL() << "a2jmidid is not installed";
        GTEST_SKIP() << "a2jmidid is not installed";
    }
    vt::test::JackServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    QTemporaryDir home;  // a2jmidid keeps its log and settings there
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // JACK_DEFAULT_SERVER
    env.insert("HOME", home.path());
    // The process id in the name keeps concurrent runs from matching each other's recorder ports.
    const std::string name = "VtA2jRecorder" + std::to_string(::getpid());
    Processes processes;
    QProcess& recorder = processes.start(VT_RECORDER_PROGRAM, {"--alsa", "--name", QString::fromStdString(name)}, env);
    QString output;
    // Output accumulates across calls, so a later wait also matches text printed before it. Each
    // wait polls for up to ten seconds.
    auto recorderSaid = [&](const QString& text) {
        return QTest::qWaitFor([&] {
            output += QString::fromLocal8Bit(recorder.readAll());
            return output.contains(text);
        }, 10000);
    };
    ASSERT_TRUE(recorderSaid("ready")) << output.toStdString();
    QProcess& bridge = processes.start("a2jmidid", {"-j", QString::fromStdString(server.name()), "-e"}, env);

    // a2jmidid names each ALSA port "a2j:client [number] (capture|playback): port".
    vt::test::JackPeer look("VtLook");
    std::string fromRecorder, toRecorder;
    // Both names are polled until both appear. On timeout, the bridge's own output is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        fromRecorder = JackPortWith(look, {"a2j:", name, "(capture)", "MMC out"});
        toRecorder = JackPortWith(look, {"a2j:", name, "(playback)", "MMC in"});
        return !fromRecorder.empty() && !toRecorder.empty();
    }, 10000)) << QString::fromLocal8Bit(bridge.readAll()).toStdString();

    auto boxes = std::make_shared<vt::test::ScriptedBoxes>();
    auto frm = std::make_unique<vt::ui::MainFrm>(vt::midi::SystemBackend::platform(), boxes);
    ASSERT_TRUE(frm->Form_Load());
    auto& f = *frm;
    f.w.Timer1->stop();
    // Each combo box must list the bridged JACK port by its full name. selectFromCode picks that
    // entry as if it had been chosen.
    for (auto [list, port] : {std::pair{f.w.InputDevCombo, fromRecorder}, std::pair{f.w.OutputDevCombo, toRecorder}}) {
        const int entry = list->findText(QString::fromStdString(port));
        ASSERT_GE(entry, 0) << port << " is not listed";
        list->selectFromCode(entry);
    }
    QTest::qWait(10);  // the output connects once its choice is handled

    QTest::mouseClick(f.w.Command1[0], Qt::LeftButton);  // Play
    EXPECT_TRUE(recorderSaid("transport PLAY from 00:00:00.00")) << output.toStdString();
    // Time code advancing shows that traffic also comes back from the recorder through the capture
    // port, not only that Play went out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.st.TimeCodeValue >= 100; }, 10000)) << "a second of time code through JACK";
    QTest::mouseClick(f.w.Command1[1], Qt::LeftButton);  // Stop
    EXPECT_TRUE(recorderSaid("transport STOP at ")) << output.toStdString();

    // It went through JACK and the bridge: Velotrak's own ALSA ports are
    // not subscribed to the recorder's.
    vt::test::AlsaPeer alsa("VtLookAlsa");
    // rfind at position 0 tests "starts with". No subscriber of either recorder port, reading or
    // writing, may be a Velotrak port, so the traffic cannot have taken a direct ALSA route.
    for (const auto& p : {name + ":MMC in", name + ":MMC out"}) {
        const auto address = alsa.find(p);
        ASSERT_TRUE(address) << p;
        for (bool readers : {true, false})
            for (const auto& c : alsa.connections(*address, readers)) EXPECT_EQ(c.rfind("Velotrak:", 0), std::string::npos) << c;
    }
    // Each bridged port must be connected to exactly one Velotrak JACK port, the one chosen above.
    EXPECT_EQ(look.connections(fromRecorder), std::vector<std::string>{"Velotrak:MIDI in"});
    EXPECT_EQ(look.connections(toRecorder), std::vector<std::string>{"Velotrak:MIDI out"});
    // No message box may have been shown during the whole run.
    EXPECT_TRUE(boxes->shown.empty());

    // Velotrak is torn down first, then the bridge gets SIGTERM and the recorder SIGINT.
    frm->Form_Unload();
    frm.reset();
    ::kill(static_cast<pid_t>(bridge.processId()), SIGTERM);
    bridge.waitForFinished(5000);
    ::kill(static_cast<pid_t>(recorder.processId()), SIGINT);
    // The recorder must exit within ten seconds of SIGINT. Its final output line is then checked.
    ASSERT_TRUE(recorder.waitForFinished(10000));
    output += QString::fromLocal8Bit(recorder.readAll());
    EXPECT_TRUE(output.trimmed().endsWith("stopped, 0 takes recorded")) << output.toStdString();
}

} // namespace
