// Start-up: from exec to the X server's MapNotify of the window, Velotrak
// beside a bare Qt window (bench/bare), on one Xvfb of this program's own.
// The starts alternate between the two programs; each figure is the median
// of its starts. Twice: with no JACK server, then with one of this
// program's own (dummy driver), which both programs could reach.
// Target: Velotrak at most 1.5 times the bare window in both cases.
//
// Usage: bench_startup_time [starts per program, default 15] [program, default this build's velotrak]

#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/JackServer.h"
#include "Xvfb.h"
// Last: Xlib's macros (Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Starts `program` and waits for the first top-level window mapped; the
// milliseconds from the fork to the MapNotify, or -1 after 10 s. The
// program is then killed; `cpuMs` is the CPU time it had used (every
// thread), a figure that the machine's load moves less.
double TimeToMap(Display* x, const char* program, double& cpuMs) {
    XSync(x, True);  // drop what earlier starts left
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program, program, nullptr);
        ::_exit(127);
    }
    double ms = -1;
    const int fd = ConnectionNumber(x);
    while (ms < 0 && Clock::now() - start < std::chrono::seconds(10)) {
        while (XPending(x) > 0) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type == MapNotify && !e.xmap.override_redirect) {
                ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
        }
        if (ms >= 0) break;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
    }
    ::kill(pid, SIGKILL);
    rusage usage{};
    ::wait4(pid, nullptr, 0, &usage);
    cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return ms;
}

struct Result {
    double program = 0, bare = 0;        // exec to map, ms
    double programCpu = 0, bareCpu = 0;  // CPU time by then, ms
};

const char* velotrakProgram = VT_PROGRAM;

Result Measure(Display* x, int starts) {
    std::vector<double> program, bare, programCpu, bareCpu;
    for (int i = 0; i < starts; ++i) {
        // Alternating, each program first every other time.
        for (int k = 0; k < 2; ++k) {
            const bool velotrak = (i + k) % 2 == 0;
            double cpu = 0;
            const double ms = TimeToMap(x, velotrak ? velotrakProgram : VT_BARE_WINDOW, cpu);
            (velotrak ? programCpu : bareCpu).push_back(cpu);
            if (ms < 0) std::fprintf(stderr, "%s mapped no window\n", velotrak ? "velotrak" : "the bare window");
            (velotrak ? program : bare).push_back(ms);
        }
    }
    auto list = [](const char* name, const std::vector<double>& v) {
        std::printf("  %s:", name);
        for (double ms : v) std::printf(" %.0f", ms);
        std::printf(" ms\n");
    };
    list("velotrak   ", program);
    list("bare window", bare);
    list("velotrak CPU   ", programCpu);
    list("bare window CPU", bareCpu);
    return {Median(program), Median(bare), Median(programCpu), Median(bareCpu)};
}

void Show(const char* name, const Result& r) {
    const double ratio = r.program / r.bare;
    std::printf("%s: velotrak %.1f ms, bare Qt window %.1f ms (medians): %.2f times; at most 1.5 times: %s "
                "(CPU time by the map: %.1f ms against %.1f ms, %.2f times)\n",
                name, r.program, r.bare, ratio, ratio <= 1.5 ? "yes" : "NO", r.programCpu, r.bareCpu,
                r.programCpu / r.bareCpu);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int starts = std::max(1, argc > 1 ? std::atoi(argv[1]) : 15);
    if (argc > 2) velotrakProgram = argv[2];
    int display = -1;
    const pid_t xvfb = vt::bench::StartXvfb(display);
    if (xvfb < 0 || display < 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::string name = ":" + std::to_string(display);
    ::setenv("DISPLAY", name.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Velotrak reads no configuration file but its own default.
    char dir[] = "/tmp/vt-bench-startup-XXXXXX";
    if (!::mkdtemp(dir) || ::chdir(dir) != 0) {
        std::perror("temporary directory");
        return 1;
    }
    if (!std::getenv("XDG_RUNTIME_DIR")) ::setenv("XDG_RUNTIME_DIR", dir, 1);
    Display* x = XOpenDisplay(name.c_str());
    if (!x) {
        std::fprintf(stderr, "cannot open display %s\n", name.c_str());
        return 1;
    }
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    std::printf("Xvfb %s, %d starts of each program, alternating; exec to MapNotify\n", name.c_str(), starts);

    ::unsetenv("JACK_DEFAULT_SERVER");
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    const Result noJack = Measure(x, starts);
    Show("no JACK server", noJack);

    Result withJack;
    {
        vt::test::JackServer server;  // the children find it through JACK_DEFAULT_SERVER
        if (!server.running()) {
            std::fprintf(stderr, "JACK server did not start: %s\n", server.failure().c_str());
        } else {
            withJack = Measure(x, starts);
            Show("JACK server (dummy driver)", withJack);
        }
    }
    XCloseDisplay(x);
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    std::printf("\n");
    Show("no JACK server", noJack);
    if (withJack.bare > 0) Show("JACK server (dummy driver)", withJack);
    return 0;
}
