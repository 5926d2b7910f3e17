// The whole MIDI input handler of the real window over the fake MIDI system,
// fed arbitrary message sequences: quarter frames of any piece and data,
// System Exclusive of any length (full frames, track reports, truncated
// ones), and anything else a cable can carry, in bursts of any size.
//
// Input layout:
//   byte 0  bit 0 debug mode; bits 1..4 the trace boxes Input, Output, Misc, MTC
//   byte 1  low nibble (mod 10) TransportState; bits 4..5 AutoActionPhase
//   byte 2  the automation: bit 0 "in", bit 1 "out", bit 2 "loop" armed,
//           bits 3..4 AutoPunchState, bit 5 recording, bit 6 transport lock
//   bytes 3, 4, 5  punch-in, punch-out and loop triggers: 00:00:ss.ff with
//           ss the high nibble and ff the low one
//   then operations, each introduced by one byte c:
//     00..3F  quarter frame: F1 and the next byte as its data
//     40..7F  a message of (c AND 3F) bytes taken as they are (0 bytes, a
//             lone status, anything)
//     80..BF  System Exclusive: F0 7F and (c AND 3F) bytes taken as they are
//     C0..FF  the Message event is raised for what is waiting; with bit 5
//             set, TransportState becomes (c AND 0F) mod 10 first
//   Whatever is still waiting at the end is handled by further events.
//
// Checked after every event and at every change of the time display:
//  - the time shown by a quarter frame is hh:mm:ss.ff in real units (hours
//    below 24, minutes and seconds below 60, frames below the frame count),
//    is shown only once all eight pieces were seen, and matches
//    TimeCodeValue, which stays a time in real units; a full frame shows its
//    own fields and changes no number;
//  - TrackArmed changes only through complete track-status reports, each as
//    its decoding says, and every track button's colour agrees with it;
//  - each event handles at least one waiting message, and one that leaves
//    messages waiting has reported an error;
//  - no exception leaves the handler, and nothing but "MIDI Input Error: "
//    is reported (besides the trace lines of the messages and of the
//    automation).
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzWindow.h"
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/fake/FakeBackend.h"
#include "mmc/MmcMessages.h"
#include "tracks/TrackStatus.h"

namespace {

using vt::fuzz::ByteStream;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// hh:mm:ss.ff with each field in range; gives the time number hhmmssff.
std::optional<int32_t> RealUnitsTime(const std::string& t, int frameCount) {
    if (t.size() != 11 || t[2] != ':' || t[5] != ':' || t[8] != '.') return std::nullopt;
    int fields[4];
    for (int i = 0; i < 4; ++i) {
        const char hi = t[static_cast<std::size_t>(3 * i)];
        const char lo = t[static_cast<std::size_t>(3 * i + 1)];
        if (hi < '0' || hi > '9' || lo < '0' || lo > '9') return std::nullopt;
        fields[i] = (hi - '0') * 10 + (lo - '0');
    }
    if (fields[0] >= 24 || fields[1] >= 60 || fields[2] >= 60 || fields[3] >= frameCount) return std::nullopt;
    return ((fields[0] * 100 + fields[1]) * 100 + fields[2]) * 100 + fields[3];
}

// A full frame's text: four decimal fields of two or three digits, the hours
// masked to five bits.
bool FullFrameShape(const std::string& t) {
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t digits = 0;
        int value = 0;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            value = value * 10 + (t[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits < 2 || digits > 3 || value > 255 || (i == 0 && value > 31)) return false;
        if (i < 3) {
            if (pos >= t.size() || t[pos] != (i == 2 ? '.' : ':')) return false;
            ++pos;
        }
    }
    return pos == t.size();
}

bool IsFullFrame(const std::string& m) {
    return m.size() > 8 && static_cast<unsigned char>(m[1]) == 0x7F && m[3] == 0x01 && m[4] == 0x01;
}

struct World : vt::fuzz::FuzzWindow {
    using FuzzWindow::FuzzWindow;
    vt::SharedState loaded;  // the state right after start-up

    // What this input has done so far.
    bool resetting = false;
    int32_t lastRefreshValue = 0;  // TimeCodeValue as the last quarter frame set it
    std::vector<std::string> pending;  // injected and not yet handled, oldest first
    bool arrivedSinceEvent = false;    // a message arrived since the last Message event
    int events = 0;                    // Message events raised by the component
    std::size_t boxesSeen = 0;         // boxes and trace lines already checked
    int linesSeen = 0;

    std::string detail() const {
        std::string d = "shown \"" + frm->w.TimeDisplay->text().toStdString() + "\", pieces seen " +
                        std::to_string(frm->st.MtcPiecesSeen) + ", TimeCodeValue " +
                        std::to_string(frm->st.TimeCodeValue);
        return d;
    }

