// The cost of one MMC message through the ALSA sequencer: the program's
// output procedure MMC_Out (Open, SendText, SendStatus 240, Send, Close on
// the output component) in the real main window over the system backend,
// whose ALSA part hands each message to the send ring of Velotrak's one
// sequencer client and wakes the client's thread, which writes it out.
//
// Side by side, on the same machine and the same receiver: a bare
// sequencer client writing the same message itself
// (snd_seq_event_output_direct, one system call), which is what each
// message would cost the window thread without the ring.
//
// Messages are sent paced (one a millisecond) to a receiving sequencer
// client in this process, which checks that every one arrives byte for
// byte. Targets: median at most 1 us per message, none lost.
//
// Usage: bench_mmc_out_alsa [messages, default 2000]  (needs the sequencer:
// scripts/test-alsa --run 'build/bench/bench_mmc_out_alsa')

#include <QApplication>
#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BackendBench.h"
#include "mmc/MmcMessages.h"
#include "support/AlsaPeer.h"

using vt::bench::Paced;
using vt::bench::Percentile;

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    if (!vt::test::AlsaSequencerWorks()) {
        std::fprintf(stderr, "no ALSA sequencer here (run it with scripts/test-alsa --run)\n");
        return 1;
    }
    vt::test::AlsaPeer recorder("VtBenchRecorder");

    const auto run = vt::bench::MmcOutThroughWindow(recorder, count);
    if (!run) return 1;
    const std::string& message = run->message;

    // The bare client: one write per message, on the calling thread.
    snd_seq_t* seq = nullptr;
    snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    snd_seq_set_client_name(seq, "VtBenchBare");
    const int port = snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_connect_to(seq, port, recorder.clientId(), recorder.in().port);
    std::size_t bareSent = 0;
    const auto bare = Paced(count, [&] {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, port);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_ev_set_sysex(&ev, message.size(), const_cast<char*>(message.data()));
        return snd_seq_event_output_direct(seq, &ev) >= 0;
    }, bareSent);
    recorder.waitForReceived(run->received + bareSent, std::chrono::seconds(5));
    snd_seq_close(seq);

    std::printf("message: %s, one a millisecond, to a sequencer client in this process\n",
                vt::mmc::TraceLine("T>", message).c_str());
    std::printf("MMC_Out in the main window over the system backend (ALSA: one client, send ring, its thread writes):\n");
    std::printf("  per message: median %.3f us, p99 %.3f us, max %.2f us (%zu messages)\n",
                Percentile(run->micros, 0.5), Percentile(run->micros, 0.99), Percentile(run->micros, 1.0),
                run->micros.size());
    std::printf("  sent %zu, received %zu, lost %zu, altered %ld\n", run->sent, run->received, run->lost(), run->altered);
    std::printf("  choosing the output (subscription made): %.1f ms\n", run->connectMs);
    std::printf("beside it, a bare client writing the message itself (snd_seq_event_output_direct):\n");
    std::printf("  per message: median %.3f us, p99 %.3f us, max %.2f us; received %zu of %zu\n",
                Percentile(bare, 0.5), Percentile(bare, 0.99), Percentile(bare, 1.0),
                recorder.received().size() - run->received, bareSent);
    std::printf("  MMC_Out / bare write, medians: %.2f\n", Percentile(run->micros, 0.5) / Percentile(bare, 0.5));
    std::printf("targets (median <= 1 us, nothing lost): %s\n", run->met(count) ? "met" : "NOT met");
    return 0;
}
