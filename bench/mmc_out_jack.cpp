// The cost of one MMC message through JACK: the program's output procedure
// MMC_Out (Open, SendText, SendStatus 240, Send, Close on the output
// component) in the real main window over the system backend, whose JACK
// part hands each message to the send ring of Velotrak's one JACK client.
//
// Messages are sent paced (one a millisecond) to a receiving JACK client in
// this process, which checks that every one arrives byte for byte. The
// program starts its own JACK server. Targets: median at most 1 us per
// message, none lost.
//
// Usage: bench_mmc_out_jack [messages, default 2000]

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "WindowBench.h"
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "mmc/MmcMessages.h"
#include "support/JackServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;

    if (!vt::test::JackdInstalled()) {
        std::fprintf(stderr, "jackd is not installed\n");
        return 1;
    }
    vt::test::JackServer server;
    if (!server.running()) {
        std::fprintf(stderr, "JACK server did not start: %s\n", server.failure().c_str());
        return 1;
    }
    vt::test::JackPeer recorder("VtBenchRecorder");

    auto boxes = std::make_shared<vt::bench::CountingBoxes>();
    vt::ui::MainFrm frm(vt::midi::SystemBackend::platform(), boxes);
    if (!frm.Form_Load() || boxes->count != 0) return 1;
    const int entry = frm.w.OutputDevCombo->findText(QString::fromStdString(recorder.inPort()));
    if (entry < 0) {
        std::fprintf(stderr, "the receiving client is not listed\n");
        return 1;
    }
    // Choosing the entry connects once the choice has been handled.
    auto t0 = Clock::now();
    frm.w.OutputDevCombo->selectFromCode(entry);
    QApplication::processEvents();
    const double connectMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    const std::string message = frm.mmc.cmds.MMC_Play;
    std::vector<double> micros;
    micros.reserve(count);
    std::size_t sent = 0;
    auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + i * 1ms);
        auto a = Clock::now();
        const bool ok = frm.mmc.MMC_Out(message);
        auto b = Clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        sent += ok ? 1 : 0;
    }
    recorder.waitForReceived(sent, 5s);
    std::this_thread::sleep_for(50ms);  // anything late or extra
    auto got = recorder.received();
    const auto altered = std::count_if(got.begin(), got.end(), [&](auto& m) { return m != message; });
    frm.Form_Unload();

    std::printf("JACK server %s (dummy driver, 48 kHz, 256 frames: one cycle = 5.33 ms)\n", server.name().c_str());
    std::printf("message: %s, one a millisecond\n", vt::mmc::TraceLine("T>", message).c_str());
    std::printf("MMC_Out in the main window over the system backend (JACK: one client, send ring):\n");
    std::printf("  per message: median %.3f us, p99 %.3f us, max %.2f us (%zu messages)\n", percentile(micros, 0.5),
                percentile(micros, 0.99), percentile(micros, 1.0), micros.size());
    std::printf("  sent %zu, received %zu, lost %zu, altered %ld, late JACK cycles %zu\n", sent, got.size(),
                sent > got.size() ? sent - got.size() : 0, static_cast<long>(altered), recorder.xrunCount());
    std::printf("  choosing the output (connection made and in effect): %.1f ms\n", connectMs);
    const bool met = percentile(micros, 0.5) <= 1.0 && sent == count && got.size() == sent && altered == 0;
    std::printf("targets (median <= 1 us, nothing lost): %s\n", met ? "met" : "NOT met");
    return 0;
}
