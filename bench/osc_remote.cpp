// The remote control's two budgets, on the real window with a real UDP
// socket on the loopback interface:
//
//   latency   an OSC command taken off the socket to its MMC handed to the
//             MIDI port, p99 at most 1 ms. A client thread sends
//             /velotrak/play and /velotrak/stop in turn, one every 2 ms;
//             the socket stamps each datagram as the server's thread takes
//             it, the MIDI port each message as it is handed over. Also
//             printed: from the client's send (the loopback included).
//   feedback  a subscriber told the time display at 30 frames a second
//             costs at most 0.5 % of a core more than no subscriber. A
//             feeder thread sends MTC quarter frames in real time (120 a
//             second, the display changing 30 times a second); the CPU time
//             of the window thread, where the feedback is built and sent, is
//             measured in periods without and with a subscriber, taken in
//             turn, and the medians compared (the process's, which includes
//             the subscriber's own receiving, is printed beside it). The
//             subscriber counts what it receives. Before that, the cost of
//             one time feedback is taken alone, many times over.
//
// Usage: bench_osc_remote [commands, default 5000] [seconds per period,
// default 10] [rounds, default 3]. Exits 1 when a budget is missed.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/fake/FakeBackend.h"
#include "osc/OscSocket.h"
#include "support/OscClient.h"
#include "support/TimeCode.h"
#include "CpuTime.h"
#include "StampingBackend.h"
#include "WindowBench.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vt::bench::CallingThreadCpuNanos;
using vt::bench::ProcessCpuNanos;

