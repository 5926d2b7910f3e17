// Velotrak as a program of its own under the tests' session manager and on a
// JACK server of their own: announce, open, save, the MIDI clients named
// after the client id, and a clean end on SIGTERM, SIGINT and SIGHUP.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "support/JackServer.h"
#include "support/FolderFiles.h"
#include "support/NsmServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vt::test::NsmServer;

using vt::test::Entries;
using vt::test::ReadAll;

// Converts a duration to fractional milliseconds, for the figures printed to standard output.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One run of the program, in a working directory of its own.
class Velotrak {
public:
    // Starts from the test's own environment. NSM_URL is always removed, then set only when nsmUrl
    // holds a value, so a session URL in the test's environment never reaches the child. The
    // offscreen platform lets the window run with no display.
    void start(const QString& workDir, const std::optional<std::string>& nsmUrl) {
        auto env = QProcessEnvironment::systemEnvironment();  // JACK_DEFAULT_SERVER
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("NSM_URL");
        if (nsmUrl) env.insert("NSM_URL", QString::fromStdString(*nsmUrl));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workDir);
        // started is taken just before launch, so the printed figures measure from the start of
        // the process.
        started = Clock::now();
        process.start(VT_VELOTRAK_PROGRAM, {});
        // A failed ASSERT here only leaves this void method; callers wrap start in
        // ASSERT_NO_FATAL_FAILURE so that the test stops too.
        ASSERT_TRUE(process.waitForStarted(5000));
    }
    // Sends the signal and waits for the end; false when it did not end.
    bool stop(int signal) {
        ::kill(static_cast<pid_t>(process.processId()), signal);
        // Returns false if the process is still running after 8 seconds.
        return process.waitForFinished(8000);
    }
    // A run still going when the object dies, for instance after a failed assertion, is killed so
    // that no child outlives the test.
    ~Velotrak() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    QProcess process;
    Clock::time_point started;
};

class VelotrakProcess : public ::testing::Test {
protected:
    void SetUp() override {
        VT_REQUIRE_JACKD();
        jack = std::make_unique<vt::test::JackServer>();
        // Each test gets a JACK server of its own, and the probe client lists the ports on it.
        ASSERT_TRUE(jack->running()) << jack->failure();
        probe = std::make_unique<vt::test::JackPeer>("VtProbe");
        // work is the child's working directory and sessions holds the session files. Both are
        // temporary and removed with the fixture.
        ASSERT_TRUE(work.isValid() && sessions.isValid());
    }
    void TearDown() override {
        // The probe is released before the server, so it leaves while the server still runs.
        probe.reset();
        jack.reset();
    }
    bool hasPort(const std::string& port) {
        // The name must match exactly, so a port is given as its full client:port name.
        const auto ports = probe->serverPorts(true);
        return std::find(ports.begin(), ports.end(), port) != ports.end();
    }
    bool waitForClient(const std::string& client, bool present, int ms = 10000) {
        // A client counts as present by its "MIDI in" port. Waiting for present to be false is how
        // the tests see a client leave.
        return QTest::qWaitFor([&] { return hasPort(client + ":MIDI in") == present; }, ms);
    }
    // Everything of another program's clients but the probe's.
    std::vector<std::string> foreignPorts() {
        std::vector<std::string> out;
        for (const auto& p : probe->allPorts())
            if (p.rfind("VtProbe:", 0) != 0 && p.rfind("system:", 0) != 0) out.push_back(p);
        return out;
    }
    // Announce answered and open sent; returns the announce.
    std::optional<NsmServer::Received> joinSession(NsmServer& server, const std::string& path,
                                                   const std::string& clientId) {
        // On timeout the empty optional is handed back and nothing is sent. Otherwise the reply
        // and the open go to the announcing client, and the caller waits for the open's answer.
        auto announce = server.waitFor("/nsm/server/announce", 10000);
        if (!announce) return announce;
        server.replyAnnounce(*announce);
        server.open(*announce, path, "Song", clientId);
        return announce;
    }

    std::unique_ptr<vt::test::JackServer> jack;
    std::unique_ptr<vt::test::JackPeer> probe;
    QTemporaryDir work, sessions;
};

