// The automatic punch-in's reaction time inside the program: from the
// quarter frame that reaches the punch-in trigger, handed to the MIDI
// component (the fake system's receive callback), to RECORD STROBE handed
// to the output backend. In between: the component's queue, Qt's posting
// to the window thread, the input handler, the trigger test, the REC
// command and MMC_Out. The window is hidden (no painting).
//
// Each punch: Stop and Play (untimed), the eight pieces of the frame two
// before LOC 2 and pieces 0 to 5 of LOC 2's own frame (untimed), then piece
// 6, on which the punch-in fires with an advance of 0 (timed).
//
// Counters: punches, median_us, p99_us, max_us. The target is p99 <= 50 us.
// The benchmark fails when a punch does not fire exactly once, on piece 6.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/MainFrm.h"
#include "app/ui/Controls.h"
#include "midi/fake/FakeBackend.h"
#include "WindowBench.h"
#include "support/TimeCode.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPunches = 10000;
constexpr int kLoc2 = 60 * 30;  // 00:01:00.00, in frames

// The fake MIDI system, with the moment each message reaches the output
// backend noted.
class TimedBackend : public vt::midi::MidiBackend {
public:
    explicit TimedBackend(std::shared_ptr<vt::midi::FakeBackend> inner) : inner_(std::move(inner)) {}
    std::vector<std::string> inputNames() override { return inner_->inputNames(); }
    std::vector<std::string> outputNames() override { return inner_->outputNames(); }
    std::string defaultOutputName() override { return inner_->defaultOutputName(); }
    std::unique_ptr<vt::midi::BackendInput> openInput(const std::string& name, vt::midi::ReceiveFn onReceive,
                                                      vt::midi::BackendErrorFn onError) override {
        return inner_->openInput(name, std::move(onReceive), std::move(onError));
    }
    std::unique_ptr<vt::midi::BackendOutput> openOutput(const std::string& name,
                                                        vt::midi::BackendErrorFn onError) override {
        return std::make_unique<Out>(*this, inner_->openOutput(name, std::move(onError)));
    }

    std::string watched;            // the message whose arrival is timed
    Clock::time_point arrived;
    int arrivals = 0;

private:
    struct Out : vt::midi::BackendOutput {
        Out(TimedBackend& b, std::unique_ptr<vt::midi::BackendOutput> o) : backend(b), inner(std::move(o)) {}
        void send(const vt::midi::Bytes& message) override {
            if (message == backend.watched) {
                backend.arrived = Clock::now();
                ++backend.arrivals;
            }
            inner->send(message);
        }
        TimedBackend& backend;
        std::unique_ptr<vt::midi::BackendOutput> inner;
    };
    std::shared_ptr<vt::midi::FakeBackend> inner_;
};

// The eight quarter frames that carry one frame.
std::vector<std::string> Group(int frame) {
    std::vector<std::string> out;
    for (const auto& qf : vt::test::Rolling(frame, frame + 1)) out.push_back(qf.message);
    return out;
}

void BM_AutoPunchIn(benchmark::State& state) {
    auto fake = std::make_shared<vt::midi::FakeBackend>(std::vector<std::string>{"In A"},
                                                        std::vector<std::string>{"Out A"});
    auto backend = std::make_shared<TimedBackend>(fake);
    auto boxes = std::make_shared<vt::bench::CountingBoxes>();
    vt::ui::MainFrm frm(backend, boxes);
    if (!frm.Form_Load()) {
        state.SkipWithError("start-up failed");
        return;
    }
    frm.hide();
    frm.w.Timer1->stop();
    auto& w = frm.w;
    w.mins[1]->selectFromCode(1);  // LOC 2 at 00:01:00.00
    w.AutoPunch[0]->setChecked(true);
    backend->watched = frm.mmc.cmds.MMC_RecStrobe;

    const std::vector<std::string> before = Group(kLoc2 - 2);
    const std::vector<std::string> at = Group(kLoc2);
    auto feed = [&](const std::string& qf) {
        fake->inject("In A", qf);
        QCoreApplication::processEvents();
    };

    std::vector<double> micros;
    micros.reserve(kPunches);
    bool wrong = false;
    for (auto _ : state) {
        frm.transport.Command1_Click(1);
        frm.transport.Command1_Click(0);
        for (const auto& qf : before) feed(qf);
        for (int p = 0; p < 6; ++p) feed(at[static_cast<std::size_t>(p)]);
        const int arrivals = backend->arrivals;
        const auto t0 = Clock::now();
        feed(at[6]);
        if (backend->arrivals != arrivals + 1) {
            wrong = true;
            state.SetIterationTime(1e-9);
            continue;
        }
        const double us = std::chrono::duration<double, std::micro>(backend->arrived - t0).count();
        micros.push_back(us);
        state.SetIterationTime(us * 1e-6);
    }
    if (wrong || static_cast<int64_t>(micros.size()) != state.iterations())
        state.SkipWithError("a punch-in did not fire exactly once, on its piece");
    if (boxes->count != 0) state.SkipWithError("an error was reported");

    std::sort(micros.begin(), micros.end());
    auto at_q = [&](double q) {
        return micros.empty() ? 0.0 : micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
    };
    state.counters["punches"] = static_cast<double>(micros.size());
    state.counters["median_us"] = at_q(0.5);
    state.counters["p99_us"] = at_q(0.99);
    state.counters["max_us"] = micros.empty() ? 0.0 : micros.back();
    std::printf("punch-in reaction over %zu punches: median %.1f us, p99 %.1f us, max %.1f us\n", micros.size(),
                at_q(0.5), at_q(0.99), micros.empty() ? 0.0 : micros.back());
    frm.Form_Unload();
}

BENCHMARK(BM_AutoPunchIn)->Iterations(kPunches)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return vt::bench::RunWindowBenchmarks(argc, argv); }
