#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt::control {

// What a controller sends that can drive a command.
enum class EventKind : uint8_t {
    Note,     // Note On / Note Off: number = note 0..127
    CC,       // Control Change: number = controller 0..127
    Program,  // Program Change: number = program 0..127, as sent
    Mmc,      // an MMC transport command: number = its command byte
};

// The MMC commands a keyboard's transport buttons send, by command byte.
namespace mmc {
inline constexpr uint8_t kStop = 0x01;
inline constexpr uint8_t kPlay = 0x02;
inline constexpr uint8_t kDeferredPlay = 0x03;
inline constexpr uint8_t kFastForward = 0x04;
inline constexpr uint8_t kRewind = 0x05;
inline constexpr uint8_t kRecordStrobe = 0x06;
inline constexpr uint8_t kRecordExit = 0x07;
inline constexpr uint8_t kLocate = 0x44;
} // namespace mmc

// One press or release.
struct Event {
    EventKind kind = EventKind::Note;
    uint8_t number = 0;
    uint8_t channel = 0;  // 1..16; 0 for MMC, which has no channel
    bool press = true;
    bool operator==(const Event&) const = default;
};

// Turns the messages arriving on the controller port into presses and
// releases:
//   Note On with velocity > 0: press; Note Off, or Note On velocity 0: release.
//   Control Change: value >= 64 press, < 64 release, on a crossing of 64
//     only, so a pedal that sends 0/127/0 gives release/press/release
//     events once each and a repeated value on the same side gives nothing.
//     Every controller starts on the low side (a pedal at rest is up).
//   Program Change: press.
//   F0 7F <device> 06 <commands> F7 (MMC, any device number): one press per
//     STOP, PLAY, DEFERRED PLAY, FAST FORWARD, REWIND, RECORD STROBE,
//     RECORD EXIT, and LOCATE with its data (44 06 01 hh mm ss ff sf, or
//     44 02 00 <register>); other MMC commands are stepped over.
// The MIDI systems hand over one message per call (JACK events, the ALSA
// sequencer's decoded events), but a JACK event may leave out its status
// byte (running status) or carry real-time bytes (F8..FF) among its bytes,
// so each call reads its bytes as a stream: real-time bytes anywhere are
// passed over, the last channel status stays in force across calls until a
// system message, and an incomplete or malformed message is dropped
// without a read past its end. Other channel messages (aftertouch, pitch
// bend) give nothing.
class Decoder {
public:
    // Appends the events of one received message to `out`.
    void decode(const uint8_t* data, std::size_t size, std::vector<Event>& out);
    // Forgets running status and the controllers' sides (a new port).
    void reset();

private:
    void channelMessage(uint8_t status, uint8_t d1, uint8_t d2, std::vector<Event>& out);
    static void sysEx(const std::vector<uint8_t>& body, std::vector<Event>& out);

    uint8_t runningStatus_ = 0;
    std::array<std::array<bool, 128>, 16> ccHigh_{};
    std::vector<uint8_t> sysex_;  // kept to reuse its storage
};

} // namespace vt::control
