// The cost of one MMC message through a JACK port.
//
// (a) Velotrak: the output component over the RtMidi backend, doing per
//     message what the output procedure does (Open, SendText, SendStatus
//     240, Send, Close), with the connection to the device kept open.
// (b) A plain RtMidi loop that opens the port, sends and closes it per
//     message. Closing JACK ports under traffic has crashed processes, so it
//     runs in child processes (a fresh copy of this program); a child that
//     dies is counted as a crash and the rest of the messages go on in a new
//     child.
//
// Both send paced (one message per millisecond) to a receiving JACK client
// in this process, which counts what arrives. The program starts its own
// JACK server. Targets: (a) at most 20 us median, at least 250 times faster
// than (b), nothing lost.
//
// Usage: bench_mmc_out_jack [messages for (a), default 2000] [messages for (b), default 200]

#include <rtmidi/RtMidi.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/RunTimeError.h"
#include "midi/MidiPorts.h"
#include "midi/RtMidiBackend.h"
#include "mmc/MmcMessages.h"
#include "support/JackServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Figures {
    std::vector<double> callMicros;
    std::size_t sent = 0;
    std::size_t received = 0;
    std::size_t wrong = 0;   // arrived but not byte for byte what was sent
    int crashes = 0;
    std::string note;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

std::size_t countArrived(vt::test::JackPeer& receiver, std::size_t expected, const std::string& message,
                         std::size_t& wrong) {
    receiver.waitForReceived(expected, 3s);
    std::this_thread::sleep_for(50ms);  // anything late or extra
    auto got = receiver.received();
    wrong = static_cast<std::size_t>(std::count_if(got.begin(), got.end(), [&](auto& m) { return m != message; }));
    return got.size();
}

// (a) -------------------------------------------------------------------

Figures runOurs(std::size_t count, const std::string& message) {
    Figures f;
    vt::test::JackPeer receiver("VtBenchOurs");
    auto backend = std::make_shared<vt::midi::RtMidiBackend>();
    std::atomic<int> errors{0};
    vt::midi::MidiOutput out(backend, [](std::function<void()> fn) { fn(); });
    out.Error = [&](int, const std::string&) { ++errors; };

    int16_t devices = out.DeviceCount();
    int16_t index = -2;
    for (int16_t i = 0; i < devices; ++i) {
        out.setDeviceIndex(i);
        if (out.DeviceName() == receiver.inPort()) index = i;
    }
    if (index < 0) {
        f.note = "receiver not listed";
        return f;
    }
    out.setDeviceIndex(index);

    // The first Open after choosing the device makes the connection; that
    // one is not a per-message cost and is shown apart.
    auto t0 = Clock::now();
    out.PortCommand(vt::midi::Open);
    out.PortCommand(vt::midi::Close);
    double connectMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    f.callMicros.reserve(count);
    auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + i * 1ms);
        auto a = Clock::now();
        try {
            out.PortCommand(vt::midi::Open);
            out.SendText(message);
            out.SendStatus(240);
            out.PortCommand(vt::midi::Send);
            out.PortCommand(vt::midi::Close);
            ++f.sent;
        } catch (const vt::RunTimeError&) {
            ++errors;
        }
        auto b = Clock::now();
        f.callMicros.push_back(std::chrono::duration<double, std::micro>(b - a).count());
    }
    f.received = countArrived(receiver, f.sent, message, f.wrong);
    char note[128];
    std::snprintf(note, sizeof note, "connection made once at the first Open: %.1f ms; errors: %d", connectMs,
                  errors.load());
    f.note = note;
    return f;
}

// (b) -------------------------------------------------------------------

void silentRtMidi(RtMidiError::Type, const std::string&, void*) {}

// Child process: open, send, close per message; prints one line per message
// ("<microseconds>") as soon as it is sent, so the parent keeps the figures
// of a child that crashes.
int reopenChild(std::size_t count, const std::string& port, const std::string& message) {
    RtMidiOut out(RtMidi::UNIX_JACK, "VtReopen");
    out.setErrorCallback(&silentRtMidi, nullptr);
    int index = -1;
    for (unsigned i = 0; i < out.getPortCount(); ++i)
        if (out.getPortName(i) == port) index = static_cast<int>(i);
    if (index < 0) return 2;
    auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + i * 1ms);
        auto a = Clock::now();
        out.openPort(static_cast<unsigned>(index), "VtReopen Out");
        out.sendMessage(reinterpret_cast<const unsigned char*>(message.data()), message.size());
        out.closePort();
        auto b = Clock::now();
        std::printf("%.3f\n", std::chrono::duration<double, std::micro>(b - a).count());
        std::fflush(stdout);
    }
    return 0;
}

