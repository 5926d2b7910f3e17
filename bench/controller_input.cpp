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
// Usage: bench_controller_input [presses, default 5000]. Exits 1 when the
// budget is missed or a press is lost.
#include <QApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/fake/FakeBackend.h"
#include "BackendBench.h"
#include "CpuTime.h"
#include "WindowBench.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kPads[] = "Pads";

// The fake system, with each message an output takes stamped.
class StampingBackend : public vt::midi::FakeBackend {
public:
    StampingBackend() : FakeBackend({"In", kPads}, {"Out"}) {
        stamps.reserve(100000);
        setRealtimeInputs({kPads});
    }
    std::unique_ptr<vt::midi::BackendOutput> openOutput(const std::string&, vt::midi::BackendErrorFn) override {
        struct Out : vt::midi::BackendOutput {
            StampingBackend* b;
            void send(const vt::midi::Bytes&) override {
                std::lock_guard lock(b->mutex);
                b->stamps.push_back(Clock::now());
            }
        };
        auto out = std::make_unique<Out>();
        out->b = this;
        return out;
    }
    std::mutex mutex;
    std::vector<Clock::time_point> stamps;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;

    auto backend = std::make_shared<StampingBackend>();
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
    {
        std::lock_guard lock(backend->mutex);
        backend->stamps.clear();
    }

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

    std::vector<Clock::time_point> handed;
    {
        std::lock_guard lock(backend->mutex);
        handed = backend->stamps;
    }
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
