// The automatic loop pass after pass against velotrak-recorder in a process
// of its own on JACK, with the faults of a loaded machine provoked: a JACK
// client that stalls the graph now and then (our client comes late and
// misses cycles), and the window thread held back at random moments. Every
// pass must punch in, punch out and loop; a loop that stops fails at once
// with the window's trace of the last passes.
//
// The loop sequence runs on a short interval here so that many passes fit
// into a test; the program's own interval stays one second. The test runs
// 200 passes; VT_LOOP_PASSES=1000 (any number) runs more, by hand.
#include <QCheckBox>
#include <QEventLoop>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <thread>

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

using namespace std::chrono_literals;
using vt::test::Frame;
using vt::test::Hex;
using Clock = std::chrono::steady_clock;

// LOC 1 00:00:01.00 and the others a few frames on, so that a pass takes
// about a third of a second; the advance 7 (one frame and three quarter
// frames early, tested on pieces 3 and 7) as the engineer set it.
constexpr int kLoc1 = Frame(0, 0, 1, 0);
constexpr int kLoc2 = kLoc1 + 3;
constexpr int kLoc3 = kLoc1 + 5;
constexpr int kLoc4 = kLoc1 + 7;
constexpr int16_t kAdvance = 7;
constexpr auto kStep = 30ms;  // the loop sequence's interval in this test
// A pass that has not looped by then has stopped: far longer than a pass
// with the longest hold-back.
constexpr auto kStopped = 4s;

std::size_t PassesWanted() {
    if (const char* v = std::getenv("VT_LOOP_PASSES"); v && std::atoi(v) > 0) return static_cast<std::size_t>(std::atoi(v));
    return 200;
}

// Stalls the graph now and then: a client upstream of ours whose process
// callback overruns its cycle for a few cycles, so that JACK runs ours late
// or not at all in them.
class Staller {
public:
    Staller(vt::test::JackPeer& peer, std::chrono::milliseconds every) : peer_(peer), every_(every) {
        thread_ = std::thread([this] { run(); });
    }
    ~Staller() {
        stop_ = true;
        thread_.join();
        peer_.setLate(0us);
    }
    std::size_t stalls() const { return stalls_; }

private:
    void run() {
        std::mt19937 rng(20261214);
        std::uniform_int_distribution<int> pause(0, static_cast<int>(2 * every_.count()));
        std::uniform_int_distribution<int> late(6000, 16000);  // microseconds; a cycle is 5.3 ms
        std::uniform_int_distribution<int> length(8, 30);      // milliseconds
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
            peer_.setLate(std::chrono::microseconds(late(rng)));
            std::this_thread::sleep_for(std::chrono::milliseconds(length(rng)));
            peer_.setLate(0us);
            ++stalls_;
        }
    }
    vt::test::JackPeer& peer_;
    std::chrono::milliseconds every_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> stalls_{0};
    std::thread thread_;
};

// A message the listener heard twice in a row: whose repeat it was, told
// from our client's log of what it wrote and the cycles it ran.
std::string WhoseRepeat(const vt::midi::JackMidiClient& client, const vt::test::JackPeer& listener,
                        const std::string& bytes, uint32_t first, uint32_t again) {
    const uint32_t frames = client.cycleFrames();
    const uint32_t sum = vt::midi::JackMidiClient::Checksum(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                           bytes.size());
    // Our writes of these bytes from a few cycles before the first arrival on.
    int writes = 0;
    uint32_t wroteIn = 0;
    const uint64_t queued = client.sendCounts().queued;
    for (uint64_t n = queued > vt::midi::JackMidiClient::kWriteLog ? queued - vt::midi::JackMidiClient::kWriteLog : 0;
         n < queued; ++n) {
        const auto w = client.written(n);
        if (!w || w->checksum != sum) continue;
        if (static_cast<int32_t>(w->cycleStart - (first - 4 * frames)) < 0) continue;
        if (static_cast<int32_t>(w->cycleStart - again) > 0) continue;
        ++writes;
        wroteIn = w->cycleStart;
    }
    const std::string what = Hex(bytes) + " heard in cycle " + std::to_string(first) + " and again in " +
                             std::to_string(again);
    if (writes > 1) return "OURS: " + what + ": our client wrote it " + std::to_string(writes) + " times";
    if (writes == 0) return "UNKNOWN: " + what + ": our client's log no longer holds its write";
    const auto ran = client.cycleLog().ranCycle(again);
    if (again == first && listener.cycleLog().ranTwice(again))
        return "JACK'S: " + what + ": written once, in cycle " + std::to_string(wroteIn) +
               "; JACK ran the listener twice in that cycle (the first time too late), and it read the same "
               "buffer both times" +
               (client.cycleLog().ranTwice(wroteIn) ? "; JACK ran our client twice in it too" : "");
    if (ran == vt::midi::JackCycleLog::Ran::No)
        return "JACK'S: " + what + ": written once, in cycle " + std::to_string(wroteIn) +
               "; our client missed cycle " + std::to_string(again) +
               ", so JACK handed its unchanged buffer to the listener again";
    if (client.cycleLog().ranTwice(wroteIn))
        return "JACK'S: " + what + ": written once, in cycle " + std::to_string(wroteIn) +
               ", which JACK ran our client in twice, the first time too late";
    return "UNEXPLAINED: " + what + ": written once, in cycle " + std::to_string(wroteIn) +
           ", and our client ran cycle " + std::to_string(again);
}

