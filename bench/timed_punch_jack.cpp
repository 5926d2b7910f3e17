// How far each automatic punch reaches the recorder from the quarter frame
// that triggered it, over JACK.
//
// A private JACK server (dummy driver, 48 kHz, 256 frames a cycle); a JACK
// client plays the recorder: it sends the time code to the window's "MIDI
// in", one quarter frame at a time at 30 fps (each alone in its cycle, at an
// offset that changes from pass to pass), and notes the cycle and offset at
// which each RECORD STROBE and RECORD EXIT reaches it. The window, with the
// automatic punch in and out armed, punches in and out once per pass; the
// user's Stop and Play start the next pass.
//
// For every punch: the distance, in frames, from the frame at which the
// triggering quarter frame reached our input to the frame the command was
// written at (ours) and to the frame it reached the recorder at. Timed
// (today's way), each not counted late is written two periods after its
// trigger, to the sample, and reaches the recorder a fixed distance after
// it (one more period when the recorder runs first in JACK's cycle, as it
// feeds our input). For comparison, the same passes once more with the
// commands sent at once, as the user's are.
//
// Usage: bench_timed_punch_jack [passes, default 500 (two punches each)]
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WindowBench.h"
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "midi/jack/JackBackend.h"
#include "midi/jack/JackMidiClient.h"
#include "support/JackServer.h"
#include "support/LocatePoint.h"
#include "support/TimeCode.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPunchIn = vt::test::Frame(0, 0, 4, 0);
constexpr int kPunchOut = kPunchIn + 4;

