// A controller's press on "Control in" to its MMC command handed to the MIDI
// output port, in the real window over a fake MIDI system whose controller
// input receives on a thread of its own and wakes the window as JACK's
// process thread does. Budget: p99 at most 50 µs.
//
// A feeder thread plays a pad, Note On 60 (bound to Play) and Note On 61
// (bound to Stop) in turn, each followed by its Note Off, one press every
// 2 ms; each press is stamped as it is handed to the input, each MMC message
// as the output takes it. Also printed: the window thread's CPU time per
// press.
//
// With --jack, over a private JACK server (dummy driver) instead: a client
// of the benchmark plays the pad into "Control in", another stands for the
// recorder, and each press's MMC is placed by cycles: from the cycle the
// press left the pad's client to the cycle the command reached the
// recorder's. Budget: the command leaves in the cycle after the press
// arrived, which the recorder reads in that cycle or the next (graph order):
// at most 2 cycles for every press.
//
// Usage: bench_controller_input [--jack] [presses, default 5000 (1000 with
// --jack)]. Exits 1 when the budget is missed or a press is lost.
#include <QApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "midi/fake/FakeBackend.h"
#include "support/JackServer.h"
#include "BackendBench.h"
#include "CpuTime.h"
#include "StampingBackend.h"
#include "WindowBench.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kPads[] = "Pads";

// Runs the window's event loop until `done` or the time is up.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int OverJack(int count) {
    vt::test::JackServer server;
    if (!server.running()) {
        std::printf("controller over JACK: no server: %s\n", server.failure().c_str());
        return 1;
    }
    vt::test::JackPeer pad("VtPad");
    vt::test::JackPeer recorder("VtRecorder");
    auto boxes = std::make_shared<vt::bench::CountingBoxes>();
    vt::ui::MainFrm frm(vt::midi::SystemBackend::platform(), boxes);
    if (!frm.Form_Load()) return 1;
    frm.hide();
    frm.w.Timer1->stop();
    auto& out = *frm.w.OutputDevCombo;
    out.setCurrentIndex(out.findText(QString::fromStdString(recorder.inPort())));
    emit out.activated(out.currentIndex());
    using vt::control::Action;
    using vt::control::EventKind;
    frm.controller.ChoosePort(pad.outPort());
    frm.controller.Bind({Action::Play}, {EventKind::Note, 60, 1});
    frm.controller.Bind({Action::Stop}, {EventKind::Note, 61, 1});
    const uint32_t period = std::max<uint32_t>(recorder.cycleFrames(), 1);

    std::map<long, int> histogram;  // cycles -> presses
    int lost = 0;
    std::size_t padSent = 0;
    for (int i = 0; i < count; ++i) {
        const char note = i % 2 ? 61 : 60;
        const std::size_t before = recorder.received().size();
        pad.send(std::string{'\x90', note, '\x64'});
        const std::size_t pressIndex = padSent++;
        pad.send(std::string{'\x80', note, '\x00'});
        padSent++;
        if (!RunUntil([&] { return recorder.received().size() > before; }, 500ms)) {
            ++lost;
            continue;
        }
        const auto arrivals = recorder.arrivals();
        const auto left = pad.sentCycle(pressIndex);
        if (!left) continue;
        const uint32_t frames = arrivals[before].cycleStart - *left;
        ++histogram[static_cast<long>(frames / period)];
        RunUntil([] { return false; }, 2ms);  // the next press a little later
    }
    std::printf("controller over JACK: %d presses, period %u frames, %d without a command (JACK's losses "
                "included), %zu late cycles\n",
                count, period, lost, recorder.xrunCount());
    long worst = 0;
    for (const auto& [cycles, presses] : histogram) {
        std::printf("  %ld cycle%s from the pad's cycle to the recorder's: %d presses\n", cycles,
                    cycles == 1 ? "" : "s", presses);
        worst = std::max(worst, cycles);
    }
    frm.Form_Unload();
    if (worst > 2 || lost > 0) {
        std::printf("controller over JACK: FAIL\n");
        return 1;
    }
    std::printf("controller over JACK: PASS\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool jack = argc > 1 && std::strcmp(argv[1], "--jack") == 0;
    const int countArg = jack ? 2 : 1;
    const int count = argc > countArg ? std::atoi(argv[countArg]) : jack ? 1000 : 5000;
    if (jack) return OverJack(count);

    auto backend = std::make_shared<vt::bench::StampingBackend>(std::vector<std::string>{"In", kPads},
                                                                std::vector<std::string>{"Out"});
    backend->setRealtimeInputs({kPads});
    auto boxes = std::make_shared<vt::bench::CountingBoxes>();
    vt::ui::MainFrm frm(backend, boxes);
    if (!frm.Form_Load()) return 1;
    frm.hide();
    frm.w.Timer1->stop();
    using vt::control::Action;
    using vt::control::EventKind;
    frm.controller.ChoosePort(kPads);
    frm.controller.Bind({Action::Play}, {EventKind::Note, 60, 1});
    frm.controller.Bind({Action::Stop}, {EventKind::Note, 61, 1});
    backend->take();

    std::vector<Clock::time_point> pressed(static_cast<std::size_t>(count));
    QEventLoop loop;
    std::thread feeder([&] {
        const auto begin = Clock::now();
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(begin + i * 2ms);
            const char note = i % 2 ? 61 : 60;
            pressed[static_cast<std::size_t>(i)] = Clock::now();
            backend->inject(kPads, std::string{'\x90', note, '\x64'});
            std::this_thread::sleep_until(begin + i * 2ms + 1ms);
            backend->inject(kPads, std::string{'\x80', note, '\x00'});
        }
        std::this_thread::sleep_for(200ms);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const int64_t cpu0 = vt::bench::CallingThreadCpuNanos();
    loop.exec();
    const double cpuPerPress = static_cast<double>(vt::bench::CallingThreadCpuNanos() - cpu0) / count / 1000;
    feeder.join();

    const std::vector<Clock::time_point> handed = backend->take();
    std::printf("controller: %d presses, %zu MMC handed to the port, %llu dropped as late\n", count, handed.size(),
                static_cast<unsigned long long>(frm.controller.lateCommands()));
    if (handed.size() != static_cast<std::size_t>(count)) {
        std::printf("controller: FAIL, presses lost\n");
        return 1;
    }
    std::vector<double> micros;
    for (std::size_t i = 0; i < handed.size(); ++i)
        micros.push_back(std::chrono::duration<double, std::micro>(handed[i] - pressed[i]).count());
    const double p99 = vt::bench::Percentile(micros, 0.99);
    std::printf("controller: press to MMC handed over, µs: median %.1f, p99 %.1f, max %.1f (budget p99 50)\n",
                vt::bench::Percentile(micros, 0.5), p99, vt::bench::Percentile(micros, 1.0));
    std::printf("controller: window thread CPU per press %.1f µs\n", cpuPerPress);
    frm.Form_Unload();
    if (p99 > 50) {
        std::printf("controller: FAIL, p99 over budget\n");
        return 1;
    }
    std::printf("controller: PASS\n");
    return 0;
}
