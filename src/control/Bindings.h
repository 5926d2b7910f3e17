#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/ControlEvents.h"

namespace vt::control {

// What a controller can run: each is the handler of a click or key.
enum class Action : uint8_t {
    Play,
    Stop,
    FF,
    Rew,
    Rec,
    PunchIn,      // the auto-punch "in" box, toggled
    PunchOut,     // the auto-punch "out" box, toggled
    PunchToggle,  // REC: records on one press, punches out on the next
    Loop,         // the auto-loop box, toggled
    Locate,       // LOC 1..5
    Capture,      // LOC 1..5 takes the running time
    Jog,          // jog mode on/off
    StepBack,     // jog reverse
    StepForward,  // jog forward
    TrackArm,     // track 1..24, toggled
    MidiReset,
};

struct Command {
    Action action = Action::Play;
    int number = 0;  // LOC 1..5 for Locate and Capture, 1..24 for TrackArm, else 0
    bool operator==(const Command&) const = default;
};

// Every command, in the order a list of them shows.
const std::vector<Command>& AllCommands();
// The command's name in files ("play", "loc3", "arm12", ...), stable.
std::string CommandId(Command c);
std::optional<Command> CommandFromId(std::string_view id);
// The command's name as shown ("Play", "LOC 3", "Track 12 Arm", ...).
std::string CommandName(Command c);

// The event that a binding waits for. Presses and releases of a key,
// pedal or button are one trigger.
inline constexpr uint8_t kAnyChannel = 0;
struct Trigger {
    EventKind kind = EventKind::Note;
    uint8_t number = 0;
    uint8_t channel = kAnyChannel;  // 1..16, or any; MMC is always any
    bool operator==(const Trigger&) const = default;
};

// The MMC commands a trigger can name: command byte, name in files, shown
// name.
struct MmcCommand {
    uint8_t command;
    std::string_view id;
    std::string_view name;
};
std::span<const MmcCommand> MmcCommands();

// Numbers 0..127, channel 1..16 or any; MMC only the commands Decoder
// reports, on any channel.
bool IsValid(const Trigger& t);

// The trigger of exactly this event, on its channel.
Trigger TriggerOf(const Event& e);

// Shown text: "CC 64 ch 1 (Sustain)", "Note C3 ch 10", "Program 5 any ch",
// "MMC Play". Notes are named with C3 = note 60 (so note 0 is C-2, note
// 127 is G8) and sharps; programs by the number sent, 0..127.
std::string TriggerText(const Trigger& t);
std::string NoteName(int note);
// The common name of a controller number ("Sustain" for 64), or "".
std::string_view ControllerName(int number);

// Which command each trigger runs. A command has at most one trigger and a
// trigger at most one command; the same number on a given channel and on
// any channel are two triggers, and the given channel wins.
class Bindings {
public:
    struct Binding {
        Command command;
        Trigger trigger;
    };

    // Binds `t` to `c`, replacing c's earlier trigger. When another command
    // had `t`, it loses it and is returned. A command not in AllCommands()
    // or a trigger that is not IsValid() changes nothing.
    std::optional<Command> bind(Command c, Trigger t);
    // Drops c's binding; false when it had none.
    bool clear(Command c);
    void clearAll() { bindings_.clear(); }

    // The command that a press runs; a release runs nothing.
    std::optional<Command> lookup(const Event& e) const;
    std::optional<Trigger> triggerOf(Command c) const;

    bool empty() const { return bindings_.empty(); }
    // In the order of AllCommands().
    const std::vector<Binding>& bindings() const { return bindings_; }

private:
    std::vector<Binding> bindings_;
};

} // namespace vt::control