Figures runReopening(std::size_t count, const std::string& message) {
    Figures f;
    vt::test::JackPeer receiver("VtBenchReopen");
    while (f.sent < count) {
        int out[2];
        if (::pipe(out) != 0) break;
        std::string n = std::to_string(count - f.sent);
        std::string port = receiver.inPort();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            // A fresh program: a forked copy of a process with JACK clients
            // cannot open JACK clients of its own.
            ::execl("/proc/self/exe", "bench_mmc_out_jack", "--reopen-child", n.c_str(), port.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* lines = ::fdopen(out[0], "r");
        std::size_t before = f.sent;
        double micros;
        while (std::fscanf(lines, "%lf", &micros) == 1) {
            f.callMicros.push_back(micros);
            ++f.sent;
        }
        std::fclose(lines);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) {
            ++f.crashes;
            f.note += "child killed by signal " + std::to_string(WTERMSIG(status)) + " after " +
                      std::to_string(f.sent - before) + " messages; ";
            ++f.sent;  // the message being sent when it died
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            f.note += "child failed with status " + std::to_string(WEXITSTATUS(status)) + "; ";
            break;
        }
    }
    f.received = countArrived(receiver, f.sent, message, f.wrong);
    return f;
}

void print(const char* title, const Figures& f) {
    std::printf("%s\n", title);
    std::printf("  per call: median %.2f us, p99 %.2f us, max %.2f us (%zu calls)\n", percentile(f.callMicros, 0.5),
                percentile(f.callMicros, 0.99), percentile(f.callMicros, 1.0), f.callMicros.size());
    std::printf("  sent %zu, received %zu, lost %zu, altered %zu, crashes %d\n", f.sent, f.received,
                f.sent > f.received ? f.sent - f.received : 0, f.wrong, f.crashes);
    if (!f.note.empty()) std::printf("  %s\n", f.note.c_str());
}

} // namespace

int main(int argc, char** argv) {
    // The MMC PLAY message as the program prebuilds it, device 0.
    const std::string message = vt::mmc::BuildCommandSet(0).MMC_Play;

    if (argc >= 4 && std::strcmp(argv[1], "--reopen-child") == 0)
        return reopenChild(std::strtoul(argv[2], nullptr, 10), argv[3], message);

    std::size_t oursCount = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    std::size_t reopenCount = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;

    if (!vt::test::JackdInstalled()) {
        std::fprintf(stderr, "jackd is not installed\n");
        return 1;
    }
    vt::test::JackServer server;
    if (!server.running()) {
        std::fprintf(stderr, "JACK server did not start: %s\n", server.failure().c_str());
        return 1;
    }
    std::printf("JACK server %s (dummy driver, 48 kHz, 256 frames: one cycle = 5.33 ms)\n", server.name().c_str());
    std::printf("message: %s\n\n", vt::mmc::TraceLine("T>", message).c_str());

    Figures ours = runOurs(oursCount, message);
    print("(a) Velotrak output component over RtMidiBackend (Open, SendText, SendStatus 240, Send, Close):", ours);
    Figures reopen = runReopening(reopenCount, message);
    print("(b) plain RtMidi, openPort + sendMessage + closePort per message (child processes):", reopen);

    double a = percentile(ours.callMicros, 0.5), b = percentile(reopen.callMicros, 0.5);
    std::printf("\nratio of medians (b)/(a): %.0fx\n", a > 0 ? b / a : 0.0);
    bool met = a <= 20.0 && a > 0 && b / a >= 250.0 && ours.received == ours.sent && ours.wrong == 0;
    std::printf("targets (a) median <= 20 us, >= 250x faster, nothing lost: %s\n", met ? "met" : "NOT met");
    return 0;
}
