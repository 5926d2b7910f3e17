/*
 * Names the controller's actions and keeps the bindings between commands and MIDI triggers. The
 * kActions table drives everything. AllCommands expands it into every valid command in table
 * order, CommandId and CommandFromId turn commands into file ids and back, and CommandName gives
 * the shown text. Bindings holds at most one trigger per command and one command per trigger,
 * ordered by each command's position in AllCommands. TriggerText describes triggers for display,
 * using note and controller names.
 */
#include "control/Bindings.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace vt::control {

namespace {

// Per action: its file name, its shown name, and how many numbered
// commands it has (0: one command without a number).
struct ActionText {
    Action action;
    std::string_view id;
    std::string_view name;
    int count;
};

// The order here sets the order of AllCommands and so of a Bindings list; a count of 5 yields the
// commands numbered 1 to 5.
constexpr ActionText kActions[] = {
    {Action::Play, "play", "Play", 0},
    {Action::Stop, "stop", "Stop", 0},
    {Action::FF, "ff", "FF", 0},
    {Action::Rew, "rew", "REW", 0},
    {Action::Rec, "rec", "REC", 0},
    {Action::PunchToggle, "punch_toggle", "Punch Toggle", 0},
    {Action::PunchIn, "punch_in", "Punch In", 0},
    {Action::PunchOut, "punch_out", "Punch Out", 0},
    {Action::Loop, "loop", "Loop", 0},
    {Action::Locate, "loc", "LOC", 5},
    {Action::Capture, "capture", "Capture LOC", 5},
    {Action::Jog, "jog", "Jog", 0},
    {Action::StepBack, "step_back", "Step Back", 0},
    {Action::StepForward, "step_forward", "Step Forward", 0},
    {Action::TrackArm, "arm", "Track", 24},
    {Action::MidiReset, "midi_reset", "MIDI Reset", 0},
};

// Linear search; null for an action the table lacks, which every caller treats as invalid.
const ActionText* Find(Action a) {
    for (const ActionText& t : kActions)
        if (t.action == a) return &t;
    return nullptr;
}

// Locate with number 3 is valid but 0 or 6 is not; Play is valid only with number 0.
bool Valid(Command c) {
    const ActionText* t = Find(c.action);
    return t && (t->count == 0 ? c.number == 0 : c.number >= 1 && c.number <= t->count);
}

// The position of c in AllCommands().
std::size_t Rank(Command c) {
    // A command missing from the list ranks at all.size(), after every listed one.
    const auto& all = AllCommands();
    return static_cast<std::size_t>(std::find(all.begin(), all.end(), c) - all.begin());
}

constexpr MmcCommand kMmc[] = {
    {mmc::kStop, "stop", "Stop"},
    {mmc::kPlay, "play", "Play"},
    {mmc::kDeferredPlay, "deferred_play", "Deferred Play"},
    {mmc::kFastForward, "fast_forward", "Fast Forward"},
    {mmc::kRewind, "rewind", "Rewind"},
    {mmc::kRecordStrobe, "record_strobe", "Record Strobe"},
    {mmc::kRecordExit, "record_exit", "Record Exit"},
    {mmc::kLocate, "locate", "Locate"},
};

} // namespace

std::span<const MmcCommand> MmcCommands() { return kMmc; }

const std::vector<Command>& AllCommands() {
    // Built once, on the first call, and shared by all later calls.
    static const std::vector<Command> all = [] {
        std::vector<Command> v;
        for (const ActionText& t : kActions) {
            if (t.count == 0) v.push_back({t.action, 0});
            for (int n = 1; n <= t.count; ++n) v.push_back({t.action, n});
        }
        return v;
    }();
    return all;
}

// {Locate, 3} gives "loc3", {Play, 0} gives "play", and an invalid command gives the empty string.
std::string CommandId(Command c) {
    if (!Valid(c)) return {};
    const ActionText* t = Find(c.action);
    std::string id(t->id);
    if (t->count > 0) id += std::to_string(c.number);
    return id;
}

std::optional<Command> CommandFromId(std::string_view id) {
    for (const ActionText& t : kActions) {
        if (t.count == 0) {
            if (id == t.id) return Command{t.action, 0};
            continue;
        }
        // Requiring the id to be longer than the prefix leaves at least one digit, so
        // digits.front() below is never read on an empty view.
        if (id.size() <= t.id.size() || id.substr(0, t.id.size()) != t.id) continue;
        const std::string_view digits = id.substr(t.id.size());
        // "loc03" is refused, so "loc3" is the only spelling that reads back.
        if (digits.front() == '0') continue;  // one spelling per command
        int n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // "arm24" gives {TrackArm, 24}; "arm25" fails the range check and "loc3x" fails the end
        // check.
        if (ec != std::errc() || end != digits.data() + digits.size() || n < 1 || n > t.count) continue;
        return Command{t.action, n};
    }
    return std::nullopt;
}

