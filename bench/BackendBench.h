#pragma once
// What the benchmarks of each MIDI system (JACK, the ALSA sequencer) share:
// the spread of timings, MMC_Out sent paced from the real window to a
// receiving client, and the processes of the idle CPU benchmarks (a bare
// client, the program) with their one protocol on stdin and stdout.
#include <QApplication>
#include <QTimer>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CpuTime.h"
#include "WindowBench.h"
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"

namespace vt::bench {

// ------------------------------------------------------------- timings

// The value at fraction `p` (0 to 1) of the sorted values; 0 for none.
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The median; 0 for none.
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Calls `send` `count` times paced one a millisecond, adding to `sent` each
// time it says it sent; the time each call took, in microseconds.
template <class Send>
std::vector<double> Paced(std::size_t count, Send send, std::size_t& sent) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> micros;
    micros.reserve(count);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + i * std::chrono::milliseconds(1));
        const auto a = Clock::now();
        const bool ok = send();
        const auto b = Clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        sent += ok ? 1 : 0;
    }
    return micros;
}

// ------------------------------------------------------------- MMC out

struct MmcOutRun {
    std::string message;        // what was sent
    std::vector<double> micros; // each MMC_Out call
    std::size_t sent = 0;       // calls that said they sent
    std::size_t received = 0;   // what reached the recorder
    long altered = 0;           // of that, not the message byte for byte
    double connectMs = 0;       // choosing the output until it is in effect

    std::size_t lost() const { return sent > received ? sent - received : 0; }
    // Median at most 1 us a message, and all `count` sent, received whole.
    bool met(std::size_t count) const {
        return Percentile(micros, 0.5) <= 1.0 && sent == count && received == sent && altered == 0;
    }
};

// The real main window over the system backend, its output chosen in the
// list as the recorder `Peer`'s input (JackPeer or AlsaPeer), sends
// `count` MMC Play messages paced through MMC_Out; what `recorder` got.
// Nothing when the window does not start or the recorder is not listed
// (said on stderr).
template <class Peer>
std::optional<MmcOutRun> MmcOutThroughWindow(Peer& recorder, std::size_t count) {
    using Clock = std::chrono::steady_clock;
    auto boxes = std::make_shared<CountingBoxes>();
    ui::MainFrm frm(midi::SystemBackend::platform(), boxes);
    if (!frm.Form_Load() || boxes->count != 0) return std::nullopt;
    const int entry = frm.w.OutputDevCombo->findText(QString::fromStdString(recorder.inPort()));
    if (entry < 0) {
        std::fprintf(stderr, "the receiving client is not listed\n");
        return std::nullopt;
    }
    MmcOutRun run;
    // Choosing the entry connects once the choice has been handled.
    const auto t0 = Clock::now();
    frm.w.OutputDevCombo->selectFromCode(entry);
    QApplication::processEvents();
    run.connectMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    run.message = frm.mmc.cmds.MMC_Play;
    run.micros = Paced(count, [&] { return frm.mmc.MMC_Out(run.message); }, run.sent);
    recorder.waitForReceived(run.sent, std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // anything late or extra
    const auto got = recorder.received();
    run.altered = static_cast<long>(std::count_if(got.begin(), got.end(), [&](auto& m) { return m != run.message; }));
    run.received = got.size();
    frm.Form_Unload();
    return run;
}

// ------------------------------------------------------------- idle CPU
// The processes of an idle CPU benchmark read commands on stdin
// ("measure SECONDS LOADED", "count", "quit") and answer on stdout
// ("ready", "cpu NANOS WALLNANOS SENT WINDOWNANOS THREADNANOS", "count N ...").

inline int64_t WallNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time of this process's thread named `name`, or 0 when there is none.
inline int64_t ThreadCpuNanos(const char* name) {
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
        found = TaskCpuNanos(tid);
        break;
    }
    ::closedir(tasks);
    return found;
}

// A bare client's process, once its client is up: says "ready", then
// measures its CPU time and answers "count" with `received()` until "quit"
// or the end of its input.
inline void ServeBare(const std::function<unsigned long long()>& received) {
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        int seconds = 0;
        in >> command >> seconds;
        if (command == "count") {
            std::printf("count %llu\n", received());
            std::fflush(stdout);
            continue;
        }
        if (command != "measure") break;
        const int64_t cpu = ProcessCpuNanos(), wall = WallNanos();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::printf("cpu %lld %lld 0 0 0\n", static_cast<long long>(ProcessCpuNanos() - cpu),
                    static_cast<long long>(WallNanos() - wall));
        std::fflush(stdout);
    }
}

