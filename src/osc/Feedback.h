#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vt::osc {

// What the window shows that subscribers are told about.
struct RemoteState {
    std::string time;                 // the time display's text
    std::string transport;            // TransportWord()
    std::string message;              // the "Midi Message Transmitted" text
    std::array<bool, 24> armed{};     // track 1..24 armed
    std::array<std::string, 5> loc{}; // LOC 1..5 as hh:mm:ss.ff; "" for a LOC 5 without entry
    friend bool operator==(const RemoteState&, const RemoteState&) = default;
};

// "stopped", "playing", "recording", "winding" or "jog", from the transport
// state (0 stop, 1 play, 2 rew, 3 ff, 4 jog, 5 jog just off, 6..9 jog and
// shuttle steps) and the record flag.
const char* TransportWord(int16_t transportState, int16_t recordActive);

// One feedback message: an address and its arguments.
struct Feedback {
    std::string address;
    std::vector<std::variant<int32_t, std::string>> args;
    friend bool operator==(const Feedback&, const Feedback&) = default;
};

// The messages that tell a subscriber who knows `before` about `now`, in
// this order: transport, time, message, tracks (in track order), locate
// points (in point order). Nothing when nothing changed.
//   /velotrak/transport s   /velotrak/time s   /velotrak/message s
//   /velotrak/track i i     (track 1..24, armed 0 or 1)
//   /velotrak/loc i s       (point 1..5, hh:mm:ss.ff)
std::vector<Feedback> Changes(const RemoteState& before, const RemoteState& now);
// Everything, in the same order: what a new subscriber gets.
std::vector<Feedback> WholeState(const RemoteState& now);

// The message as it goes on the wire (an OSC message, through liblo).
std::vector<uint8_t> Encode(const Feedback& f);

} // namespace vt::osc