// A peer of another kind instead of velotrak-recorder, by hand: a DAW's
// time code output port and MMC input port on the server that
// JACK_DEFAULT_SERVER names, for example
//   VT_LOOP_TIME_CODE_FROM="ardour:MTC out" VT_LOOP_MMC_TO="ardour:MMC in"
// The passes then run with the engineer's locate points (LOC 1 00:00:01.10,
// LOC 2 00:00:03.00, LOC 3 00:00:05.17, LOC 4 00:00:07.00) and the
// sequence's own one-second interval. VT_LOOP_FAULTS=0 provokes nothing.
struct Peer {
    std::string timeCodeFrom, mmcTo;
    bool given() const { return !timeCodeFrom.empty() && !mmcTo.empty(); }
    static Peer FromEnvironment() {
        Peer p;
        if (const char* v = std::getenv("VT_LOOP_TIME_CODE_FROM")) p.timeCodeFrom = v;
        if (const char* v = std::getenv("VT_LOOP_MMC_TO")) p.mmcTo = v;
        return p;
    }
};

bool FaultsWanted() {
    const char* v = std::getenv("VT_LOOP_FAULTS");
    return !v || std::string(v) != "0";
}

TEST(AutoLoopJack, EveryPassPunchesAndLoopsWhileJackRunsLateAndTheWindowIsHeldBack) {
    const Peer peer = Peer::FromEnvironment();
    std::optional<vt::test::JackServer> server;
    QProcess recorder;
    QString output;
    auto readRecorder = [&] {
        if (!peer.given()) output += QString::fromLocal8Bit(recorder.readAllStandardOutput());
    };
    std::string timeCodeFrom = peer.timeCodeFrom, mmcTo = peer.mmcTo;
    if (!peer.given()) {
        VT_REQUIRE_JACKD();
        server.emplace();
        ASSERT_TRUE(server->running()) << server->failure();
        // The recorder, in a process of its own.
        const std::string name = "VtLoopRecorder" + std::to_string(::getpid());
        recorder.setProcessEnvironment(QProcessEnvironment::systemEnvironment());  // JACK_DEFAULT_SERVER
        recorder.start(VT_RECORDER_PROGRAM, {"--jack", "--name", QString::fromStdString(name)});
        ASSERT_TRUE(recorder.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            readRecorder();
            return output.contains("ready");
        }, 10000)) << output.toStdString();
        timeCodeFrom = name + ":MMC out";
        mmcTo = name + ":MMC in";
    }
    const int loc[4] = {peer.given() ? Frame(0, 0, 1, 10) : kLoc1, peer.given() ? Frame(0, 0, 3, 0) : kLoc2,
                        peer.given() ? Frame(0, 0, 5, 17) : kLoc3, peer.given() ? Frame(0, 0, 7, 0) : kLoc4};
    const auto step = peer.given() ? std::chrono::milliseconds(1000) : kStep;
    const auto stopped = peer.given() ? std::chrono::milliseconds(25000) : kStopped;
    const bool faults = FaultsWanted();

    vt::test::JackPeer staller("VtStaller");
    vt::test::JackPeer listener("VtListener");

    auto boxes = std::make_shared<vt::test::ScriptedBoxes>();
    std::shared_ptr<vt::midi::MidiBackend> backend = vt::midi::SystemBackend::platform();
    auto frm = std::make_unique<vt::ui::MainFrm>(backend, boxes);
    ASSERT_TRUE(frm->Form_Load());
    auto client = vt::test::JackClientOf(backend);
    ASSERT_TRUE(client);
    auto& f = *frm;
    ASSERT_NO_FATAL_FAILURE(vt::test::ChoosePort(f.w.InputDevCombo, timeCodeFrom));
    ASSERT_NO_FATAL_FAILURE(vt::test::ChoosePort(f.w.OutputDevCombo, mmcTo));
    // Our client runs after the staller (its output feeds our input), and
    // the listener hears everything we send, beside the recorder.
    ASSERT_TRUE(staller.connectOut(client->inPortName()));
    ASSERT_TRUE(listener.connect(client->outPortName(), listener.inPort()));

    f.trace.DbgModeSetup(true);
    f.w.TraceOptions[2]->setChecked(true);  // "Misc": the automation's lines
    for (int n = 0; n < 4; ++n) vt::test::SetLocatePoint(f, n, loc[n]);
    f.w.AutoPunchLeadTime->selectFromCode(kAdvance);
    f.w.AutoPunch[1]->setChecked(true);
    f.w.AutoPunch[0]->setChecked(true);
    f.w.AutoLoop->setChecked(true);
    f.w.AutoLoopDelayTimer->setInterval(static_cast<int>(step.count()));

    // The window thread held back now and then, at the start of a handler:
    // time code piles up behind it and the sequence's ticks come late.
    // Half the time it sleeps, as on a loaded machine; half the time it
    // runs the window's events meanwhile, as an open message box does, so
    // that MIDI events and ticks wait behind the handler.
    std::mt19937 rng(1214);
    std::uniform_int_distribution<int> chance(0, 999);
    std::uniform_int_distribution<int> hold(5, 120);
    std::size_t sleeps = 0, nested = 0;
    bool holding = false;
    f.BeforeHandler = [&](const char*) {
        if (!faults || holding || chance(rng) >= 25) return;
        holding = true;
        const int ms = hold(rng);
        if (ms % 2 == 0) {
            ++sleeps;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else {
            ++nested;
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        }
        holding = false;
    };

    // The trace of the last passes, for a failure's report; the list itself
    // is emptied as it goes, so it never reaches its limit.
    std::deque<std::string> lastLines;
    // A window held back past the loop point has the punch-in and the loop
    // start on the same quarter frame; the loop's start makes the time
    // invalid for eight pieces, and in this test's short sequence its Stop
    // comes before them, so that pass has no punch-out ("overtaken"). With
    // the program's one-second sequence the punch-out follows eight pieces
    // later.
    std::size_t lateLoops = 0, tracedIns = 0, tracedOuts = 0, tracedLoops = 0, overtaken = 0;
    QString lastIn;
    std::vector<std::string> lateContext;
    auto collectTrace = [&] {
        for (const QString& line : vt::test::Lines(f.w.TraceBuffer)) {
            const QString at = line.section(' ', 0, 0);
            // The passes the mend changed, with the line before each.
            if (line.endsWith(" Loop late") || line.startsWith("Loop held")) {
                if (!lastLines.empty()) lateContext.push_back(lastLines.back());
                lateContext.push_back(line.toStdString());
            }
            if (line.endsWith(" Loop late")) ++lateLoops;
            if (line.endsWith(" Punch IN")) {
                ++tracedIns;
                lastIn = at;
            }
            if (line.endsWith(" Punch OUT")) ++tracedOuts;
            if (line.endsWith(" Loop") || line.endsWith(" Loop late")) {
                ++tracedLoops;
                if (at == lastIn) ++overtaken;
            }
            lastLines.push_back(line.toStdString());
            if (lastLines.size() > 120) lastLines.pop_front();
        }
        f.w.TraceBuffer->clear();
    };

    const auto& c = f.mmc.cmds;
    const auto l1 = f.locate.LocPoint(0);
    const std::string locateLoc1 = f.mmc.MMC_BuildLocate(l1.hr, l1.mn, l1.sc, l1.fr);
    struct Heard {
        std::string message;
        uint32_t cycle;
    };
    std::size_t heardSoFar = 0;
    std::optional<Heard> previous;
    std::size_t passes = 0, strobes = 0, exits = 0, stops = 0, plays = 0;
    std::vector<std::string> repeats;
    auto listen = [&] {
        const auto arrivals = listener.arrivals();
        for (; heardSoFar < arrivals.size(); ++heardSoFar) {
            const auto& a = arrivals[heardSoFar];
            // The program never sends one message twice in a row here: one
            // heard again is a repeat (JACK hands a buffer read before
            // again for as many cycles as our client misses in a row).
            if (previous && previous->message == a.message) {
                repeats.push_back(WhoseRepeat(*client, listener, a.message, previous->cycle, a.cycleStart));
                continue;
            }
            previous = Heard{a.message, a.cycleStart};
            if (a.message == locateLoc1) ++passes;
            else if (a.message == c.MMC_RecStrobe) ++strobes;
            else if (a.message == c.MMC_RecExit) ++exits;
            else if (a.message == c.MMC_Stop) ++stops;
            else if (a.message == c.MMC_Play) ++plays;
        }
    };

    const std::size_t wanted = PassesWanted();
    const auto started = Clock::now();
    std::string stoppedReport;
    {
        std::optional<Staller> stalls;
        if (faults) stalls.emplace(staller, 150ms);
        QTest::mouseClick(f.w.Command1[0], Qt::LeftButton);
        auto lastPass = Clock::now();
        std::size_t lastCount = 0;
        while (passes < wanted) {
            QTest::qWait(20);
            listen();
            collectTrace();
            readRecorder();
            if (passes != lastCount) {
                lastCount = passes;
                lastPass = Clock::now();
            } else if (Clock::now() - lastPass > stopped) {
                const auto& st = f.st;
                stoppedReport = "the loop stopped after pass " + std::to_string(passes) +
                                ": TransportState " + std::to_string(st.TransportState) + ", AutoPunchState " +
                                std::to_string(st.AutoPunchState) + ", MtcPiecesSeen " +
                                std::to_string(st.MtcPiecesSeen) + ", TimeCodeValue " +
                                std::to_string(st.TimeCodeValue) + ", LoopTrigger " +
                                std::to_string(st.LoopTrigger) + ", LoopDelayStep " +
                                std::to_string(st.LoopDelayStep) + ", sequence timer " +
                                (f.w.AutoLoopDelayTimer->isActive() ? "running" : "idle") + "\n";
                break;
            }
        }
        f.BeforeHandler = nullptr;
    }
    f.w.AutoLoop->setChecked(false);
    QTest::mouseClick(f.w.Command1[1], Qt::LeftButton);
    QTest::qWait(100);
    listen();
    collectTrace();
    readRecorder();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    std::string repeatReport;
    std::size_t ours = 0;
    for (const auto& r : repeats) {
        repeatReport += "  " + r + "\n";
        if (r.rfind("OURS", 0) == 0 || r.rfind("UNEXPLAINED", 0) == 0) ++ours;
    }
    std::cout << "[ FIGURES  ] " << passes << " passes in " << seconds << " s; the listener heard " << strobes << " punch-ins, " << exits
              << " punch-outs, " << stops << " stops, " << plays << " plays; " << lateLoops
              << " loops fired late; traced " << tracedIns << " punch-ins, " << tracedOuts << " punch-outs (" << overtaken
              << " overtaken by the loop), " << tracedLoops << " loops; the recorder obeyed " << output.count("command RECORD STROBE") << " strobes, "
              << output.count("command RECORD EXIT") << " exits, " << output.count("command STOP") << " stops, "
              << output.count("command LOCATE") << " locates, " << output.count("command DEFERRED PLAY") << " plays; window held back " << sleeps << " times asleep and " << nested
              << " times running events; "
              << (server ? std::to_string(server->lateClientNotices().size()) : std::string("?"))
              << " late-client notices from the server; "
              << vt::test::JackClientOf(backend)->cycleLog().cyclesMissed() << " cycles our client missed, "
              << client->cycleLog().cyclesRunTwice() << " run twice; " << listener.cycleReport() << "; "
              << repeats.size() << " messages heard twice\n"
              << repeatReport;
    for (const auto& line : lateContext) std::cout << "  trace: " << line << "\n";

    if (!stoppedReport.empty()) {
        std::string trace;
        for (const auto& line : lastLines) trace += "  " + line + "\n";
        ADD_FAILURE() << stoppedReport << "the window's trace of the last passes:\n" << trace
                      << "the recorder's last lines:\n"
                      << output.right(1500).toStdString();
    }
    EXPECT_GE(passes, wanted);
    // Every pass punches in and out once the time is valid, and loops (our
    // program's own actions, as it traced them; JACK may lose a message on
    // its way to the listener when the listener misses a cycle).
    EXPECT_GE(tracedIns, passes);
    EXPECT_GE(tracedOuts + overtaken, passes);
    EXPECT_GE(tracedLoops, passes);
    EXPECT_EQ(ours, 0u) << repeatReport;
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(f.MIDIInput1->droppedCount(), 0u);

    frm->Form_Unload();
    frm.reset();
    if (!peer.given()) {
        recorder.kill();
        recorder.waitForFinished(5000);
    }
}

} // namespace