std::string CommandName(Command c) {
    if (!Valid(c)) return {};
    const ActionText* t = Find(c.action);
    std::string name(t->name);
    // Track commands read "Track 5 Arm"; other numbered ones read "LOC 3".
    if (c.action == Action::TrackArm) return name + " " + std::to_string(c.number) + " Arm";
    if (t->count > 0) name += " " + std::to_string(c.number);
    return name;
}

bool IsValid(const Trigger& t) {
    switch (t.kind) {
    case EventKind::Note:
    case EventKind::CC:
    case EventKind::Program:
        // An MMC trigger must carry kAnyChannel and one of the commands in kMmc.
        return t.number <= 127 && t.channel <= 16;
    case EventKind::Mmc:
        return t.channel == kAnyChannel &&
               std::any_of(std::begin(kMmc), std::end(kMmc), [&](const MmcCommand& m) { return m.command == t.number; });
    }
    return false;
}

Trigger TriggerOf(const Event& e) {
    // An MMC event always becomes an any-channel trigger, whatever its channel.
    return {e.kind, e.number, e.kind == EventKind::Mmc ? kAnyChannel : e.channel};
}

std::string NoteName(int note) {
    static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (note < 0 || note > 127) return {};
    // Note 60 is 60 % 12 = 0, "C", in octave 60 / 12 - 2 = 3, giving "C3"; note 0 is "C-2".
    return kNames[note % 12] + std::to_string(note / 12 - 2);
}

std::string_view ControllerName(int number) {
    switch (number) {
    case 0: return "Bank Select";
    case 1: return "Modulation";
    case 2: return "Breath";
    case 4: return "Foot Controller";
    case 5: return "Portamento Time";
    case 7: return "Volume";
    case 8: return "Balance";
    case 10: return "Pan";
    case 11: return "Expression";
    case 64: return "Sustain";
    case 65: return "Portamento";
    case 66: return "Sostenuto";
    case 67: return "Soft pedal";
    case 68: return "Legato";
    case 69: return "Hold 2";
    case 120: return "All Sound Off";
    case 121: return "Reset All Controllers";
    case 122: return "Local Control";
    case 123: return "All Notes Off";
    default: return {};
    }
}

std::string TriggerText(const Trigger& t) {
    const std::string channel = t.channel == kAnyChannel ? "any ch" : "ch " + std::to_string(t.channel);
    switch (t.kind) {
    case EventKind::Note:
        return "Note " + NoteName(t.number) + " " + channel;
    case EventKind::CC: {
        std::string text = "CC " + std::to_string(t.number) + " " + channel;
        const std::string_view name = ControllerName(t.number);
        if (!name.empty()) text += " (" + std::string(name) + ")";
        return text;
    }
    case EventKind::Program:
        return "Program " + std::to_string(t.number) + " " + channel;
    case EventKind::Mmc:
        for (const MmcCommand& m : kMmc)
            if (m.command == t.number) return "MMC " + std::string(m.name);
        // An MMC command not in kMmc is shown by its number.
        return "MMC " + std::to_string(t.number);
    }
    return {};
}

// Drops c's old binding and any binding on t, then inserts before the first binding of higher
// rank, keeping the list in AllCommands order. It returns the other command that lost t, if any;
// for an invalid command or trigger nothing changes and the result is empty.
std::optional<Command> Bindings::bind(Command c, Trigger t) {
    std::optional<Command> lost;
    if (!Valid(c) || !IsValid(t)) return lost;
    std::erase_if(bindings_, [&](const Binding& b) {
        if (b.trigger == t && !(b.command == c)) lost = b.command;
        return b.command == c || b.trigger == t;
    });
    const std::size_t rank = Rank(c);
    const auto at = std::find_if(bindings_.begin(), bindings_.end(),
                                 [&](const Binding& b) { return Rank(b.command) > rank; });
    bindings_.insert(at, {c, t});
    return lost;
}

bool Bindings::clear(Command c) {
    // True only when c had a binding.
    return std::erase_if(bindings_, [&](const Binding& b) { return b.command == c; }) > 0;
}

// Releases match nothing. A binding on the event's own channel wins at once; an any-channel one is
// kept as the fallback. With Note 60 any-channel bound to Play and Note 60 channel 2 bound to
// Stop, a press on channel 2 gives Stop and one on channel 3 gives Play.
std::optional<Command> Bindings::lookup(const Event& e) const {
    if (!e.press) return std::nullopt;
    const Trigger exact = TriggerOf(e);
    const Trigger any{e.kind, e.number, kAnyChannel};
    std::optional<Command> found;
    for (const Binding& b : bindings_) {
        if (b.trigger == exact) return b.command;
        if (b.trigger == any) found = b.command;
    }
    return found;
}

// bind keeps at most one binding per command, so the first one found is the only one.
std::optional<Trigger> Bindings::triggerOf(Command c) const {
    for (const Binding& b : bindings_)
        if (b.command == c) return b.trigger;
    return std::nullopt;
}

} // namespace vt::control
