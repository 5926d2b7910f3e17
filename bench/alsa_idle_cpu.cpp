// What Velotrak costs on the ALSA sequencer, beside the least a sequencer
// client that listens costs.
//
// Two processes run side by side:
//   bare     a libasound client with a MIDI input and output port and one
//            thread that waits on the sequencer's descriptors and reads
//            what arrives, as any program that takes MIDI must;
//   program  Velotrak's main window (offscreen) over the system backend, as
//            the program starts, its input and output chosen in the lists.
// A sequencer client in this process plays the recorder: it sends time code
// to both inputs and takes the program's MMC. Each process measures its own
// CPU time (every thread) over the same periods:
//   idle     nothing flows;
//   loaded   30 fps time code comes in (120 quarter frames a second, paced)
//            and the program sends one MMC message a second.
// Target: idle, the program costs at most 1.5 times the bare client. The
// loaded figures are printed beside it. Each figure is the median over the
// rounds. In a virtual machine without KVM (scripts/test-alsa on a machine
// without it) every figure is several times what it is on hardware: judge
// the ratio, measured side by side.
//
// Usage: bench_alsa_idle_cpu [seconds per period, default 20] [rounds, default 3]

#include <alsa/asoundlib.h>
#include <poll.h>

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
#include "support/AlsaPeer.h"
#include "support/TimeCode.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vt::bench::Child;
using vt::bench::Figure;
using vt::bench::Median;
using vt::bench::ParseFigure;

// ------------------------------------------------------------ children

int runBare() {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return 2;
    snd_seq_set_client_name(seq, "VtBare");
    const unsigned type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
    snd_seq_create_simple_port(seq, "MIDI in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, type);
    snd_seq_create_simple_port(seq, "MIDI out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, type);
    static std::atomic<uint64_t> received{0};
    // Waits for as long as nothing comes; the process ends under it.
    std::thread([seq] {
        pollfd fd{};
        snd_seq_poll_descriptors(seq, &fd, 1, POLLIN);
        for (;;) {
            ::poll(&fd, 1, -1);
            snd_seq_event_t* ev = nullptr;
            while (snd_seq_event_input(seq, &ev) >= 0 && ev) ++received;
        }
    }).detach();
    vt::bench::ServeBare([] { return static_cast<unsigned long long>(received.load()); });
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return runBare();
    if (argc > 1 && std::strcmp(argv[1], "--program") == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return vt::bench::RunIdleProgram(argc, argv, "VtBenchRecorder:out", "VtBenchRecorder:in", "vt-alsa-seq");
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    if (!vt::test::AlsaSequencerWorks()) {
        std::fprintf(stderr, "no ALSA sequencer here (run it with scripts/test-alsa --run)\n");
        return 1;
    }
    vt::test::AlsaPeer recorder("VtBenchRecorder");
    Child bare = Child::start("bench_alsa_idle_cpu", "--bare");
    Child program = Child::start("bench_alsa_idle_cpu", "--program");
    if (bare.line() != "ready\n" || program.line() != "ready\n") {
        std::fprintf(stderr, "a child did not start\n");
        return 1;
    }
    const auto bareIn = recorder.find("VtBare:MIDI in");
    if (!bareIn || !recorder.connect(recorder.out(), *bareIn)) {
        std::fprintf(stderr, "the bare client cannot be subscribed\n");
        return 1;
    }
    std::this_thread::sleep_for(1s);  // start-up settles

    std::printf("%d rounds of %d s idle and %d s loaded; program: the main window on Qt's offscreen platform over the "
                "system backend\n",
                rounds, seconds, seconds);
    std::vector<double> idleBare, idleProgram, idleRatio, loadBare, loadProgram, loadRatio;
    std::vector<double> idleWindow, idleSequencer, loadWindow, loadSequencer;
    std::size_t quarterFrames = 0, notTaken = 0, mmcSent = 0;
    const std::size_t mmcBefore = recorder.received().size();
    for (int round = 1; round <= rounds; ++round) {
        for (int loaded = 0; loaded < 2; ++loaded) {
            const std::string command = "measure " + std::to_string(seconds) + (loaded ? " 1" : " 0");
            std::atomic<bool> running{loaded == 1};
            std::thread timeCode([&] {
                const int from = vt::test::Frame(1, 0, 0, 0);
                const auto pieces = vt::test::Rolling(from, from + 30 * (seconds + 2));
                const auto begin = Clock::now();
                for (std::size_t i = 0; running && i < pieces.size(); ++i) {
                    std::this_thread::sleep_until(begin + i * std::chrono::microseconds(8333));
                    if (running) {
                        ++quarterFrames;
                        if (!recorder.send(pieces[i].message)) ++notTaken;
                    }
                }
            });
            bare.say(command);
            program.say(command);
            const Figure b = ParseFigure(bare.line()), p = ParseFigure(program.line());
            running = false;
            timeCode.join();
            mmcSent += p.sent;
            (loaded ? loadBare : idleBare).push_back(b.percent);
            (loaded ? loadProgram : idleProgram).push_back(p.percent);
            (loaded ? loadRatio : idleRatio).push_back(p.percent / b.percent);
            (loaded ? loadWindow : idleWindow).push_back(p.window);
            (loaded ? loadSequencer : idleSequencer).push_back(p.thread);
            std::printf("round %d %s: bare %.3f, program %.3f (window thread %.3f, sequencer thread %.3f) %% of a "
                        "core; program / bare %.2f\n",
                        round, loaded ? "loaded" : "idle  ", b.percent, p.percent, p.window, p.thread,
                        p.percent / b.percent);
        }
    }
    std::this_thread::sleep_for(300ms);
    recorder.waitForReceived(mmcBefore + mmcSent, 2s);
    program.say("count");
    std::size_t toProgram = 0;
    unsigned long long dropped = 0;
    std::sscanf(program.line().c_str(), "count %zu dropped %llu", &toProgram, &dropped);
    bare.say("count");
    std::size_t toBare = 0;
    std::sscanf(bare.line().c_str(), "count %zu", &toBare);
    bare.finish();
    program.finish();

    std::printf("\nmedians over %d rounds\n", rounds);
    std::printf("  idle:   bare %.3f, program %.3f (window thread %.3f, sequencer thread %.3f) %% of a core; "
                "program / bare %.2f\n",
                Median(idleBare), Median(idleProgram), Median(idleWindow), Median(idleSequencer), Median(idleRatio));
    std::printf("  loaded: bare %.3f, program %.3f (window thread %.3f, sequencer thread %.3f) %% of a core; "
                "program / bare %.2f\n",
                Median(loadBare), Median(loadProgram), Median(loadWindow), Median(loadSequencer), Median(loadRatio));
    std::printf("  quarter frames sent %zu (not taken by the sequencer %zu): the program received %zu (its queue "
                "dropped %llu), the bare client %zu\n",
                quarterFrames, notTaken, toProgram, dropped, toBare);
    std::printf("  MMC messages sent %zu, arrived %zu\n", mmcSent, recorder.received().size() - mmcBefore);
    std::printf("\nidle, the program at most 1.5 times the bare client: %s (%.2f); its sequencer thread %.2f times\n",
                Median(idleRatio) <= 1.5 ? "yes" : "NO", Median(idleRatio),
                Median(idleBare) > 0 ? Median(idleSequencer) / Median(idleBare) : 0.0);
    return 0;
}