    // TimeCodeValue changes only at a refresh. A refresh whose text was
    // already shown (a full frame showed it) changes no caption, so
    // onTimeShown does not see it: a number that moved must still be a time
    // in real units.
    void unseenRefresh() {
        const int32_t v = frm->st.TimeCodeValue;
        if (v == lastRefreshValue) return;
        FUZZ_CHECK(v >= 0 && v / 1000000 < 24 && v / 10000 % 100 < 60 && v / 100 % 100 < 60 && v % 100 < 30,
                   "TimeCodeValue " + std::to_string(v) + " is no time");
        lastRefreshValue = v;
    }

    // Runs inside the handler, at every change of the shown time: the
    // message being handled is the component's current one.
    void onTimeShown() {
        if (resetting) return;
        const std::string text = frm->input.mtc.TimeText;
        FUZZ_CHECK(frm->w.TimeDisplay->text().toStdString() == text, detail());
        const std::string current = frm->MIDIInput1->MessageText();
        if (frm->MIDIInput1->MessageStatus() == 0xF1) {
            FUZZ_CHECK(frm->st.MtcPiecesSeen == 255, detail());
            const auto value = RealUnitsTime(text, frm->input.mtc.FrameCount);
            FUZZ_CHECK(value.has_value(), detail());
            FUZZ_CHECK(*value == frm->st.TimeCodeValue, detail());
            lastRefreshValue = frm->st.TimeCodeValue;
        } else {
            FUZZ_CHECK(IsFullFrame(current), detail());
            FUZZ_CHECK(FullFrameShape(text), detail());
            unseenRefresh();  // a full frame changes no number
        }
    }
};

World* world = nullptr;

int32_t SmallTime(uint8_t b) { return (b >> 4) * 100 + (b & 15); }

void Reset(ByteStream& in) {
    const uint8_t options = in.take();
    const uint8_t transport = in.take();
    const uint8_t automation = in.take();
    World& w = *world;
    auto& f = *w.frm;
    w.resetting = true;
    f.st = w.loaded;
    f.w.TimeDisplay->setCaption("00:00:00.00");
    f.input.mtc = vt::midi::MtcTime{};
    for (int i = 0; i < 24; ++i) vt::ui::SetBackColour(f.w.Track[i], vt::ui::ButtonFace());
    f.MIDIInput1->PortCommand(vt::midi::Reset);
    // Every arrival asks for its event, so that each burst meets the handler
    // whole; which quarter frames may wait is tested with the window.
    f.MIDIInput1->setQuietQuarterFrames(0);
    f.w.TraceBuffer->clear();
    f.trace.DbgModeSetup(options & 1);
    for (int i = 0; i < 4; ++i) f.w.TraceOptions[i]->setChecked(options & (2 << i));
    f.st.TransportState = static_cast<int16_t>((transport & 0x0F) % 10);
    f.st.AutoActionPhase = static_cast<int16_t>((transport >> 4) & 3);
    f.w.AutoLoopDelayTimer->stop();
    f.st.AutoPunchInEnabled = automation & 1;
    f.st.AutoPunchOutEnabled = automation & 2;
    f.st.AutoLoopEnabled = (automation & 4) ? 1 : 0;
    f.st.AutoPunchState = static_cast<int16_t>((automation >> 3) & 3);
    f.st.RecordActive = (automation & 0x20) ? 1 : 0;
    f.st.TransportLock = automation & 0x40;
    f.st.PunchInTrigger = SmallTime(in.take());
    f.st.PunchOutTrigger = SmallTime(in.take());
    f.st.LoopTrigger = SmallTime(in.take());
    w.boxes->shown.clear();
    w.boxesSeen = 0;
    w.linesSeen = 0;
    w.backend->clearSent();
    w.pending.clear();
    w.arrivedSinceEvent = false;
    w.lastRefreshValue = 0;
    w.resetting = false;
}

// Checks the reports given since the last look: every one must be one the
// input handler may give. Returns how many of them are error reports.
std::size_t NewErrorReports() {
    World& w = *world;
    auto& f = *w.frm;
    std::size_t errors = 0;
    for (; w.boxesSeen < w.boxes->shown.size(); ++w.boxesSeen) {
        const std::string& text = w.boxes->shown[w.boxesSeen].text;
        FUZZ_CHECK(StartsWith(text, "MIDI Input Error: "), "box: " + text);
        ++errors;
    }
    for (; w.linesSeen < f.w.TraceBuffer->count(); ++w.linesSeen) {
        const std::string line = f.w.TraceBuffer->item(w.linesSeen)->text().toStdString();
        const bool error = StartsWith(line, "MIDI Input Error: ");
        const bool ok = error || StartsWith(line, "R>") || StartsWith(line, "T>") ||
                        (line.size() == 15 && line.compare(11, 4, " mtc") == 0) || EndsWith(line, " Punch IN") ||
                        EndsWith(line, " Punch OUT") || EndsWith(line, " Loop") || EndsWith(line, " Loop late") ||
                        StartsWith(line, "Loop pass ") || StartsWith(line, "Loop step ") ||
                        StartsWith(line, "Loop held ") ||
                        // why an automatic command did nothing (the transport lock)
                        (StartsWith(line, "Locked: ") && EndsWith(line, " ignored"));
        FUZZ_CHECK(ok, "trace line: " + line);
        if (error) ++errors;
    }
    return errors;
}

// Lets the component raise its Message event, as it does once messages
// have arrived (posted), or raises it directly, and checks what it did.
void RaiseMessageEvent(bool posted) {
    World& w = *world;
    auto& f = *w.frm;
    auto& in = *f.MIDIInput1;
    const int waiting = in.QueuedMessageCount();
    FUZZ_CHECK(static_cast<std::size_t>(waiting) == w.pending.size(), "queue out of step");
    if (waiting == 0) return;
    const std::array<bool, 24> armedBefore = f.st.TrackArmed;
    const int eventsBefore = w.events;

    if (posted) QCoreApplication::sendPostedEvents(&f, QEvent::MetaCall);
    else in.Message();
    in.setQuietQuarterFrames(0);  // the window let some wait again: see Reset
    FUZZ_CHECK(w.events == eventsBefore + 1, "arrivals raised no single Message event");
    w.arrivedSinceEvent = false;

    const int left = in.QueuedMessageCount();
    FUZZ_CHECK(left < waiting, "an event handled nothing");
    const std::size_t handled = static_cast<std::size_t>(waiting - left);
    const std::size_t errors = NewErrorReports();
    if (left > 0) FUZZ_CHECK(errors > 0, "messages left waiting without an error report");

    // TrackArmed: exactly the complete reports handled, in their order.
    std::array<bool, 24> expected = armedBefore;
    for (std::size_t i = 0; i < handled; ++i) {
        const std::string& m = w.pending[i];
        if (m.empty() || static_cast<unsigned char>(m[0]) == 0xF1 || m.size() < 10) continue;
        if (auto r = vt::tracks::DecodeTrackStatus(m)) {
            FUZZ_CHECK(r->index >= 0 && r->index < 24, "decoded track outside 0..23");
            expected[static_cast<std::size_t>(r->index)] = r->armed;
        }
    }
    FUZZ_CHECK(f.st.TrackArmed == expected, "TrackArmed changed other than by the reports handled");
    for (int i = 0; i < 24; ++i)
        FUZZ_CHECK((vt::ui::BackColour(f.w.Track[i]) == vt::ui::RedColour()) == f.st.TrackArmed[i],
                   "track " + std::to_string(i + 1) + " colour disagrees with TrackArmed");
    w.unseenRefresh();
    w.pending.erase(w.pending.begin(), w.pending.begin() + static_cast<std::ptrdiff_t>(handled));
}

void Inject(std::string message) {
    world->backend->inject("In A", message);
    world->pending.push_back(std::move(message));
    world->arrivedSinceEvent = true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The lamps stay as the handler leaves them: no lamp timer.
    world = new World(argc, argv, {"In A"}, {"Out A"});
    QObject::connect(world->frm->w.TimeDisplay, &vt::ui::ChangeLabel::Change, world->frm.get(),
                     [] { world->onTimeShown(); });
    // Count the component's Message events on their way to the window.
    auto toWindow = world->frm->MIDIInput1->Message;
    world->frm->MIDIInput1->Message = [toWindow] {
        ++world->events;
        toWindow();
    };
    world->loaded = world->frm->st;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ByteStream in(data, size);
    Reset(in);

    while (!in.empty()) {
        const uint8_t c = in.take();
        switch (c >> 6) {
        case 0:
            Inject(std::string{static_cast<char>(0xF1), static_cast<char>(in.take())});
            break;
        case 1:
            Inject(in.take(c & 0x3F));
            break;
        case 2:
            Inject(std::string{static_cast<char>(0xF0), 0x7F} + in.take(c & 0x3F));
            break;
        default:
            if (c & 0x20) world->frm->st.TransportState = static_cast<int16_t>((c & 0x0F) % 10);
            // Without new arrivals there is no event: what an error left
            // waiting stays so.
            if (world->arrivedSinceEvent) RaiseMessageEvent(true);
            break;
        }
    }
    // What is still waiting: the events that further arrivals would raise.
    if (world->arrivedSinceEvent) RaiseMessageEvent(true);
    while (!world->pending.empty()) RaiseMessageEvent(false);
    QCoreApplication::sendPostedEvents();
    // Free what this input made, so that libFuzzer's leak check, which runs
    // after an input that allocated more than it freed, stays rare.
    world->frm->w.TraceBuffer->clear();
    std::vector<vt::ui::BoxRequest>().swap(world->boxes->shown);
    std::vector<std::string>().swap(world->pending);
    world->backend->clearSent();
    return 0;
}
