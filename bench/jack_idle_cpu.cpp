// What Velotrak costs a JACK system, beside the least any JACK client costs.
//
// Three processes run side by side on a JACK server of this program's own:
//   bare     a libjack client with one process callback that does nothing;
//   wired    the same, with a MIDI input and output port connected as the
//            program's are: a client in a signal chain is woken by the one
//            before it and wakes the one after it every cycle, which JACK
//            charges to the client whatever its callback does. It counts
//            the events on its input, which gets the same time code as the
//            program's: what JACK loses (a client that misses a cycle misses
//            that cycle's input) shows there too;
//   program  Velotrak's main window (offscreen) over the system backend, as
//            the program starts, its input and output chosen in the lists.
// The recorder is two JACK clients in this process, as a recorder behind a
// MIDI interface is two driver ports: "VtBenchTimeCode" sends time code,
// "VtBenchRecorder" takes the MMC. Each process measures its own CPU time
// (every thread) over the same periods:
//   idle     nothing flows;
//   loaded   30 fps time code comes in (120 quarter frames a second, paced)
//            and the program sends one MMC message a second.
// Targets: idle, the program costs at most 1.5 times the bare client;
// loaded, at most 3 % of a core (a bare client does none of the work of
// showing 30 fps time code: waking the window and repainting the display
// 30 times a second, so its ratio to the program is printed, not judged);
// the program loses nothing that JACK delivers, and every MMC message
// arrives. The ratios to the wired client are printed too: they leave out
// what JACK charges for being connected.
//
// This machine's figures move by several times between runs of the same
// client, so the periods are measured in rounds (idle, then loaded) and
// each figure is the median over the rounds.
//
// Usage: bench_jack_idle_cpu [seconds per period, default 30] [rounds, default 3]

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BackendBench.h"
#include "support/JackServer.h"
#include "support/TimeCode.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vt::bench::Child;
using vt::bench::Median;
using vt::bench::Figure;
using vt::bench::ParseFigure;

// ------------------------------------------------------------ children

int noWork(jack_nframes_t, void*) { return 0; }

jack_port_t* wiredIn = nullptr;
std::atomic<uint64_t> wiredReceived{0};
int countEvents(jack_nframes_t frames, void*) {
    wiredReceived.fetch_add(jack_midi_get_event_count(jack_port_get_buffer(wiredIn, frames)),
                            std::memory_order_relaxed);
    return 0;
}

