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

#include <QApplication>
#include <QTimer>
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WindowBench.h"
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "support/AlsaPeer.h"
#include "support/TimeCode.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int64_t cpuNanos(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// CPU time of this process's thread named `name` (the sequencer client's
// thread), or 0 when there is none.
int64_t threadCpuNanos(const char* name) {
    char path[64];
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return 0;
    int64_t found = 0;
    while (dirent* entry = ::readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0) continue;
        std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", tid);
        char comm[32] = {};
        if (FILE* f = std::fopen(path, "r")) {
            if (!std::fgets(comm, sizeof comm, f)) comm[0] = 0;
            std::fclose(f);
        }
        if (std::strncmp(comm, name, std::strlen(name)) != 0) continue;
        // The kernel's clock for one thread: (~tid << 3) | per-thread | sched.
        found = cpuNanos(static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6));
        break;
    }
    ::closedir(tasks);
    return found;
}

int64_t wallNanos() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// ------------------------------------------------------------ children
// Both read commands on stdin ("measure SECONDS LOADED", "count", "quit")
// and answer on stdout ("ready", "cpu NANOS WALLNANOS SENT", "count N").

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
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        int seconds = 0;
        in >> command >> seconds;
        if (command == "count") {
            std::printf("count %llu\n", static_cast<unsigned long long>(received.load()));
            std::fflush(stdout);
            continue;
        }
        if (command != "measure") break;
        const int64_t cpu = cpuNanos(), wall = wallNanos();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::printf("cpu %lld %lld 0\n", static_cast<long long>(cpuNanos() - cpu),
                    static_cast<long long>(wallNanos() - wall));
        std::fflush(stdout);
    }
    std::_Exit(0);
}

int runProgram(int argc, char** argv) {
    QApplication app(argc, argv);
    auto boxes = std::make_shared<vt::bench::CountingBoxes>();
    vt::ui::MainFrm frm(vt::midi::SystemBackend::platform(), boxes);
    if (!frm.Form_Load() || boxes->count != 0) return 2;
    for (auto [list, port] : {std::pair{frm.w.InputDevCombo, "VtBenchRecorder:out"},
                              std::pair{frm.w.OutputDevCombo, "VtBenchRecorder:in"}}) {
        const int entry = list->findText(port);
        if (entry < 0) return 2;
        list->selectFromCode(entry);
    }
    std::size_t sent = 0;
    QTimer sender;
    sender.setInterval(1000);
    QObject::connect(&sender, &QTimer::timeout, [&] { sent += frm.mmc.MMC_Out(frm.mmc.cmds.MMC_Play) ? 1 : 0; });
    int64_t cpu = 0, wall = 0, window = 0, sequencer = 0;
    auto command = [&](const std::string& line) {
        std::istringstream in(line);
        std::string name;
        int seconds = 0, loaded = 0;
        in >> name >> seconds >> loaded;
        if (name == "count") {
            std::printf("count %llu dropped %llu\n", static_cast<unsigned long long>(frm.MIDIInput1->receivedCount()),
                        static_cast<unsigned long long>(frm.MIDIInput1->droppedCount()));
            std::fflush(stdout);
            return;
        }
        if (name != "measure") {
            frm.Form_Unload();
            app.quit();
            return;
        }
        sent = 0;
        cpu = cpuNanos();
        window = cpuNanos(CLOCK_THREAD_CPUTIME_ID);  // this is the window thread
        sequencer = threadCpuNanos("vt-alsa-seq");
        wall = wallNanos();
        if (loaded) sender.start();
        QTimer::singleShot(seconds * 1000, [&] {
            sender.stop();
            std::printf("cpu %lld %lld %zu %lld %lld\n", static_cast<long long>(cpuNanos() - cpu),
                        static_cast<long long>(wallNanos() - wall), sent,
                        static_cast<long long>(cpuNanos(CLOCK_THREAD_CPUTIME_ID) - window),
                        static_cast<long long>(threadCpuNanos("vt-alsa-seq") - sequencer));
            std::fflush(stdout);
        });
    };
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const bool quit = line.rfind("measure", 0) != 0 && line != "count";
            QMetaObject::invokeMethod(&app, [&command, line] { command(line); }, Qt::QueuedConnection);
            if (quit) return;
        }
        QMetaObject::invokeMethod(&app, [&command] { command("quit"); }, Qt::QueuedConnection);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    const int result = app.exec();
    reader.join();
    return result;
}

