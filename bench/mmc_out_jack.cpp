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

#include <cstdio>
#include <cstdlib>

#include "BackendBench.h"
#include "mmc/MmcMessages.h"
#include "support/JackServer.h"

using vt::bench::Percentile;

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

    const auto run = vt::bench::MmcOutThroughWindow(recorder, count);
    if (!run) return 1;

    std::printf("JACK server %s (dummy driver, 48 kHz, 256 frames: one cycle = 5.33 ms)\n", server.name().c_str());
    std::printf("message: %s, one a millisecond\n", vt::mmc::TraceLine("T>", run->message).c_str());
    std::printf("MMC_Out in the main window over the system backend (JACK: one client, send ring):\n");
    std::printf("  per message: median %.3f us, p99 %.3f us, max %.2f us (%zu messages)\n",
                Percentile(run->micros, 0.5), Percentile(run->micros, 0.99), Percentile(run->micros, 1.0),
                run->micros.size());
    std::printf("  sent %zu, received %zu, lost %zu, altered %ld, late JACK cycles %zu\n", run->sent, run->received,
                run->lost(), run->altered, recorder.xrunCount());
    std::printf("  choosing the output (connection made and in effect): %.1f ms\n", run->connectMs);
    std::printf("targets (median <= 1 us, nothing lost): %s\n", run->met(count) ? "met" : "NOT met");
    return 0;
}
