#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/SharedState.h"

namespace vt::transport {

// The prebuilt transport messages a command can send.
enum class Msg : uint8_t {
    Play, Stop, FF, Rewind, RecStrobe, RecExit, JogOn, JogOff, JogRev, JogFwd, ShuttleRev, ShuttleFwd,
};

// A background colour that a command or a lamp tick gives a button.
enum class Colour : uint8_t { Untouched, Red, ButtonFace };

// What one transport command does besides changing the shared state: the
// window applies it.
struct CommandEffects {
    bool ignored = false;              // transport lock: nothing at all happens
    std::vector<Msg> sends;            // in the order they go out
    std::string label;                 // MessageDisplay afterwards; empty clears it
    Colour recButton = Colour::Untouched;
    std::optional<bool> jogLampVisible;
    bool cancelLoopSequence = false;   // disable AutoLoopDelayTimer
};

// Runs transport command Index (0 Play, 1 Stop, 2 FF, 3 REW, 4 REC, 5 jog
// on/off, 6 jog reverse, 7 jog forward, 8 shuttle reverse, 9 shuttle
// forward) against the state and says what the window must do.
CommandEffects Command(SharedState& st, int16_t Index);

// Clearing the record state: REC back to button face, not recording, armed
// tracks blink again. Sends nothing.
Colour ClearRecordState(SharedState& st);

// What one 500 ms lamp tick shows.
struct LampTick {
    std::optional<std::string> jogCaption;  // set only while the Jog lamp blinks
    std::array<Colour, 24> tracks{};
    Colour recButton = Colour::ButtonFace;
};

// One tick: flips the blink phase, recomputes RecButtonBlink and gives the
// colours of the track buttons and the REC button and the Jog caption.
LampTick Tick(SharedState& st);

} // namespace vt::transport
