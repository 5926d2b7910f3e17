// What handing a received message to the window costs the thread that
// receives it: for JACK, its process thread, which must finish every cycle
// in time. Two ways side by side, over the same input component and the same
// window loop:
//   post     a call posted to the window (Qt's post-event lock, two
//            allocations, a write to wake the loop), as ports off JACK do;
//   wakeup   one write to the window's wakeup, as JACK's ports do.
// A receiving thread hands over one quarter frame a millisecond while the
// window thread takes each in its own Message event, and also has a call
// posted to it every millisecond by a third thread, as a window with timers
// and other inputs has: posting then has to share the lock.
//
// Printed per way: median, 99th percentile and maximum time of one hand-over
// on the receiving thread (the whole receive, queueing included), the
// Message events the window ran, and messages lost.
//
// Usage: bench_input_wakeup [messages per way, default 20000]
#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/fake/FakeBackend.h"
#include "midi/MidiPorts.h"
#include "midi/ui/WindowWakeup.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Figures {
    double median = 0, p99 = 0, max = 0;  // microseconds
    int events = 0;
    long lost = 0;
};

Figures Run(QApplication& app, bool wakeup, int count) {
    auto backend = std::make_shared<vt::midi::FakeBackend>(std::vector<std::string>{"In"}, std::vector<std::string>{});
    backend->setRealtimeInputs({"In"});
    QObject window;
    vt::midi::PostFn post = [&window](std::function<void()> fn) {
        QMetaObject::invokeMethod(&window, std::move(fn), Qt::QueuedConnection);
    };
    vt::midi::MidiInput in(backend, post, nullptr,
                           wakeup ? vt::midi::WakeupFactory(&vt::ui::MakeWindowWakeup) : nullptr);
    long handled = 0;
    Figures f;
    in.Message = [&] {
        ++f.events;
        while (in.QueuedMessageCount() > 0) {
            ++handled;
            in.PortCommand(vt::midi::NextMessage);
        }
    };
    in.DeviceCount();
    in.setDeviceIndex(0);
    in.PortCommand(vt::midi::Open);
    in.PortCommand(vt::midi::Start);

    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) {
            QMetaObject::invokeMethod(&window, [] {}, Qt::QueuedConnection);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<double> took(static_cast<std::size_t>(count));
    std::thread receiver([&] {
        const std::string quarterFrame{'\xF1', '\x23'};
        const auto begin = Clock::now();
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(begin + i * 1ms);
            const auto t0 = Clock::now();
            backend->inject("In", quarterFrame);
            took[static_cast<std::size_t>(i)] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        }
    });
    const auto limit = Clock::now() + std::chrono::milliseconds(count) + 5s;
    while (handled < count && Clock::now() < limit) app.processEvents(QEventLoop::AllEvents, 5);
    receiver.join();
    done = true;
    other.join();
    app.processEvents();
    in.PortCommand(vt::midi::Close);

    std::sort(took.begin(), took.end());
    f.median = took[took.size() / 2];
    f.p99 = took[took.size() * 99 / 100];
    f.max = took.back();
    f.lost = count - handled;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    std::printf("%d quarter frames a way, one a millisecond; times on the receiving thread, in microseconds\n", count);
    for (const bool wakeup : {false, true}) {
        const Figures f = Run(app, wakeup, count);
        std::printf("%-7s median %.2f, p99 %.2f, max %.1f; Message events %d, lost %ld\n", wakeup ? "wakeup" : "post",
                    f.median, f.p99, f.max, f.events, f.lost);
    }
    return 0;
}