TEST_F(VelotrakProcess, InASessionItAnnouncesOpensUnderItsClientIdSavesAndEndsOnSigtermWithNothingElseWritten) {
    NsmServer server;
    Velotrak v;
    ASSERT_NO_FATAL_FAILURE(v.start(work.path(), server.url()));
    auto announce = server.waitFor("/nsm/server/announce", 10000);
    ASSERT_TRUE(announce);
    const auto announced = Clock::now();
    // The announce holds three strings and three integers: the name, the capability text, argv[0],
    // two integers expected to be 1, and the child's process id.
    EXPECT_EQ(announce->types, "sssiii");
    EXPECT_EQ(announce->text(0), "Velotrak");
    EXPECT_EQ(announce->text(1), ":dirty:");
    EXPECT_EQ(announce->text(2), VT_VELOTRAK_PROGRAM) << "argv[0] as launched";
    EXPECT_EQ(announce->integer(3), 1);
    EXPECT_EQ(announce->integer(4), 1);
    EXPECT_EQ(announce->integer(5), static_cast<int32_t>(v.process.processId()));
    // The MIDI client appears only after the open, and then under the client id.
    EXPECT_FALSE(hasPort("Velotrak:MIDI in")) << "no MIDI client before open";

    // The session path names the file without its ending; the program adds .ini itself, as the
    // check after the save shows.
    const std::string path = sessions.path().toStdString() + "/Song/Velotrak.nVTA";
    // The Song folder is made by the test, because an open does not create folders.
    fs::create_directory(sessions.path().toStdString() + "/Song");
    server.replyAnnounce(*announce);
    server.open(*announce, path, "Song", "nVTA");
    auto opened = server.waitForAnswer("/nsm/client/open", 10000);
    ASSERT_TRUE(opened);
    const auto ready = Clock::now();
    EXPECT_EQ(opened->address, "/reply");
    EXPECT_TRUE(hasPort("nVTA:MIDI in"));
    // Inside a session no client carries the program's own name; only the client id names it.
    EXPECT_TRUE(hasPort("Velotrak:MIDI in") == false);

    const auto asked = Clock::now();
    server.save(*announce);
    auto saved = server.waitForAnswer("/nsm/client/save", 5000);
    const auto savedAt = Clock::now();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->address, "/reply");
    // The saved file must begin with the program's section header and CRLF line ends.
    EXPECT_EQ(ReadAll(path + ".ini").rfind("[Velotrak]\r\n", 0), 0u);
    // After a save the program tells the server that it is clean.
    EXPECT_TRUE(server.waitFor("/nsm/client/is_clean", 2000));
    // The timings are printed for reading, not checked.
    std::cout << "[ figures  ] start to announce " << Ms(announced - v.started) << " ms; announce to ready "
              << Ms(ready - announced) << " ms; save answered in " << Ms(savedAt - asked) << " ms\n";

    // After SIGTERM the test expects exit code 0 and the client gone from JACK within 3 s. No
    // other program port may remain, nothing may be in the working directory, and only the .ini
    // may be in the session folder.
    ASSERT_TRUE(v.stop(SIGTERM));
    EXPECT_EQ(v.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(v.process.exitCode(), 0);
    EXPECT_TRUE(waitForClient("nVTA", false, 3000)) << "left JACK";
    EXPECT_TRUE(foreignPorts().empty());
    EXPECT_TRUE(Entries(work.path().toStdString()).empty()) << "nothing in the working directory";
    EXPECT_EQ(Entries(sessions.path().toStdString() + "/Song"), std::vector<std::string>{"Velotrak.nVTA.ini"});
}

TEST_F(VelotrakProcess, TwoCopiesInOneSessionHaveJackClientsOfTheirOwnNamedAfterTheirClientIds) {
    NsmServer server;
    Velotrak a, b;
    ASSERT_NO_FATAL_FAILURE(a.start(work.path(), server.url()));
    // The second copy starts only after the first has been sent its open, so each announce is
    // answered in turn.
    ASSERT_TRUE(joinSession(server, sessions.path().toStdString() + "/Velotrak.nA", "nA"));
    ASSERT_NO_FATAL_FAILURE(b.start(work.path(), server.url()));
    ASSERT_TRUE(joinSession(server, sessions.path().toStdString() + "/Velotrak.nB", "nB"));
    // Both opens have been sent, so the test waits twice, once for each copy's answer.
    ASSERT_TRUE(server.waitForAnswer("/nsm/client/open", 10000));
    ASSERT_TRUE(server.waitForAnswer("/nsm/client/open", 10000));
    for (const char* port : {"nA:MIDI in", "nA:MIDI out", "nB:MIDI in", "nB:MIDI out"})
        EXPECT_NE(std::find(probe->allPorts().begin(), probe->allPorts().end(), port), probe->allPorts().end()) << port;
    ASSERT_TRUE(a.stop(SIGTERM));
    ASSERT_TRUE(b.stop(SIGTERM));
    EXPECT_EQ(a.process.exitCode(), 0);
    EXPECT_EQ(b.process.exitCode(), 0);
    // Both clients must leave JACK within 3 s of the second stop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return foreignPorts().empty(); }, 3000));
}