// Frame n at 30 fps as the display shows it.
std::string FrameText(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", n / 108000 % 24, n / 1800 % 60, n / 30 % 60, n % 30);
    return text;
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// The system's UDP socket, with each datagram stamped as it is taken.
class StampingSocket : public vt::osc::Socket {
public:
    StampingSocket(std::unique_ptr<vt::osc::Socket> s, std::vector<Clock::time_point>& stamps)
        : s_(std::move(s)), stamps_(stamps) {}
    bool receive(uint8_t* buffer, std::size_t capacity, std::size_t& size, vt::osc::Endpoint& from,
                 vt::osc::Family& on) override {
        const bool got = s_->receive(buffer, capacity, size, from, on);
        if (got) stamps_.push_back(Clock::now());
        return got;
    }
    void shutdown() noexcept override { s_->shutdown(); }
    bool send(const vt::osc::Endpoint& to, const uint8_t* data, std::size_t size) noexcept override {
        return s_->send(to, data, size);
    }
    std::string missing() const override { return s_->missing(); }

private:
    std::unique_ptr<vt::osc::Socket> s_;
    std::vector<Clock::time_point>& stamps_;
};

// Runs the window's event loop for a while, waiting for events as the
// program does (no spinning).
void RunFor(std::chrono::milliseconds ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int Socket(uint16_t bindPort, sockaddr_in& server, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(bindPort);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server = a;
    server.sin_port = htons(port);
    timeval tv{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

struct Window {
    explicit Window(std::shared_ptr<vt::midi::FakeBackend> b)
        : backend(std::move(b)), boxes(std::make_shared<vt::bench::CountingBoxes>()), frm(backend, boxes) {
        if (!frm.Form_Load()) std::abort();
        frm.hide();
        frm.w.Timer1->stop();
    }
    std::shared_ptr<vt::midi::FakeBackend> backend;
    std::shared_ptr<vt::bench::CountingBoxes> boxes;
    vt::ui::MainFrm frm;
};

bool Latency(int count) {
    auto backend =
        std::make_shared<vt::bench::StampingBackend>(std::vector<std::string>{"In"}, std::vector<std::string>{"Out"});
    Window win(backend);
    std::vector<Clock::time_point> received;
    received.reserve(static_cast<std::size_t>(count) + 16);
    win.frm.remote.SocketFactory = [&](uint16_t port, bool everywhere, vt::osc::SocketError& error) {
        auto s = vt::osc::OpenUdpSocket(port, everywhere, error);
        return s ? std::make_unique<StampingSocket>(std::move(s), received) : nullptr;
    };
    const uint16_t port = vt::test::FreeUdpPort();
    win.frm.remote.Configure(std::to_string(port), std::nullopt);
    backend->take();

    const std::vector<uint8_t> play = vt::test::OscMessage("/velotrak/play");
    const std::vector<uint8_t> stop = vt::test::OscMessage("/velotrak/stop");
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(count));
    QEventLoop loop;
    std::thread client([&] {
        sockaddr_in to{};
        const int fd = Socket(0, to, port);
        const auto begin = Clock::now();
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(begin + i * 2ms);
            const auto& m = i % 2 ? stop : play;
            sent[static_cast<std::size_t>(i)] = Clock::now();
            ::sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        ::close(fd);
        std::this_thread::sleep_for(200ms);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const int64_t cpu0 = CallingThreadCpuNanos();
    loop.exec();
    const double cpuPerCommand = static_cast<double>(CallingThreadCpuNanos() - cpu0) / count / 1000;
    client.join();

    const auto c = win.frm.remote.counters();
    win.frm.remote.Stop();  // the server's thread is done with `received`
    const std::vector<Clock::time_point> handed = backend->take();
    std::printf("latency: %d commands sent, %zu taken off the socket, %zu MMC handed to the port, %llu dropped\n",
                count, received.size(), handed.size(), static_cast<unsigned long long>(c.dropped));
    if (handed.size() != static_cast<std::size_t>(count) || received.size() != handed.size()) {
        std::printf("latency: FAIL, commands lost (the loopback or the queue)\n");
        return false;
    }
    std::vector<double> fromSocket, fromClient;
    for (std::size_t i = 0; i < handed.size(); ++i) {
        fromSocket.push_back(Micros(handed[i] - received[i]));
        fromClient.push_back(Micros(handed[i] - sent[i]));
    }
    const double p99 = Quantile(fromSocket, 0.99);
    std::printf("  the window thread's CPU time per command (waking included): %.1f us\n", cpuPerCommand);
    std::printf("  taken off the socket -> MMC handed: median %.1f us, p99 %.1f us, max %.1f us\n",
                Quantile(fromSocket, 0.5), p99, Quantile(fromSocket, 1.0));
    std::printf("  client's send        -> MMC handed: median %.1f us, p99 %.1f us, max %.1f us\n",
                Quantile(fromClient, 0.5), Quantile(fromClient, 0.99), Quantile(fromClient, 1.0));
    const bool ok = p99 <= 1000.0;
    std::printf("  budget p99 <= 1000 us: %s\n", ok ? "met" : "MISSED");
    win.frm.Form_Unload();
    return ok;
}

struct Period {
    double windowPercent = 0, processPercent = 0;
    long feedback = 0;  // datagrams the subscriber received
};

bool Feedback(int seconds, int rounds) {
    auto backend = std::make_shared<vt::midi::FakeBackend>(std::vector<std::string>{"In"},
                                                           std::vector<std::string>{"Out"});
    Window win(backend);
    const uint16_t port = vt::test::FreeUdpPort();
    win.frm.remote.Configure(std::to_string(port), std::nullopt);
    if (!win.frm.remote.running()) {
        std::printf("feedback: the server did not start\n");
        return false;
    }

    // The recorder: quarter frames in real time, on a thread of its own.
    const auto stream = vt::test::Rolling(0, 30 * 60 * 60);
    std::atomic<bool> stopFeed{false};
    std::thread feeder([&] {
        const auto begin = Clock::now();
        for (std::size_t i = 0; i < stream.size() && !stopFeed; ++i) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds(i * 1000000 / 120));
            backend->inject("In", stream[i].message);
        }
    });
    win.frm.st.TransportState = 1;

    auto measure = [&](bool subscribed) {
        Period p;
        std::atomic<bool> stop{false};
        std::atomic<long> got{0};
        std::thread subscriber;
        if (subscribed) {
            subscriber = std::thread([&] {
                sockaddr_in to{};
                const int fd = Socket(0, to, port);
                const auto subscribe = vt::test::OscMessage("/velotrak/subscribe");
        const auto unsubscribe = vt::test::OscMessage("/velotrak/unsubscribe");
                auto renewed = Clock::now() - 1h;
                char buffer[512];
                while (!stop) {
                    if (Clock::now() - renewed > 5s) {
                        ::sendto(fd, subscribe.data(), subscribe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                        renewed = Clock::now();
                    }
                    if (::recv(fd, buffer, sizeof buffer, 0) > 0) ++got;
                }
                ::sendto(fd, unsubscribe.data(), unsubscribe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                ::close(fd);
            });
            RunFor(500ms);  // settle in: the whole state comes first
        }
        const long before = got;
        const int64_t window0 = CallingThreadCpuNanos(), process0 = ProcessCpuNanos();
        const auto wall0 = Clock::now();
        RunFor(std::chrono::seconds(seconds));
        const double wall = std::chrono::duration<double, std::nano>(Clock::now() - wall0).count();
        p.windowPercent = 100.0 * static_cast<double>(CallingThreadCpuNanos() - window0) / wall;
        p.processPercent = 100.0 * static_cast<double>(ProcessCpuNanos() - process0) / wall;
        p.feedback = got - before;
        stop = true;
        if (subscriber.joinable()) subscriber.join();
        RunFor(300ms);
        return p;
    };

    // The cost of one time feedback on the window thread, apart from the
    // noise of a loaded machine: the display changes and the subscriber is
    // told, many times over.
    {
        sockaddr_in to{};
        const int fd = Socket(0, to, port);
        const auto subscribe = vt::test::OscMessage("/velotrak/subscribe");
        ::sendto(fd, subscribe.data(), subscribe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::atomic<bool> stop{false};
        std::thread reader([&] {  // a subscriber that reads, as a real one does
            char buffer[512];
            while (!stop) ::recv(fd, buffer, sizeof buffer, 0);
        });
        RunFor(300ms);
        constexpr int kTimes = 20000;
        const int64_t cpu0 = CallingThreadCpuNanos();
        for (int i = 0; i < kTimes; ++i) {
            win.frm.w.TimeDisplay->setText(QString::fromStdString(FrameText(i)));
            win.frm.remote.Publish();
        }
        const double perChange = static_cast<double>(CallingThreadCpuNanos() - cpu0) / kTimes;
        int64_t cpu1 = CallingThreadCpuNanos();
        for (int i = 0; i < kTimes; ++i) win.frm.w.TimeDisplay->setText(QString::fromStdString(FrameText(i + 7)));
        const double labelOnly = static_cast<double>(CallingThreadCpuNanos() - cpu1) / kTimes;
        cpu1 = CallingThreadCpuNanos();
        for (int i = 0; i < kTimes; ++i) win.frm.remote.Publish();  // nothing changed
        const double unchanged = static_cast<double>(CallingThreadCpuNanos() - cpu1) / kTimes;
        stop = true;
        reader.join();
        const auto unsubscribe = vt::test::OscMessage("/velotrak/unsubscribe");
        ::sendto(fd, unsubscribe.data(), unsubscribe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(fd);
        RunFor(300ms);
        std::printf("feedback: one time change told to a subscriber %.2f us on the window thread (%.2f us of it the "
                    "label), a handler that changed nothing %.2f us; at 30 a second %.4f %% of a core\n",
                    perChange / 1000, labelOnly / 1000, unchanged / 1000, (perChange - labelOnly) * 30 / 1e7);
    }

    std::vector<double> without, with, withoutProcess, withProcess;
    for (int r = 0; r < rounds; ++r) {
        const Period a = measure(false);
        const Period b = measure(true);
        std::printf("feedback round %d: window thread %.3f %% -> %.3f %% of a core, process %.3f %% -> %.3f %%, "
                    "%ld feedback messages (%.1f a second)\n",
                    r + 1, a.windowPercent, b.windowPercent, a.processPercent, b.processPercent, b.feedback,
                    static_cast<double>(b.feedback) / seconds);
        without.push_back(a.windowPercent);
        with.push_back(b.windowPercent);
        withoutProcess.push_back(a.processPercent);
        withProcess.push_back(b.processPercent);
    }
    stopFeed = true;
    feeder.join();
    const double extra = Quantile(with, 0.5) - Quantile(without, 0.5);
    const double extraProcess = Quantile(withProcess, 0.5) - Quantile(withoutProcess, 0.5);
    std::printf("feedback: medians, window thread %.3f %% -> %.3f %% (%+.3f %% of a core), process %.3f %% -> %.3f %% "
                "(%+.3f %%)\n",
                Quantile(without, 0.5), Quantile(with, 0.5), extra, Quantile(withoutProcess, 0.5),
                Quantile(withProcess, 0.5), extraProcess);
    const bool ok = extra <= 0.5;
    std::printf("  budget: at most 0.5 %% of a core more (window thread): %s\n", ok ? "met" : "MISSED");
    win.frm.Form_Unload();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const bool latency = Latency(count);
    const bool feedback = Feedback(seconds, rounds);
    return latency && feedback ? 0 : 1;
}
