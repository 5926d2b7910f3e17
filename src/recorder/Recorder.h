#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vt::recorder {

// A MIDI message, one char per byte (0..255).
using Bytes = std::string;
// Time as the driver of the recorder counts it, from any fixed start.
using Nanos = std::chrono::nanoseconds;

constexpr int kTrackCount = 24;
constexpr int kFramesPerSecond = 30;
// 23:59:59.29, the last frame of the day: winding and playing stop there.
constexpr int32_t kLastFrame = 24 * 3600 * kFramesPerSecond - 1;

// hh:mm:ss.ff of a frame number counted from 00:00:00.00 at 30 frames a second.
std::string FrameText(int32_t frame);

enum class Transport { Stopped, Playing, FastForward, Rewinding, Jog };
const char* TransportName(Transport t);

// One recorded pass: the tracks that were record-ready (bit i = track i + 1)
// and the first and the end frame.
struct Take {
    uint32_t tracks = 0;
    int32_t startFrame = 0;
    int32_t endFrame = 0;
};

// A simulated 24-track recorder under MIDI Machine Control, on any device
// number. It is plain logic driven by the time it is given: Receive takes a
// message at a moment, Advance runs the machine up to a moment, and NextDue
// tells when Advance must next run for time code to leave on time. Whatever
// it sends goes to the send function, on the caller's thread.
//
// Obeyed (F0 7F <any device> 06 <commands> F7):
//   01 STOP, 02 PLAY, 03 DEFERRED PLAY, 04 FAST FORWARD, 05 REWIND,
//   06 RECORD STROBE, 07 RECORD EXIT, 20 jog mode on, 21 jog mode off,
//   40 WRITE and 41 MASKED WRITE of TRACK RECORD READY (field 4F),
//   44 LOCATE (sub-command 01 TARGET), 48 STEP.
// A message is checked whole before any of its commands runs; one that is
// cut short, lacks its F7 or carries a byte above 7F inside is ignored, as
// is everything that is not MMC. Commands it does not know are skipped.
//
// Sent:
//   - quarter frames F1 0nnn dddd while playing, 120 a second, the eight
//     pieces in order, each sequence from an even frame, with the rate
//     bits of 30 frames a second in piece 7. A driver that comes late does
//     not catch up in a burst: a sequence that cannot be sent on time is
//     dropped and the next one starts at its own moment;
//   - a full frame F0 7F 7F 01 01 hr mn sc fr F7 (hr with the 30 fps rate
//     bits 60) after LOCATE and STEP, on STOP and on a JOG ON that stops
//     the tape, every 100 ms while winding,
//     and where winding or play stops at 00:00:00.00 or 23:59:59.29;
//   - for each track whose record-ready bit a WRITE or MASKED WRITE
//     changed, the MASKED WRITE report F0 7F <own device> 06 41 04 4F n mask
//     data F7 (data = mask when ready, 0 when not).
class Recorder {
public:
    using SendFn = std::function<void(const Bytes&)>;
    // One line per event: a command obeyed, a transport change, record on
    // and off, a take, a track's record-ready change, a refusal.
    using EventFn = std::function<void(const std::string&)>;

    explicit Recorder(SendFn send, EventFn event = {}, int deviceId = 0);

    // Any bytes, taken as one received message; never throws.
    void Receive(const Bytes& message, Nanos now);
    // Runs the machine up to `now` (not before the last moment it saw).
    void Advance(Nanos now);
    // The moment at which Advance must next run; Nanos::max() when nothing
    // is due (stopped).
    Nanos NextDue() const;

    Transport transport() const { return transport_; }
    // The position at the last moment the recorder saw.
    int32_t Frame() const;
    bool recording() const { return recording_; }
    uint32_t readyTracks() const { return ready_; }
    const std::vector<Take>& takes() const { return takes_; }
    int deviceId() const { return deviceId_; }

private:
    struct Command {
        int code;
        Bytes data;
    };
    static bool Parse(const Bytes& message, std::vector<Command>& commands);

    void Run(const Command& c, Nanos now);
    void Settle(Nanos now);               // position and transport as of now
    int64_t PositionAt(Nanos now) const;  // in quarter frames
    void Roll(Transport t, Nanos now);
    void Halt(Transport t, Nanos now);    // stop rolling; t is Stopped or Jog
    void MoveTo(int64_t position, Nanos now);
    void StartRecording();
    void StopRecording();
    void SetReady(uint32_t ready);
    void SendFullFrame();
    void SendQuarterFrame(int64_t position);
    void Note(const std::string& line) const;

    SendFn send_;
    EventFn event_;
    int deviceId_;

    Transport transport_ = Transport::Stopped;
    Nanos now_{0};
    // While rolling, the position is anchorPos_ + speed * ticks since
    // anchorTime_, a tick being 1/120 s; otherwise it is anchorPos_.
    Nanos anchorTime_{0};
    int64_t anchorPos_ = 0;               // quarter frames
    int speed_ = 0;                       // quarter frames a tick: 1, 10, -10
    int64_t nextQuarter_ = 0;             // tick of the next quarter frame
    Nanos nextFullFrame_{0};              // while winding

    bool recording_ = false;
    uint32_t ready_ = 0;
    Take take_;
    std::vector<Take> takes_;
};

} // namespace vt::recorder
