// The cost of a configuration file: reading a full one into the real window
// (what start-up and File > Open pay: every setting applied through its
// list's or menu's handling, the input port restarted), saving one (the
// snapshot, the text, and the safe replacement with its flush to disk), and
// the plain text work alone.
//
// The full file: every setting away from its default, 24 track labels and
// 200 LOC 5 events. Saving over the file answers its question with OK.
#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/MainFrm.h"
#include "config/ConfigFiles.h"
#include "config/ConfigFormat.h"
#include "config/ConfigText.h"
#include "config/ConfigValues.h"
#include "midi/fake/FakeBackend.h"
#include "WindowBench.h"

namespace {

vt::config::Snapshot FullSnapshot() {
    vt::config::Snapshot s;
    s.version = "0.69b";
    s.helpFile = "velotrak.hlp";
    s.progDisplayMode = 1;
    s.midiInDev = 1;
    s.midiInPort = "In B";
    s.midiOutDev = 2;
    s.midiOutPort = "Out B";
    s.midiDevID = {3, 4, 5};
    s.midiDevIDLock = true;
    s.mdmTrkMode = 3;
    s.mdmDevType = 1;
    s.locate = {{{0, 1, 30, 0}, {0, 2, 0, 15}, {0, 2, 30, 0}, {0, 3, 0, 0}}};
    s.autoPunchLeadTime = 7;
    for (int i = 0; i < 24; ++i) s.trackLabels[i] = "Track label " + std::to_string(i + 1) + " \xC3\xA9=x";
    s.scrubSensitivityNdx = 3;
    s.oneTouchRecord = true;
    s.programDebugMode = true;
    for (int i = 0; i < 200; ++i)
        s.locateEvents.push_back("00:" + vt::config::TwoDigits(i / 60) + ":" + vt::config::TwoDigits(i % 60) +
                                 ".00 take " + std::to_string(i));
    return s;
}

// A loaded window over a fake MIDI system in a temporary working directory.
struct Window {
    Window() {
        QDir::setCurrent(dir.path());
        frm = std::make_unique<vt::ui::MainFrm>(
            std::make_shared<vt::midi::FakeBackend>(std::vector<std::string>{"In A", "In B"},
                                                    std::vector<std::string>{"Out A", "Out B"}),
            boxes);
        frm->Form_Load();
    }
    ~Window() { frm->Form_Unload(); }
    QTemporaryDir dir;
    std::shared_ptr<vt::bench::CountingBoxes> boxes = std::make_shared<vt::bench::CountingBoxes>();
    std::unique_ptr<vt::ui::MainFrm> frm;
};

void BM_ReadConfigIntoTheWindow(benchmark::State& state) {
    Window win;
    const std::string bytes = vt::config::JoinLines(vt::config::WriteLines(FullSnapshot()));
    vt::config::WriteFileAtomic("full.ini", bytes);
    const vt::config::Snapshot defaults;
    const std::string plain = vt::config::JoinLines(vt::config::WriteLines(defaults));
    vt::config::WriteFileAtomic("plain.ini", plain);
    for (auto _ : state) {
        // Back and forth, so every setting really changes each time.
        bool ok = true;
        win.frm->Handle("bench", [&] { ok = win.frm->config.ReadConfig("full.ini") && win.frm->config.ReadConfig("plain.ini"); });
        if (!ok || win.boxes->count) state.SkipWithError("the file did not read cleanly");
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReadConfigIntoTheWindow)->Unit(benchmark::kMillisecond);

void BM_SaveConfigFromTheWindow(benchmark::State& state) {
    Window win;
    for (auto _ : state) {
        if (!win.frm->config.SaveConfig("saved.ini")) state.SkipWithError("the save failed");
    }
}
BENCHMARK(BM_SaveConfigFromTheWindow)->Unit(benchmark::kMillisecond);

void BM_FormatWriteAndParse(benchmark::State& state) {
    const vt::config::Snapshot s = FullSnapshot();
    for (auto _ : state) {
        const std::string bytes = vt::config::JoinLines(vt::config::WriteLines(s));
        vt::config::SettingReader reader(vt::config::SplitLines(vt::config::DecodeText(bytes)));
        int settings = 0;
        while (auto setting = reader.next()) settings += setting->key.has_value();
        benchmark::DoNotOptimize(settings);
    }
}
BENCHMARK(BM_FormatWriteAndParse)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return vt::bench::RunWindowBenchmarks(argc, argv); }
