// The cost of one MTC quarter frame through the whole input handler of the
// real window: injected through the fake MIDI system, each followed by one
// turn of the window's event loop, as a recorder sends them while playing.
// A quarter frame that neither refreshes the time nor tests the automation
// raises no event: it waits and is handled with the next one that does. The
// display refresh (the label's new caption) is included; painting is not
// (the window is hidden).
//
// Counters: fed (messages injected), events (Message events raised),
// handled (taken off the queue by the end), dropped (fed - handled),
// refreshes (captions shown), the median, 99th percentile and maximum time
// per quarter frame in nanoseconds from injection to the end of the loop's
// turn, and the median, mean and 99th percentile of the Message event alone
// (the handler, without Qt's posting and waking of the event loop). The
// benchmark fails when a message is dropped, when every quarter frame raised
// an event of its own, or when the last time shown is not the one the stream
// ended with.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/fake/FakeBackend.h"
#include "WindowBench.h"
#include "support/TimeCode.h"

namespace {

constexpr int kQuarterFrames = 120000;  // 30,000 frames: 16 min 40 s of time code
// Quarter frames as a recorder sends them while playing at 30 fps: the eight
// pieces of one time take two frames, so each group carries every other frame.
std::vector<std::string> QuarterFrames(int count) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (const auto& qf : vt::test::Rolling(0, count / 4 + 2)) {
        if (static_cast<int>(out.size()) == count) break;
        out.push_back(qf.message);
    }
    return out;
}

void BM_InputHandlerQuarterFrames(benchmark::State& state) {
    auto backend = std::make_shared<vt::midi::FakeBackend>(std::vector<std::string>{"In A"},
                                                           std::vector<std::string>{"Out A"});
    auto boxes = std::make_shared<vt::bench::CountingBoxes>();
    vt::ui::MainFrm frm(backend, boxes);
    if (!frm.Form_Load()) {
        state.SkipWithError("start-up failed");
        return;
    }
    frm.hide();            // no painting
    frm.w.Timer1->stop();  // no lamp ticks in between
    frm.st.TransportState = 1;  // playing: the automation phase test runs too
    int refreshes = 0;
    QObject::connect(frm.w.TimeDisplay, &vt::ui::ChangeLabel::Change, &frm, [&] { ++refreshes; });

    // The Message event itself (the held-back check and the handler), timed
    // apart from its delivery through Qt's event queue.
    std::vector<int64_t> eventNanos;
    eventNanos.reserve(kQuarterFrames);
    auto message = frm.MIDIInput1->Message;
    frm.MIDIInput1->Message = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        message();
        const auto t1 = std::chrono::steady_clock::now();
        eventNanos.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    };

    const std::vector<std::string> stream = QuarterFrames(kQuarterFrames);
    std::vector<int64_t> nanos;
    nanos.reserve(stream.size());
    auto& in = *frm.MIDIInput1;
    int64_t fed = 0;
    int64_t handled = 0;

    for (auto _ : state) {
        const std::string& msg = stream[static_cast<std::size_t>(fed % kQuarterFrames)];
        const auto t0 = std::chrono::steady_clock::now();
        backend->inject("In A", msg);
        QCoreApplication::processEvents();
        const auto t1 = std::chrono::steady_clock::now();
        ++fed;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        nanos.push_back(ns);
        state.SetIterationTime(static_cast<double>(ns) * 1e-9);
    }

    // The stream ends with the pieces of frame 29998 (16:39.28), shown one
    // frame later.
    const std::string last = frm.input.mtc.TimeText;
    if (fed == kQuarterFrames && last != "00:16:39.29") {
        state.SkipWithError(("last time shown " + last).c_str());
    }
    handled = fed - in.QueuedMessageCount() - static_cast<int64_t>(in.droppedCount());
    const int64_t dropped = fed - handled;
    if (dropped != 0) state.SkipWithError("messages dropped");
    if (static_cast<int64_t>(eventNanos.size()) >= fed) state.SkipWithError("every quarter frame raised an event");
    if (boxes->count != 0) state.SkipWithError("the handler reported an error");

    std::sort(nanos.begin(), nanos.end());
    std::sort(eventNanos.begin(), eventNanos.end());
    auto quantile = [](const std::vector<int64_t>& v, double q) {
        return v.empty() ? 0.0 : static_cast<double>(v[static_cast<std::size_t>(q * (v.size() - 1))]);
    };
    auto at = [&](double q) { return quantile(nanos, q); };
    state.counters["fed"] = static_cast<double>(fed);
    state.counters["events"] = static_cast<double>(eventNanos.size());
    state.counters["handled"] = static_cast<double>(handled);
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["refreshes"] = refreshes;
    state.counters["median_ns"] = at(0.5);
    state.counters["p99_ns"] = at(0.99);
    state.counters["max_ns"] = nanos.empty() ? 0.0 : static_cast<double>(nanos.back());
    state.counters["event_median_ns"] = quantile(eventNanos, 0.5);
    state.counters["event_p99_ns"] = quantile(eventNanos, 0.99);
    double eventTotal = 0;
    for (int64_t n : eventNanos) eventTotal += static_cast<double>(n);
    state.counters["event_mean_ns"] = eventNanos.empty() ? 0.0 : eventTotal / static_cast<double>(eventNanos.size());
    frm.Form_Unload();
}

BENCHMARK(BM_InputHandlerQuarterFrames)
    ->Iterations(kQuarterFrames)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv) { return vt::bench::RunWindowBenchmarks(argc, argv); }