int runBare(bool wired) {
    jack_status_t status;
    jack_client_t* client = jack_client_open(wired ? "VtWired" : "VtBare", JackNoStartServer, &status);
    if (!client) return 2;
    if (wired &&
        (!(wiredIn = jack_port_register(client, "MIDI in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0)) ||
         !jack_port_register(client, "MIDI out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0)))
        return 2;
    jack_set_process_callback(client, wired ? &countEvents : &noWork, nullptr);
    if (jack_activate(client) != 0) return 3;
    vt::bench::ServeBare([] { return static_cast<unsigned long long>(wiredReceived.load()); });
    jack_client_close(client);
    return 0;
}

// 30 fps time code rolling from 01:00:00.00, one quarter frame every
// 1/120 s.
class TimeCode {
public:
    explicit TimeCode(vt::test::JackPeer& recorder) : recorder_(recorder) {}
    ~TimeCode() { stop(); }
    void start(int seconds) {
        const int from = vt::test::Frame(1, 0, 0, 0);
        pieces_ = vt::test::Rolling(from, from + 30 * (seconds + 5));
        running_ = true;
        thread_ = std::thread([this] {
            const auto begin = Clock::now();
            for (std::size_t i = 0; running_ && i < pieces_.size(); ++i) {
                std::this_thread::sleep_until(begin + i * std::chrono::microseconds(8333));
                if (recorder_.send(pieces_[i].message)) ++sent_;
            }
        });
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    std::size_t sent() const { return sent_; }

private:
    vt::test::JackPeer& recorder_;
    std::atomic<bool> running_{false};
    std::atomic<std::size_t> sent_{0};
    std::vector<vt::test::RollingPiece> pieces_;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return runBare(false);
    if (argc > 1 && std::strcmp(argv[1], "--wired") == 0) return runBare(true);
    if (argc > 1 && std::strcmp(argv[1], "--program") == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return vt::bench::RunIdleProgram(argc, argv, "VtBenchTimeCode:out", "VtBenchRecorder:in", nullptr);
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);

    if (!vt::test::JackdInstalled()) {
        std::fprintf(stderr, "jackd is not installed\n");
        return 1;
    }
    vt::test::JackServer server;  // children find it through JACK_DEFAULT_SERVER
    if (!server.running()) {
        std::fprintf(stderr, "JACK server did not start: %s\n", server.failure().c_str());
        return 1;
    }
    vt::test::JackPeer source("VtBenchTimeCode");
    vt::test::JackPeer recorder("VtBenchRecorder");
    Child bare = Child::start("bench_jack_idle_cpu", "--bare");
    Child wired = Child::start("bench_jack_idle_cpu", "--wired");
    Child program = Child::start("bench_jack_idle_cpu", "--program");
    if (bare.line() != "ready\n" || wired.line() != "ready\n" || program.line() != "ready\n") {
        std::fprintf(stderr, "a child did not start\n");
        return 1;
    }
    if (!recorder.connect(source.outPort(), "VtWired:MIDI in") ||
        !recorder.connect("VtWired:MIDI out", recorder.inPort())) {
        std::fprintf(stderr, "the wired client cannot be connected\n");
        return 1;
    }
    std::this_thread::sleep_for(1s);  // start-up's traces settle

    std::printf("JACK server %s (dummy driver, 48 kHz, 256 frames: %.0f cycles a second), %d rounds of %d s "
                "idle and %d s loaded\n",
                server.name().c_str(), 48000.0 / 256, rounds, seconds, seconds);
    std::printf("program: the main window on Qt's offscreen platform over the system backend\n\n");

    struct Period {
        Figure bare, wired, program;
    };
    auto measure = [&](bool loaded) {
        const std::string command = "measure " + std::to_string(seconds) + (loaded ? " 1" : " 0");
        bare.say(command);
        wired.say(command);
        program.say(command);
        return Period{ParseFigure(bare.line()), ParseFigure(wired.line()), ParseFigure(program.line())};
    };
    auto show = [](const char* name, const Period& p) {
        std::printf("  %s bare %.2f, wired %.2f, program %.2f (window thread %.2f, the rest %.2f) %% of a core; "
                    "program / bare %.2f, program / wired %.2f\n",
                    name, p.bare.percent, p.wired.percent, p.program.percent, p.program.window,
                    p.program.percent - p.program.window, p.program.percent / p.bare.percent,
                    p.program.percent / p.wired.percent);
    };

    std::vector<Period> idles, loads;
    std::size_t quarterFramesSent = 0, mmcSent = 0, mmcArrived = 0;
    bool tooFewMmc = false;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        idles.push_back(measure(false));
        show("idle:  ", idles.back());
        TimeCode timeCode(source);
        const std::size_t mmcBefore = recorder.received().size();
        timeCode.start(seconds);
        loads.push_back(measure(true));
        show("loaded:", loads.back());
        timeCode.stop();
        const std::size_t sent = loads.back().program.sent;
        recorder.waitForReceived(mmcBefore + sent, 2s);
        mmcSent += sent;
        mmcArrived += recorder.received().size() - mmcBefore;
        tooFewMmc = tooFewMmc || sent + 1 < static_cast<std::size_t>(seconds);
        quarterFramesSent += timeCode.sent();
        source.waitForSent(quarterFramesSent, 2s);
    }
    std::this_thread::sleep_for(200ms);  // the last ones reach the program
    program.say("count");
    std::size_t toProgram = 0, toWired = 0;
    unsigned long long dropped = 0;
    std::sscanf(program.line().c_str(), "count %zu dropped %llu", &toProgram, &dropped);
    wired.say("count");
    std::sscanf(wired.line().c_str(), "count %zu", &toWired);

    bare.finish();
    wired.finish();
    program.finish();

    auto mid = [&](const std::vector<Period>& ps) {
        std::vector<double> bareP, wiredP, programP, windowP, ratioBare, ratioWired, ratioJackSide;
        for (const Period& p : ps) {
            bareP.push_back(p.bare.percent);
            wiredP.push_back(p.wired.percent);
            programP.push_back(p.program.percent);
            windowP.push_back(p.program.window);
            ratioBare.push_back(p.program.percent / p.bare.percent);
            ratioWired.push_back(p.program.percent / p.wired.percent);
            ratioJackSide.push_back((p.program.percent - p.program.window) / p.bare.percent);
        }
        Period m;
        m.bare.percent = Median(bareP);
        m.wired.percent = Median(wiredP);
        m.program.percent = Median(programP);
        m.program.window = Median(windowP);
        struct Ratios {
            double bare, wired, jackSide;
        };
        return std::pair{m, Ratios{Median(ratioBare), Median(ratioWired), Median(ratioJackSide)}};
    };
    const auto [idle, idleRatios] = mid(idles);
    const auto [loaded, loadedRatios] = mid(loads);
    std::printf("\nmedians over %d rounds\n", rounds);
    show("idle:  ", idle);
    show("loaded:", loaded);
    std::printf("  median of the rounds' ratios: idle program / bare %.2f, program / wired %.2f; "
                "loaded program / bare %.2f, program / wired %.2f\n",
                idleRatios.bare, idleRatios.wired, loadedRatios.bare, loadedRatios.wired);
    std::printf("  quarter frames sent %zu; JACK delivered %zu to the program (its queue dropped %llu) and %zu "
                "to the wired client; late JACK cycles meanwhile: %zu\n",
                quarterFramesSent, toProgram, dropped, toWired, recorder.xrunCount());
    std::printf("  MMC messages sent %zu, arrived %zu\n", mmcSent, mmcArrived);
    const bool lost = dropped != 0 || mmcArrived != mmcSent || tooFewMmc;
    auto verdict = [](double ratio) { return ratio <= 1.5 ? "yes" : "NO"; };
    std::printf("\nidle, the program at most 1.5 times the bare client: %s (%.2f)\n", verdict(idleRatios.bare),
                idleRatios.bare);
    std::printf("loaded, the program at most 3 %% of a core: %s (%.2f %%: window thread %.2f, the rest %.2f); "
                "%.2f times the bare client, its JACK side %.2f times\n",
                loaded.program.percent <= 3.0 ? "yes" : "NO", loaded.program.percent, loaded.program.window,
                loaded.program.percent - loaded.program.window, loadedRatios.bare, loadedRatios.jackSide);
    std::printf("the program lost nothing JACK delivered, every MMC message arrived: %s\n", lost ? "NO" : "yes");
    std::printf("JACK delivered every quarter frame: to the program %s, to the wired client %s (the wired client's "
                "input is connected as the program's: a loss to both is JACK's)\n",
                toProgram == quarterFramesSent ? "yes" : "NO", toWired == quarterFramesSent ? "yes" : "NO");
    return 0;
}