void RunFor(std::chrono::microseconds time) {
    const auto end = Clock::now() + time;
    while (Clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void Choose(vt::ui::ComboBox* list, const std::string& port) {
    const int entry = list->findText(QString::fromStdString(port));
    list->setCurrentIndex(entry);
    emit list->activated(entry);
}

struct Figures {
    int punches = 0;
    int missing = 0;  // no trigger seen, or the recorder heard nothing
    uint64_t late = 0;
    int notBinned = 0;  // punches of passes with a late command: not in the figures
    std::map<long, int> ours;      // frames from trigger to written
    std::map<long, int> recorder;  // frames from trigger to the recorder's arrival
};

void Print(const char* how, const Figures& fig, uint32_t period) {
    std::printf("%s: %d punches, %llu counted late (%d punches of their passes left out), %d missing\n", how,
                fig.punches, static_cast<unsigned long long>(fig.late), fig.notBinned, fig.missing);
    auto show = [&](const char* where, const std::map<long, int>& distances) {
        if (distances.empty()) return;
        if (distances.size() <= 8) {
            for (const auto& [frames, n] : distances)
                std::printf("  %s %ld frames (%.2f periods) after the trigger: %d\n", where, frames,
                            static_cast<double>(frames) / period, n);
            return;
        }
        const long low = distances.begin()->first, high = distances.rbegin()->first;
        std::printf("  %s %ld to %ld frames (%.2f to %.2f periods) after the trigger, %zu distances\n", where, low,
                    high, static_cast<double>(low) / period, static_cast<double>(high) / period, distances.size());
    };
    show("written", fig.ours);
    show("at the recorder", fig.recorder);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int passes = argc > 1 ? std::atoi(argv[1]) : 500;

    vt::test::JackServer server;
    if (!server.running()) {
        std::printf("timed punches over JACK: no server: %s\n", server.failure().c_str());
        return 1;
    }
    vt::test::JackPeer recorder("VtRecorder");
    auto boxes = std::make_shared<vt::bench::CountingBoxes>();
    std::shared_ptr<vt::midi::MidiBackend> backend = vt::midi::SystemBackend::platform();
    vt::ui::MainFrm f(backend, boxes);
    if (!f.Form_Load()) return 1;
    f.hide();
    f.w.Timer1->stop();
    Choose(f.w.InputDevCombo, recorder.outPort());
    Choose(f.w.OutputDevCombo, recorder.inPort());
    std::shared_ptr<const vt::midi::JackMidiClient> client;
    for (const auto& system : static_cast<vt::midi::SystemBackend&>(*backend).systems())
        if (auto jack = std::dynamic_pointer_cast<vt::midi::JackBackend>(system)) client = jack->client();
    if (!client) {
        std::printf("timed punches over JACK: the window has no JACK client\n");
        return 1;
    }
    vt::test::SetLocatePoint(f, 1, kPunchIn);
    vt::test::SetLocatePoint(f, 2, kPunchOut);
    f.w.AutoPunch[1]->setChecked(true);
    f.w.AutoPunch[0]->setChecked(true);

    bool timed = true;
    struct Trigger {
        int64_t frame;
        uint64_t number;
    };
    std::vector<Trigger> triggers;
    auto check = f.input.automationCheck;
    f.input.automationCheck = [&](int16_t piece) {
        const int64_t frame = f.st.TimedTriggerFrame;
        if (!timed) f.st.TimedTriggerFrame = -1;  // sent at once, as before
        const uint64_t before = client->sendCounts().queued;
        check(piece);
        if (client->sendCounts().queued > before) triggers.push_back({frame, before});
    };
    const auto& c = f.mmc.cmds;
    const auto rolling = vt::test::Rolling(kPunchIn - 8, kPunchOut + 4);

    auto run = [&](bool withTiming) {
        timed = withTiming;
        Figures fig;
        const uint64_t late0 = client->lateCount();
        const uint32_t period = client->cycleFrames();
        std::size_t heard = 0;  // punches the recorder had heard before the pass
        for (const auto& a : recorder.arrivals())
            if (a.message == c.MMC_RecStrobe || a.message == c.MMC_RecExit) ++heard;
        for (int pass = 0; pass < passes; ++pass) {
            recorder.setSendOffset(static_cast<uint32_t>(pass * 37) % period);
            f.w.Command1[1]->click();  // Stop
            f.w.Command1[0]->click();  // Play
            triggers.clear();
            const uint64_t passLate = client->lateCount();
            auto next = Clock::now();
            for (const auto& qf : rolling) {
                recorder.send(qf.message);
                next += 8333us;  // 120 quarter frames a second
                RunFor(std::chrono::duration_cast<std::chrono::microseconds>(next - Clock::now()));
            }
            auto punches = [&] {
                std::vector<vt::test::JackPeer::Arrival> found;
                for (const auto& a : recorder.arrivals())
                    if (a.message == c.MMC_RecStrobe || a.message == c.MMC_RecExit) found.push_back(a);
                return found;
            };
            RunUntil([&] { return punches().size() >= heard + 2; }, 500ms);
            const auto got = punches();
            fig.punches += 2;
            const bool lateInPass = client->lateCount() != passLate;
            for (std::size_t i = 0; i < 2; ++i) {
                const auto wrote = i < triggers.size() ? client->written(triggers[i].number) : std::nullopt;
                if (!wrote || heard + i >= got.size()) {
                    ++fig.missing;
                    continue;
                }
                const auto trigger = static_cast<uint32_t>(triggers[i].frame);
                const auto& at = got[heard + i];
                if (lateInPass) {
                    ++fig.notBinned;
                    continue;
                }
                ++fig.ours[static_cast<int32_t>(wrote->cycleStart + wrote->offset - trigger)];
                ++fig.recorder[static_cast<int32_t>(at.cycleStart + at.offset - trigger)];
            }
            heard = got.size();
        }
        fig.late = client->lateCount() - late0;
        return fig;
    };
    // The trigger's frame is noted in both runs: the window keeps it while
    // the check runs, and the comparison only stops it reaching the output.
    const Figures withTiming = run(true);
    const Figures atOnce = run(false);
    const uint32_t period = client->cycleFrames();
    std::printf("timed punches over JACK: %d passes, period %u frames, %zu late cycles reported by JACK, %s\n",
                passes, period, recorder.xrunCount(), recorder.cycleReport().c_str());
    Print("timed (written for the trigger's frame + 2 periods)", withTiming, period);
    Print("at once (as before)", atOnce, period);
    f.Form_Unload();
    const bool same = withTiming.ours.size() == 1 && withTiming.recorder.size() == 1 && withTiming.late == 0;
    std::printf("timed punches over JACK: %s\n", same ? "PASS, the same distance in every punch"
                                                     : "the distance varies (see the late count)");
    return same ? 0 : 1;
}
