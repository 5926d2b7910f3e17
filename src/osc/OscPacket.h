#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vt::osc {

// What a remote may ask for. Each runs the handler of the matching click or
// key in the window.
enum class Cmd : uint8_t {
    Play,        // /velotrak/play
    Stop,        // /velotrak/stop
    FF,          // /velotrak/ff
    Rew,         // /velotrak/rew
    Rec,         // /velotrak/rec
    Jog,         // /velotrak/jog: jog mode on or off
    Step,        // /velotrak/step -1|1
    Locate,      // /velotrak/locate 1..5
    Capture,     // /velotrak/capture 1..5
    Track,       // /velotrak/track 1..24: toggles
    PunchIn,     // /velotrak/punch/in 0|1
    PunchOut,    // /velotrak/punch/out 0|1
    Loop,        // /velotrak/loop 0|1
    Reset,       // /velotrak/reset: MIDI Reset
    Subscribe,   // /velotrak/subscribe [port]
    Unsubscribe, // /velotrak/unsubscribe [port]
    Ignored,     // a message of ours that is not a well-formed command: `note` says why
};

// One message taken from a packet.
struct Command {
    Cmd cmd = Cmd::Ignored;
    int32_t value = 0;       // the argument; 0 where there is none
    bool hasValue = false;   // subscribe and unsubscribe: a port was given
    std::string note;        // Ignored: the message and why, for the trace
};

// The address of each command, "/velotrak/play" ... ("" for Ignored).
const char* Address(Cmd cmd);

// What one datagram asks for. A datagram holds one OSC message or a bundle
// (nested bundles allowed; their time tags are not waited for, each message
// runs on arrival, in order).
struct PacketResult {
    std::vector<Command> commands;   // in order, Ignored entries among them
    // Not OSC, a bundle cut short, or a bundle with an element that is not
    // OSC: then nothing of it runs (commands is empty). A message of ours
    // that is not OSC, or more messages than are taken, run nothing of the
    // packet either: commands then holds only Ignored entries saying why.
    bool malformed = false;
    int foreign = 0;                 // well-formed messages for someone else
};

// Addresses are compared exactly: OSC patterns ("/velotrak/*") are not
// expanded, so one message never runs more than one command.
// Commands without an argument also take one number, as tablet buttons
// send 1 on press and 0 on release: a number other than 0 runs the
// command, 0 is passed over silently. An integer argument is an int32, or
// a float that holds a whole number (tablet faders and buttons send
// floats). Anything else of ours gives Ignored with a note; a message
// outside /velotrak/ is counted as foreign and passed over, since OSC apps
// send to several programs at once.
PacketResult ParsePacket(const uint8_t* data, std::size_t size);

// At most this many messages are taken from one datagram; one with more
// runs none of them and gives one Ignored entry.
inline constexpr std::size_t kMaxMessagesPerPacket = 64;
// Bundles nest at most this deep.
inline constexpr int kMaxBundleDepth = 8;

} // namespace vt::osc
