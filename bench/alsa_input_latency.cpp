// How soon a quarter frame received from the ALSA sequencer reaches the
// window's input handler: from the moment a sequencer client in this
// process sends the piece that completes a time (pieces 3 and 7, on which
// the handler refreshes the display) until the display shows that time.
// In between: the sequencer, Velotrak's client thread, the MIDI component's
// queue, the wakeup of the window thread, and the input handler.
//
// The time code rolls at 30 fps from 01:00:00.00, 120 quarter frames a
// second, paced in real time, into the real main window (offscreen) over
// the system backend, its input chosen in the list.
//
// Target: p99 at most 1 ms. Prints median, p99 and maximum.
//
// Usage: bench_alsa_input_latency [seconds, default 20]  (needs the
// sequencer: scripts/test-alsa --run 'build/bench/bench_alsa_input_latency')

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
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

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The text the display shows after piece 3 or 7 of a group carrying
// `frame` (piece 7 adds the one-frame step).
QString shownAfter(int frame, int piece) {
    if (piece == 7) ++frame;
    return QString::asprintf("%02d:%02d:%02d.%02d", frame / 108000, frame / 1800 % 60, frame / 30 % 60, frame % 30);
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (!vt::test::AlsaSequencerWorks()) {
        std::fprintf(stderr, "no ALSA sequencer here (run it with scripts/test-alsa --run)\n");
        return 1;
    }
    vt::test::AlsaPeer recorder("VtBenchTimeCode");
    auto boxes = std::make_shared<vt::bench::CountingBoxes>();
    vt::ui::MainFrm frm(vt::midi::SystemBackend::platform(), boxes);
    if (!frm.Form_Load() || boxes->count != 0) return 1;
    frm.w.Timer1->stop();
    const int entry = frm.w.InputDevCombo->findText(QString::fromStdString(recorder.outPort()));
    if (entry < 0) {
        std::fprintf(stderr, "the sending client is not listed\n");
        return 1;
    }
    frm.w.InputDevCombo->selectFromCode(entry);

    std::mutex mutex;
    std::map<QString, Clock::time_point> sentAt;  // per refreshed text
    std::vector<double> micros;
    std::size_t unmatched = 0;
    QObject::connect(frm.w.TimeDisplay, &vt::ui::ChangeLabel::Change, &frm, [&] {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        auto it = sentAt.find(frm.w.TimeDisplay->text());
        if (it == sentAt.end()) {
            ++unmatched;
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(now - it->second).count());
        sentAt.erase(it);
    });

    const int from = vt::test::Frame(1, 0, 0, 0);
    const auto pieces = vt::test::Rolling(from, from + 30 * seconds);
    std::atomic<bool> done{false};
    std::size_t notTaken = 0;
    std::thread sender([&] {
        const auto begin = Clock::now();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::this_thread::sleep_until(begin + i * std::chrono::microseconds(8333));
            const auto& qf = pieces[i];
            // The first piece 3 shows nothing: not all pieces have come yet.
            if (qf.piece == 7 || (qf.piece == 3 && i >= 8)) {
                std::lock_guard lock(mutex);
                sentAt[shownAfter(qf.frame, qf.piece)] = Clock::now();
            }
            if (!recorder.send(qf.message)) ++notTaken;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        done = true;
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) app.quit();
    });
    poll.start(50);
    app.exec();
    sender.join();
    frm.Form_Unload();

    const std::size_t refreshes = pieces.size() / 4 - 1;
    std::printf("time code: %zu quarter frames at 120 a second; %zu refreshing pieces, %zu shown, %zu never shown, "
                "%zu shown that were not sent, %zu not taken by the sequencer, %llu dropped by the component\n",
                pieces.size(), refreshes, micros.size(), sentAt.size(), unmatched,
                notTaken, static_cast<unsigned long long>(frm.MIDIInput1->droppedCount()));
    std::printf("send of the piece to the display showing its time: median %.1f us, p99 %.1f us, max %.1f us\n",
                percentile(micros, 0.5), percentile(micros, 0.99), percentile(micros, 1.0));
    const bool met = percentile(micros, 0.99) <= 1000.0 && micros.size() == refreshes && notTaken == 0;
    std::printf("target (p99 <= 1 ms, every time shown): %s\n", met ? "met" : "NOT met");
    return 0;
}