// ------------------------------------------------------------- parent

struct Child {
    pid_t pid = -1;
    FILE* in = nullptr;
    FILE* out = nullptr;

    static Child start(const char* mode) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return {};
        Child c;
        c.pid = ::fork();
        if (c.pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execl("/proc/self/exe", "bench_alsa_idle_cpu", mode, nullptr);
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        c.in = ::fdopen(toChild[1], "w");
        c.out = ::fdopen(fromChild[0], "r");
        return c;
    }
    std::string line() {
        char buffer[512];
        return std::fgets(buffer, sizeof buffer, out) ? std::string(buffer) : std::string();
    }
    void say(const std::string& text) {
        std::fprintf(in, "%s\n", text.c_str());
        std::fflush(in);
    }
    void finish() {
        say("quit");
        std::fclose(in);
        ::waitpid(pid, nullptr, 0);
        std::fclose(out);
    }
};

struct Figure {
    double percent = 0;    // the whole process, % of a core
    double window = 0;     // of that, the program's window thread
    double sequencer = 0;  // and its sequencer client's thread
    std::size_t sent = 0;
};

Figure parse(const std::string& line) {
    long long cpu = 0, wall = 1, window = 0, sequencer = 0;
    Figure f;
    std::sscanf(line.c_str(), "cpu %lld %lld %zu %lld %lld", &cpu, &wall, &f.sent, &window, &sequencer);
    auto percent = [&](long long n) { return 100.0 * static_cast<double>(n) / static_cast<double>(wall); };
    f.percent = percent(cpu);
    f.window = percent(window);
    f.sequencer = percent(sequencer);
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return runBare();
    if (argc > 1 && std::strcmp(argv[1], "--program") == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return runProgram(argc, argv);
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    if (!vt::test::AlsaSequencerWorks()) {
        std::fprintf(stderr, "no ALSA sequencer here (run it with scripts/test-alsa --run)\n");
        return 1;
    }
    vt::test::AlsaPeer recorder("VtBenchRecorder");
    Child bare = Child::start("--bare");
    Child program = Child::start("--program");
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
            const Figure b = parse(bare.line()), p = parse(program.line());
            running = false;
            timeCode.join();
            mmcSent += p.sent;
            (loaded ? loadBare : idleBare).push_back(b.percent);
            (loaded ? loadProgram : idleProgram).push_back(p.percent);
            (loaded ? loadRatio : idleRatio).push_back(p.percent / b.percent);
            (loaded ? loadWindow : idleWindow).push_back(p.window);
            (loaded ? loadSequencer : idleSequencer).push_back(p.sequencer);
            std::printf("round %d %s: bare %.3f, program %.3f (window thread %.3f, sequencer thread %.3f) %% of a "
                        "core; program / bare %.2f\n",
                        round, loaded ? "loaded" : "idle  ", b.percent, p.percent, p.window, p.sequencer,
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
                median(idleBare), median(idleProgram), median(idleWindow), median(idleSequencer), median(idleRatio));
    std::printf("  loaded: bare %.3f, program %.3f (window thread %.3f, sequencer thread %.3f) %% of a core; "
                "program / bare %.2f\n",
                median(loadBare), median(loadProgram), median(loadWindow), median(loadSequencer), median(loadRatio));
    std::printf("  quarter frames sent %zu (not taken by the sequencer %zu): the program received %zu (its queue "
                "dropped %llu), the bare client %zu\n",
                quarterFrames, notTaken, toProgram, dropped, toBare);
    std::printf("  MMC messages sent %zu, arrived %zu\n", mmcSent, recorder.received().size() - mmcBefore);
    std::printf("\nidle, the program at most 1.5 times the bare client: %s (%.2f); its sequencer thread %.2f times\n",
                median(idleRatio) <= 1.5 ? "yes" : "NO", median(idleRatio),
                median(idleBare) > 0 ? median(idleSequencer) / median(idleBare) : 0.0);
    return 0;
}