// Says "ready", then runs the event loop while a thread of its own reads
// commands from stdin and runs each on the window thread; the reading ends
// after the first command that `more` does not take (or at the end of the
// input, with "quit"). A blocked reader thread costs nothing while it waits.
inline int ServeCommands(QApplication& app, const std::function<void(const std::string&)>& command,
                         const std::function<bool(const std::string&)>& more) {
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const bool last = !more(line);
            QMetaObject::invokeMethod(&app, [&command, line] { command(line); }, Qt::QueuedConnection);
            if (last) return;
        }
        QMetaObject::invokeMethod(&app, [&command] { command("quit"); }, Qt::QueuedConnection);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    const int result = app.exec();
    reader.join();
    return result;
}

// The program's process: the main window (offscreen) over the system
// backend, its input and output chosen in the lists as `inputPort` and
// `outputPort`; loaded, it sends one MMC message a second. Besides the
// window thread it measures the thread named `threadName` (none: 0).
inline int RunIdleProgram(int argc, char** argv, const char* inputPort, const char* outputPort,
                          const char* threadName) {
    QApplication app(argc, argv);
    auto boxes = std::make_shared<CountingBoxes>();
    ui::MainFrm frm(midi::SystemBackend::platform(), boxes);
    if (!frm.Form_Load() || boxes->count != 0) return 2;
    for (auto [list, port] : {std::pair{frm.w.InputDevCombo, inputPort}, std::pair{frm.w.OutputDevCombo, outputPort}}) {
        const int entry = list->findText(port);
        if (entry < 0) return 2;
        list->selectFromCode(entry);
    }

    std::size_t sent = 0;
    QTimer sender;
    sender.setInterval(1000);
    QObject::connect(&sender, &QTimer::timeout, [&] { sent += frm.mmc.MMC_Out(frm.mmc.cmds.MMC_Play) ? 1 : 0; });

    auto threadNanos = [threadName] { return threadName ? ThreadCpuNanos(threadName) : 0; };
    int64_t cpu = 0, wall = 0, window = 0, thread = 0;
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
        cpu = ProcessCpuNanos();
        window = CallingThreadCpuNanos();  // this is the window thread
        thread = threadNanos();
        wall = WallNanos();
        if (loaded) sender.start();
        QTimer::singleShot(seconds * 1000, [&] {
            sender.stop();
            std::printf("cpu %lld %lld %zu %lld %lld\n", static_cast<long long>(ProcessCpuNanos() - cpu),
                        static_cast<long long>(WallNanos() - wall), sent,
                        static_cast<long long>(CallingThreadCpuNanos() - window),
                        static_cast<long long>(threadNanos() - thread));
            std::fflush(stdout);
        });
    };
    return ServeCommands(app, command, [](const std::string& line) {
        return line.rfind("measure", 0) == 0 || line == "count";
    });
}

// A process of this program started again with `mode` as its argument,
// spoken to through its stdin and stdout.
struct Child {
    pid_t pid = -1;
    FILE* in = nullptr;   // its stdin
    FILE* out = nullptr;  // its stdout

    // `name` is the new process's argv[0].
    static Child start(const char* name, const char* mode) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return {};
        Child c;
        c.pid = ::fork();
        if (c.pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execl("/proc/self/exe", name, mode, nullptr);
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
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::fclose(out);
    }
};

// One process's answer to "measure".
struct Figure {
    double percent = 0;  // the whole process, % of a core
    double window = 0;   // of that, the program's window thread
    double thread = 0;   // and the thread it was asked to measure
    std::size_t sent = 0;
};

inline Figure ParseFigure(const std::string& line) {
    long long cpu = 0, wall = 1, window = 0, thread = 0;
    Figure f;
    std::sscanf(line.c_str(), "cpu %lld %lld %zu %lld %lld", &cpu, &wall, &f.sent, &window, &thread);
    auto percent = [&](long long n) { return 100.0 * static_cast<double>(n) / static_cast<double>(wall); };
    f.percent = percent(cpu);
    f.window = percent(window);
    f.thread = percent(thread);
    return f;
}

} // namespace vt::bench