TEST_F(VelotrakProcess, SigtermWhileABoxIsOpenEndsAtOnceWithStatusZeroAndTheFileUntouched) {
    // A session file that is not a set-up: reading it at open shows the
    // reader's box, and start-up waits on it.
    const std::string path = sessions.path().toStdString() + "/Velotrak.nBOX";
    // The file is written in binary so that the bytes read back at the end compare exactly. Its
    // only section is not the one a save writes.
    const std::string bytes = "[Other]\r\nkey=value\r\n";
    std::ofstream(path + ".ini", std::ios::binary) << bytes;
    NsmServer server;
    Velotrak v;
    ASSERT_NO_FATAL_FAILURE(v.start(work.path(), server.url()));
    ASSERT_TRUE(joinSession(server, path, "nBOX"));
    // The JACK client exists while the open stays unanswered.
    ASSERT_TRUE(waitForClient("nBOX", true));
    EXPECT_FALSE(server.waitForAnswer("/nsm/client/open", 500)) << "the box holds start-up";
    ASSERT_TRUE(v.stop(SIGTERM));
    EXPECT_EQ(v.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(v.process.exitCode(), 0);
    // The signal must not lead to a write over the file that could not be read.
    EXPECT_EQ(ReadAll(path + ".ini"), bytes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return foreignPorts().empty(); }, 3000)) << "no client left on JACK";
}

TEST_F(VelotrakProcess, SigtermRightBehindASaveEndsWithStatusZeroAndAWholeFile) {
    const std::string path = sessions.path().toStdString() + "/Velotrak.nSV";
    NsmServer server;
    Velotrak v;
    ASSERT_NO_FATAL_FAILURE(v.start(work.path(), server.url()));
    auto announce = joinSession(server, path, "nSV");
    ASSERT_TRUE(announce);
    ASSERT_TRUE(server.waitForAnswer("/nsm/client/open", 10000));
    server.save(*announce);
    ASSERT_TRUE(server.waitForAnswer("/nsm/client/save", 5000));
    const std::string first = ReadAll(path + ".ini");
    // The second save is sent and SIGTERM follows at once, without waiting for the answer, so the
    // signal can land while that save is being written.
    server.save(*announce);
    ::kill(static_cast<pid_t>(v.process.processId()), SIGTERM);
    ASSERT_TRUE(v.process.waitForFinished(8000));
    EXPECT_EQ(v.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(v.process.exitCode(), 0);
    // The file must equal the first save in full, not be cut short. The listing must show no other
    // file, such as a temporary one left by an interrupted write.
    EXPECT_EQ(ReadAll(path + ".ini"), first) << "the same set-up, whole";
    EXPECT_EQ(Entries(sessions.path().toStdString()), std::vector<std::string>{"Velotrak.nSV.ini"})
        << "no temporary file left";
}

TEST_F(VelotrakProcess, ASilentServerOrAMalformedUrlLeavesItOutsideASessionAsToday) {
    {
        // This server records the announce but never replies. The program gives up waiting and
        // goes on outside a session, which shows as its client under its own name.
        NsmServer silent;
        Velotrak v;
        ASSERT_NO_FATAL_FAILURE(v.start(work.path(), silent.url()));
        ASSERT_TRUE(silent.waitFor("/nsm/server/announce", 10000));
        const auto announced = Clock::now();
        // The longer wait leaves room for the program's own wait for the announce answer.
        ASSERT_TRUE(waitForClient("Velotrak", true, 15000)) << "goes on under its own name";
        std::cout << "[ figures  ] silent server: outside a session after " << Ms(Clock::now() - announced)
                  << " ms\n";
        ASSERT_TRUE(v.stop(SIGTERM));
        EXPECT_EQ(v.process.exitCode(), 0);
        ASSERT_TRUE(waitForClient("Velotrak", false, 3000));
    }
    {
        Velotrak v;
        // A URL with no port fails parsing, so the program starts outside a session.
        ASSERT_NO_FATAL_FAILURE(v.start(work.path(), std::string("osc.udp://localhost/")));
        ASSERT_TRUE(waitForClient("Velotrak", true));
        ASSERT_TRUE(v.stop(SIGTERM));
        EXPECT_EQ(v.process.exitCode(), 0);
    }
}

TEST_F(VelotrakProcess, OutsideASessionTermIntAndHupEndItWithStatusZeroAndNoClientLeftOnJack) {
    // Each signal gets a fresh run, and SCOPED_TRACE puts the signal number on any failure.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        Velotrak v;
        ASSERT_NO_FATAL_FAILURE(v.start(work.path(), std::nullopt));
        ASSERT_TRUE(waitForClient("Velotrak", true));
        ASSERT_TRUE(v.stop(signal));
        EXPECT_EQ(v.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(v.process.exitCode(), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return foreignPorts().empty(); }, 3000)) << "no zombie client";
    }
}

} // namespace
