// velotrak-recorder: the simulated recorder on MIDI ports of its own, so that
// Velotrak in another process, or any MMC software, can be tried against it.
// It prints one line per event and stops cleanly on Ctrl+C (SIGINT),
// SIGTERM or SIGHUP, as Velotrak does.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/StopSignals.h"
#include "recorder/RecorderPorts.h"
#include "recorder/RecorderRunner.h"

namespace {

using vt::recorder::Bytes;
using vt::recorder::PortSide;

const char* const kUsage =
    "Usage: velotrak-recorder [--alsa] [--jack] [--name NAME]\n"
    "A simulated 24-track recorder under MIDI Machine Control, on MIDI ports of\n"
    "its own: an input that takes MMC and an output that sends time code and\n"
    "track status. Connect Velotrak's output to the input and the output to\n"
    "Velotrak's input.\n"
    "  --alsa       offer the ports on the ALSA sequencer\n"
    "  --jack       offer the ports on JACK (the server named by JACK_DEFAULT_SERVER)\n"
    "               (with neither, every MIDI system that can be reached)\n"
    "  --name NAME  the client name (default \"Velotrak Recorder\")\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "Stop it with Ctrl+C.\n";

// One line per event, with the seconds since the start.
class Printer {
public:
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::printf("%9.3f  %s\n", seconds, text.c_str());
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace

int main(int argc, char** argv) {
    bool alsa = false, jack = false;
    std::string name = "Velotrak Recorder";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--alsa") {
            alsa = true;
        } else if (arg == "--jack") {
            jack = true;
        } else if (arg == "--name" && i + 1 < argc) {
            name = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::fputs(vt::app::VersionText("velotrak-recorder").c_str(), stdout);
            return 0;
        } else {
            std::fprintf(stderr, "velotrak-recorder: unknown argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    const bool any = !alsa && !jack;

    // From here on a stop signal only wakes the wait below.
    vt::app::StopSignals::Install();

    Printer printer;
    std::vector<std::unique_ptr<PortSide>> sides;
    std::mutex sidesMutex;  // the sides are complete before anything is sent
    vt::recorder::RecorderRunner runner(
        vt::recorder::RecorderRunner::Clock::RealTime,
        [&](const Bytes& message) {
            std::lock_guard lock(sidesMutex);
            for (auto& side : sides) side->Send(message);
        },
        [&](const std::string& line) { printer.line(line); });

    std::vector<std::string> failures;
    auto receive = [&](const Bytes& message) { runner.Receive(message); };
    {
        std::lock_guard lock(sidesMutex);
        if (alsa || any) {
            std::string why;
            if (auto side = vt::recorder::OpenAlsaSide(name, receive, why))
                sides.push_back(std::move(side));
            else
                failures.push_back("ALSA sequencer: " + why);
        }
        if (jack || any) {
            std::string why;
            if (auto side = vt::recorder::OpenJackSide(name, receive, [&](const std::string& line) { printer.line(line); },
                                                       why))
                sides.push_back(std::move(side));
            else
                failures.push_back("JACK: " + why);
        }
    }
    for (const auto& f : failures)
        if (!any || sides.empty()) std::fprintf(stderr, "velotrak-recorder: %s\n", f.c_str());
    if (sides.empty()) {
        std::fprintf(stderr, "velotrak-recorder: no MIDI system to offer the recorder on\n");
        return 1;
    }
    for (const auto& side : sides) printer.line("ports " + side->Describe());
    printer.line("ready");

    const int signal = vt::app::StopSignals::Wait();
    printer.line(std::string("stopping on ") + vt::app::StopSignals::Name(signal));
    // As Velotrak: a MIDI system that does not answer cannot hold the end up.
    vt::app::StopSignals::ExitWithin(std::chrono::seconds(5));
    std::vector<std::unique_ptr<PortSide>> closing;
    {
        std::lock_guard lock(sidesMutex);
        closing.swap(sides);  // nothing more is sent to them
    }
    // Closed outside the lock: a port's thread may be handing a message to
    // the recorder, whose thread may be waiting for the lock.
    closing.clear();
    const auto takes = runner.Inspect([](const vt::recorder::Recorder& r) { return r.takes().size(); });
    printer.line("stopped, " + std::to_string(takes) + (takes == 1 ? " take" : " takes") + " recorded");
    return 0;
}
