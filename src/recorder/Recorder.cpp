/*
 * Emulates a tape recorder that is driven by MIDI Machine Control. Receive first brings the clock
 * up to the given moment, then parses an MMC SysEx message into commands and runs each one; the
 * commands move the transport, change which tracks are ready, and start or end takes. The tape
 * position is never counted up. It is held as an anchor (a position and a time) plus a speed in
 * quarter frames per tick, and PositionAt derives the position at any moment from these. Time code
 * leaves only when Advance runs, and NextDue tells when it next has work. Sent bytes go through
 * send_, and text events go through Note.
 */
#include "recorder/Recorder.h"

#include <algorithm>
#include <cstdio>

#include "app/RunTimeError.h"
#include "midi/MidiBytes.h"
#include "tracks/TrackBitmap.h"

namespace vt::recorder {

namespace {

using midi::ByteAt;
using tracks::TrackBitOf;
using tracks::TrackPositionOf;

// Positions count quarter frames: four to a frame, 120 to a second.
constexpr int64_t kQuarters = 4;
// Ticks are quarter frames: at play speed the position grows by one each tick, so 120 ticks make
// 30 frames a second.
constexpr int64_t kTicksPerSecond = 120;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
// The last frame expressed in quarters. PositionAt and MoveTo clamp positions to the range 0 to
// this value.
constexpr int64_t kLastPosition = int64_t{kLastFrame} * kQuarters;
constexpr int kWindSpeed = 10;  // times play speed
// While winding, Advance sends a full frame at this interval instead of quarter frames.
constexpr Nanos kFullFrameEvery = std::chrono::milliseconds(100);
constexpr int kRate30 = 3;      // rate code of 30 frames a second

// MMC command codes. CommandName knows only these; Run ignores any other code.
enum : int {
    kStop = 0x01, kPlay = 0x02, kDeferredPlay = 0x03, kFastForward = 0x04, kRewind = 0x05,
    kRecordStrobe = 0x06, kRecordExit = 0x07, kJogOn = 0x20, kJogOff = 0x21,
    kWrite = 0x40, kMaskedWrite = 0x41, kLocate = 0x44, kStep = 0x48,
};
constexpr int kTrackRecordReady = 0x4F;
constexpr int kLocateTarget = 0x01;

// Moment of tick k after an anchor: rounded up, so that the tick counted
// at that moment is k itself.
Nanos TickTime(Nanos anchor, int64_t k) {
    // Rounds up so that TicksAt returns k at this moment. For k = 1: (1e9 + 119) / 120 = 8333334
    // ns, and 8333334 * 120 / 1e9 floors to 1. Rounding down to 8333333 would floor to tick 0.
    return anchor + Nanos((k * kNanosPerSecond + kTicksPerSecond - 1) / kTicksPerSecond);
}

// Whole ticks elapsed since the anchor, rounded down. Returns 0 at or before the anchor, so a
// clock that lags never gives a negative count.
int64_t TicksAt(Nanos anchor, Nanos now) {
    if (now <= anchor) return 0;
    return (now - anchor).count() * kTicksPerSecond / kNanosPerSecond;
}

// Lists ready tracks as 1-based numbers: a bitmap of 0b101 gives "1 3", and an empty bitmap gives
// "none".
std::string TrackList(uint32_t tracks) {
    std::string text;
    for (int t = 0; t < kTrackCount; ++t) {
        if (!(tracks & (1u << t))) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(t + 1);
    }
    return text.empty() ? "none" : text;
}

struct Hmsf {
    int h, m, s, f;
};
Hmsf Split(int32_t frame) {
    return {frame / (kFramesPerSecond * 3600), frame / (kFramesPerSecond * 60) % 60, frame / kFramesPerSecond % 60,
            frame % kFramesPerSecond};
}

// Two uppercase hex digits of the low byte only. For example, 0x14F gives "4F".
std::string Hex(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// Returns nullptr for a code this recorder does not know. Run and Receive test for null before
// printing the name.
const char* CommandName(int code) {
    switch (code) {
    case kStop: return "STOP";
    case kPlay: return "PLAY";
    case kDeferredPlay: return "DEFERRED PLAY";
    case kFastForward: return "FAST FORWARD";
    case kRewind: return "REWIND";
    case kRecordStrobe: return "RECORD STROBE";
    case kRecordExit: return "RECORD EXIT";
    case kJogOn: return "JOG ON";
    case kJogOff: return "JOG OFF";
    case kWrite: return "WRITE";
    case kMaskedWrite: return "MASKED WRITE";
    case kLocate: return "LOCATE";
    case kStep: return "STEP";
    default: return nullptr;
    }
}

} // namespace

std::string FrameText(int32_t frame) {
    // Out-of-range frames are clamped first, so negative or oversized input still prints as a
    // valid time.
    const auto [h, m, s, f] = Split(std::clamp(frame, 0, kLastFrame));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", h, m, s, f);
    return buf;
}

const char* TransportName(Transport t) {
    switch (t) {
    case Transport::Stopped: return "STOP";
    case Transport::Playing: return "PLAY";
    case Transport::FastForward: return "FAST FORWARD";
    case Transport::Rewinding: return "REWIND";
    case Transport::Jog: return "JOG";
    }
    return "?";
}

// The device id is masked to 7 bits (for example, 0x85 becomes 0x05), so it fits as a data byte in
// SetReady's reports.
Recorder::Recorder(SendFn send, EventFn event, int deviceId)
    : send_(std::move(send)), event_(std::move(event)), deviceId_(deviceId & 0x7F) {}

// ------------------------------------------------------------- receiving

// F0 7F <device> 06 <command> [<command> ...] F7. Commands 40..77 carry a
// count byte and that many data bytes; the others carry none; 00 opens an
// extension this recorder cannot delimit. Every read is checked: a message
// that ends early fails here, before anything is obeyed.
bool Recorder::Parse(const Bytes& message, std::vector<Command>& commands) {
    try {
        const int size = static_cast<int>(message.size());
        // Checks the header and the trailing F7. Byte 3, the device id, is not compared with
        // deviceId_. Six bytes is the shortest message: F0 7F dev 06 cmd F7.
        if (size < 6 || ByteAt(message, 1) != 0xF0 || ByteAt(message, 2) != 0x7F || ByteAt(message, 4) != 0x06 ||
            ByteAt(message, size) != 0xF7)
            return false;
        // Every byte between F0 and F7 must be a 7-bit data byte. This is also why a count byte
        // can only read above 0x7F when it lands on the F7 itself.
        for (int pos = 2; pos < size; ++pos)
            if (ByteAt(message, pos) > 0x7F) return false;
        int pos = 5;
        const int end = size;  // position of F7
        while (pos < end) {
            const int code = ByteAt(message, pos++);
            if (code == 0x00) return false;
            Command c{code, {}};
            if (code >= 0x40 && code <= 0x77) {
                // At the F7 itself the count reads as F7 and runs past the end.
                const int count = ByteAt(message, pos++);
                // Example: in F0 7F 00 06 44 06 01 01 02 03 04 00 F7 (13 bytes), LOCATE's count 06
                // is read at position 6. pos becomes 7, and 7 + 6 = 13 does not pass end, so data
                // is positions 7 to 12.
                if (pos + count > end) throw RunTimeError::subscript();
                // substr takes 0-based offsets, so 1-based pos maps to pos - 1.
                c.data = message.substr(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(count));
                pos += count;
            }
            commands.push_back(std::move(c));
        }
        return true;
    } catch (const RunTimeError&) {
        return false;
    }
}

void Recorder::Receive(const Bytes& message, Nanos now) {
    // Brings time code up to date before anything moves. This makes commands act on the position
    // at the moment of arrival.
    Advance(now);
    std::vector<Command> commands;
    if (!Parse(message, commands)) {
        // Only messages with an MMC command header are reported. Other SysEx is dropped without a
        // note.
        if (message.size() >= 4 && static_cast<unsigned char>(message[0]) == 0xF0 &&
            static_cast<unsigned char>(message[1]) == 0x7F && message[3] == 0x06)
            Note("ignored a malformed MMC message of " + std::to_string(message.size()) + " bytes");
        return;
    }
    for (const Command& c : commands) {
        try {
            // Uses now_ rather than now, because Advance never lets the clock go back.
            Run(c, now_);
        } catch (const RunTimeError&) {
            // A command whose data is short is skipped, and the commands after it still run.
            Note(std::string("ignored a short ") + (CommandName(c.code) ? CommandName(c.code) : "command"));
        }
    }
    // Emits anything the commands made due at once. For example, after PLAY nextQuarter_ is 0 and
    // the tick count is 0, so the first quarter frame leaves now.
    Advance(now_);
}

void Recorder::Run(const Command& c, Nanos now) {
    const char* name = CommandName(c.code);
    if (!name) {
        Note("ignored command " + Hex(c.code));
        return;
    }
    const Bytes& d = c.data;
    // Data positions count from 1, as in ByteAt.
    auto data = [&](int pos) { return ByteAt(d, pos); };

    switch (c.code) {
    case kStop:
        Note("command STOP");
        Halt(Transport::Stopped, now);
        SendFullFrame();
        return;
    case kPlay:
    // DEFERRED PLAY is obeyed just like PLAY.
    case kDeferredPlay:
        Note(std::string("command ") + name);
        Roll(Transport::Playing, now);
        return;
    case kFastForward:
        Note("command FAST FORWARD");
        Roll(Transport::FastForward, now);
        return;
    case kRewind:
        Note("command REWIND");
        Roll(Transport::Rewinding, now);
        return;
    case kRecordStrobe:
        Note("command RECORD STROBE");
        if (ready_ == 0) {
            Note("record refused: no track is ready");
            return;
        }
        if (transport_ == Transport::FastForward || transport_ == Transport::Rewinding) {
            Note("record refused: winding");
            return;
        }
        // Strobing from Stopped or Jog also starts the tape, so a take always begins while
        // playing.
        if (transport_ != Transport::Playing) Roll(Transport::Playing, now);
        if (!recording_) StartRecording();
        return;
    case kRecordExit:
        Note("command RECORD EXIT");
        if (recording_) StopRecording();
        return;
    case kJogOn:
        Note("command JOG ON");
        if (transport_ != Transport::Jog) {
            // The full frame is sent only if the tape was moving. Jogging from rest has no new
            // position to report.
            const bool rolling = speed_ != 0;
            Halt(Transport::Jog, now);
            if (rolling) SendFullFrame();
        }
        return;
    case kJogOff:
        Note("command JOG OFF");
        if (transport_ == Transport::Jog) Halt(Transport::Stopped, now);
        return;
    case kWrite: {
        // <name> <data> pairs; only TRACK RECORD READY is known, as a bitmap
        // <length> <bytes>. It replaces the whole field: bytes left out are 0.
        int pos = 1;
        // Fields are processed in order. An unknown field name stops the loop, but fields before
        // it have already been applied.
        while (pos <= static_cast<int>(d.size())) {
            if (data(pos) != kTrackRecordReady) {
                Note("ignored WRITE of field " + Hex(data(pos)));
                return;
            }
            const int length = data(pos + 1);
            uint32_t ready = 0;
            for (int t = 0; t < kTrackCount; ++t) {
                const auto bit = TrackBitOf(t);
                // Tracks whose byte lies beyond length are read as safe, so a short bitmap clears
                // them.
                if (bit.byte < length && (data(pos + 2 + bit.byte) & bit.mask)) ready |= 1u << t;
            }
            // Touches the last byte of the bitmap, so a truncated bitmap throws before SetReady
            // changes anything.
            if (length > 0) (void)data(pos + 1 + length);  // the whole bitmap is there
            Note("command WRITE track record ready");
            SetReady(ready);
            pos += 2 + length;
        }
        return;
    }
    case kMaskedWrite: {
        // <name> <byte number> <mask> <data>
        if (data(1) != kTrackRecordReady) {
            Note("ignored MASKED WRITE of field " + Hex(data(1)));
            return;
        }
        const int byte = data(2), mask = data(3), bits = data(4);
        // Starts from the current bitmap, so tracks outside the mask keep their state. Only bits 0
        // to 6 exist in a data byte.
        uint32_t ready = ready_;
        for (int bit = 0; bit < 7; ++bit) {
            if (!(mask & (1 << bit))) continue;
            const int t = TrackPositionOf(byte, bit);
            if (t < 0 || t >= kTrackCount) continue;
            if (bits & (1 << bit))
                ready |= 1u << t;
            else
                ready &= ~(1u << t);
        }
        Note("command MASKED WRITE track record ready");
        SetReady(ready);
        return;
    }
    case kLocate: {
        if (data(1) != kLocateTarget) {
            Note("ignored LOCATE sub-command " + Hex(data(1)));
            return;
        }
        // The top bits of the hours byte carry a rate, which is masked off here; the time is taken
        // as given, whatever rate it names.
        const int h = data(2) & 0x1F, m = data(3), s = data(4), f = data(5);
        if (h > 23 || m > 59 || s > 59 || f >= kFramesPerSecond) {
            Note("ignored LOCATE to a time that does not exist");
            return;
        }
        const int32_t frame = ((h * 60 + m) * 60 + s) * kFramesPerSecond + f;
        Note("command LOCATE " + FrameText(frame));
        // While jogging, LOCATE keeps the Jog state. From any other state the tape stops first, so
        // speed_ is 0 before MoveTo.
        if (transport_ != Transport::Jog) Halt(Transport::Stopped, now);
        MoveTo(int64_t{frame} * kQuarters, now);
        SendFullFrame();
        return;
    }
    case kStep: {
        const int step = data(1);
        // Bit 6 is the sign and bits 0 to 5 the size: 0x43 steps back 3 frames, 0x05 steps forward
        // 5.
        const int frames = (step & 0x40) ? -(step & 0x3F) : (step & 0x3F);
        Note("command STEP " + std::string(frames < 0 ? "" : "+") + std::to_string(frames));
        if (transport_ != Transport::Jog) Halt(Transport::Stopped, now);
        // After Halt, anchorPos_ stands on a whole frame, so the result does too. Clamping keeps
        // that true, because both limits are multiples of 4.
        MoveTo(anchorPos_ + int64_t{frames} * kQuarters, now);
        SendFullFrame();
        return;
    }
    default:
        return;
    }
}

// ------------------------------------------------------------ the clock

int64_t Recorder::PositionAt(Nanos now) const {
    // At rest the anchor is the position. When moving, the position is the anchor plus speed times
    // elapsed ticks, held within the tape.
    if (speed_ == 0) return anchorPos_;
    return std::clamp<int64_t>(anchorPos_ + speed_ * TicksAt(anchorTime_, now), 0, kLastPosition);
}

int32_t Recorder::Frame() const { return static_cast<int32_t>(PositionAt(now_) / kQuarters); }

// Gives the moment Advance next has work. Stopped and Jog never need it, so they return the
// maximum time.
Nanos Recorder::NextDue() const {
    switch (transport_) {
    case Transport::Playing:
        return TickTime(anchorTime_, nextQuarter_);
    case Transport::FastForward:
    case Transport::Rewinding: {
        const int64_t distance = speed_ > 0 ? kLastPosition - anchorPos_ : anchorPos_;
        // Ticks until the wind reaches its limit, rounded up. Rewinding from 25 gives (25 + 9) /
        // 10 = 3 ticks, after which PositionAt clamps to 0.
        const int64_t ticks = (distance + kWindSpeed - 1) / kWindSpeed;
        return std::min(nextFullFrame_, TickTime(anchorTime_, ticks));
    }
    default:
        return Nanos::max();
    }
}

void Recorder::Advance(Nanos now) {
    // The clock only moves forward. An earlier moment is treated as now_.
    now_ = std::max(now_, now);
    now = now_;
    if (transport_ == Transport::Playing) {
        const int64_t ticks = TicksAt(anchorTime_, now);
        const int64_t endTick = kLastPosition - anchorPos_;
        // At most one quarter frame is sent per call, so the caller must run Advance at each
        // NextDue.
        if (nextQuarter_ <= ticks && nextQuarter_ <= endTick) {
            if (nextQuarter_ == ticks) {
                SendQuarterFrame(anchorPos_ + nextQuarter_);
                ++nextQuarter_;
            } else {
                // Late by more than a quarter frame: what is overdue is not
                // sent in a burst; the next sequence starts on time.
                const int64_t next = anchorPos_ + ticks + 1;
                // Skips to the first tick after now whose position starts a sequence. With
                // anchorPos_ 0 and ticks 5, next is 6 and 6 + (8 - 6) % 8 gives 8.
                nextQuarter_ = ticks + 1 + (8 - next % 8) % 8;
            }
        }
        if (ticks >= endTick) {
            Note("end of tape");
            Halt(Transport::Stopped, now);
            SendFullFrame();
        }
        return;
    }
    if (transport_ == Transport::FastForward || transport_ == Transport::Rewinding) {
        const int64_t position = PositionAt(now);
        const int64_t limit = speed_ < 0 ? 0 : kLastPosition;
        if (position == limit) {
            Note(limit == 0 ? "rewound to zero" : "end of tape");
            Halt(Transport::Stopped, now);
            SendFullFrame();
            return;
        }
        if (now >= nextFullFrame_) {
            SendFullFrame();
            // Skips missed periods instead of sending them. Being 250 ms late gives 250 / 100 + 1
            // = 3 periods, so the next full frame is due 50 ms from now.
            const int64_t periods = (now - nextFullFrame_) / kFullFrameEvery + 1;
            nextFullFrame_ += periods * kFullFrameEvery;
        }
    }
}

void Recorder::Roll(Transport t, Nanos now) {
    // A repeated PLAY or wind does not re-anchor, so a running quarter-frame sequence is not
    // restarted.
    if (transport_ == t) return;
    // The position is taken while the old anchor and speed still apply; after re-anchoring it
    // would be lost.
    const int64_t position = PositionAt(now);
    // Recording happens only while playing, so a change to winding ends the take.
    if (recording_ && t != Transport::Playing) StopRecording();
    anchorPos_ = position;
    anchorTime_ = now;
    transport_ = t;
    if (t == Transport::Playing) {
        speed_ = 1;
        nextQuarter_ = 0;
    } else {
        speed_ = t == Transport::FastForward ? kWindSpeed : -kWindSpeed;
        // Makes the first full frame of the wind due at once.
        nextFullFrame_ = now;
    }
    Note(std::string("transport ") + TransportName(t) + " from " + FrameText(Frame()));
}

void Recorder::Halt(Transport t, Nanos now) {
    const bool changed = transport_ != t;
    // At rest the position stands on a whole frame.
    anchorPos_ = PositionAt(now) / kQuarters * kQuarters;
    anchorTime_ = now;
    speed_ = 0;
    if (recording_) StopRecording();
    transport_ = t;
    // The state change is always applied, but it is noted only when the transport actually
    // changes; a STOP while stopped is silent.
    if (changed) Note(std::string("transport ") + TransportName(t) + " at " + FrameText(Frame()));
}

void Recorder::MoveTo(int64_t position, Nanos) {
    // Ignores the time and keeps the old anchorTime_. This holds only because speed_ is 0 at every
    // caller, so PositionAt ignores the time.
    anchorPos_ = std::clamp<int64_t>(position, 0, kLastPosition);
}

// ------------------------------------------------------------- recording

void Recorder::StartRecording() {
    recording_ = true;
    // Start and end begin equal; StopRecording sets the end.
    take_ = Take{ready_, Frame(), Frame()};
    Note("record on at " + FrameText(take_.startFrame) + ", tracks " + TrackList(ready_));
}

void Recorder::StopRecording() {
    recording_ = false;
    take_.endFrame = Frame();
    takes_.push_back(take_);
    Note("record off at " + FrameText(take_.endFrame));
    Note("take " + std::to_string(takes_.size()) + ": tracks " + TrackList(take_.tracks) + " from " +
         FrameText(take_.startFrame) + " to " + FrameText(take_.endFrame));
}

void Recorder::SetReady(uint32_t ready) {
    // Bits that differ between old and new. Only these tracks are reported, and writing the same
    // bitmap again does nothing.
    const uint32_t changed = ready ^ ready_;
    if (!changed) return;
    // A change while recording ends the take; the tracks still ready go on
    // in a new one.
    const bool wasRecording = recording_;
    if (wasRecording) StopRecording();
    ready_ = ready;
    for (int t = 0; t < kTrackCount; ++t) {
        if (!(changed & (1u << t))) continue;
        const bool on = ready & (1u << t);
        const auto bit = TrackBitOf(t);
        // MASKED WRITE report: F0 7F <dev> 06 41 04 4F <byte> <mask> <data> F7
        send_(Bytes{'\xF0', '\x7F', static_cast<char>(deviceId_), '\x06', '\x41', '\x04', '\x4F',
                    static_cast<char>(bit.byte), static_cast<char>(bit.mask), static_cast<char>(on ? bit.mask : 0),
                    '\xF7'});
        Note("track " + std::to_string(t + 1) + (on ? " ready" : " safe"));
    }
    // If no track remains ready, the tape plays on without recording.
    if (wasRecording && ready_ != 0) StartRecording();
}

// ------------------------------------------------------------- time code

void Recorder::SendFullFrame() {
    // Time code always goes to device 7F, the all-call, rather than deviceId_.
    const auto [h, m, s, f] = Split(Frame());
    // Full frame: F0 7F 7F 01 01 <rate and hours> <mn> <sc> <fr> F7
    send_(Bytes{'\xF0', '\x7F', '\x7F', '\x01', '\x01', static_cast<char>((kRate30 << 5) | h), static_cast<char>(m),
                static_cast<char>(s), static_cast<char>(f), '\xF7'});
}

// Quarter frame F1 0nnn dddd: piece nnn of the time at the sequence's
// piece 0, frames low and high nibble, seconds, minutes, hours; piece 7
// carries the rate in bits 1 and 2. Sequences start on even frames, so
// every second, and so every minute, begins with a piece 0 (a receiver
// counts the minute up there); play from an odd frame starts at piece 4.
void Recorder::SendQuarterFrame(int64_t position) {
    // Example: position 13 is piece 5 of the sequence that starts at 8, which is frame 2; piece 5
    // carries the high nibble of that frame's minutes.
    const int piece = static_cast<int>(position % 8);
    const auto [h, m, s, f] = Split(static_cast<int32_t>((position - piece) / kQuarters));
    int nibble = 0;
    switch (piece) {
    case 0: nibble = f & 15; break;
    case 1: nibble = f >> 4; break;
    case 2: nibble = s & 15; break;
    case 3: nibble = s >> 4; break;
    case 4: nibble = m & 15; break;
    case 5: nibble = m >> 4; break;
    case 6: nibble = h & 15; break;
    default: nibble = (kRate30 << 1) | (h >> 4); break;
    }
    // The status byte is F1; the data byte is the piece in bits 4 to 6 with the nibble below it.
    send_(Bytes{'\xF1', static_cast<char>(piece << 4 | nibble)});
}

void Recorder::Note(const std::string& line) const {
    // Events are dropped if no handler is set.
    if (event_) event_(line);
}

} // namespace vt::recorder
