#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "midi/MtcTime.h"

namespace vt::ui {
class MainFrm;

// Incoming MIDI: the time code and the recorder's track status.
class InputHandler {
public:
    explicit InputHandler(MainFrm& f) : f_(f) {}

    // Message event of the input port: drains the queue. Quarter frames are
    // assembled into `mtc`; full frames set the shown time; track-status
    // reports light the track buttons; everything but quarter frames is
    // traced ("R>") with the "Input" box in debug mode. A failing message
    // is reported as "MIDI Input Error: ..." and dropped, and the event ends:
    // messages still waiting are handled at the next event.
    void MIDIInput1_Message();
    // Overrun event of the input port (the MIDI system dropped input before
    // it was read): a "MIDI Input Error: ..." line in debug mode, nothing
    // otherwise.
    void MIDIInput1_Overrun(int code, const std::string& text);
    // Change of the time display's caption: stops a rewind at zero.
    void TimeDisplay_Change();

    // The time being assembled from quarter frames, and the text last shown.
    midi::MtcTime mtc;

    // The automation check, given the piece (0..7) of the quarter frame that
    // triggered it. Runs inside the Message event, for every quarter frame
    // whose phase (piece mod 4) equals AutoActionPhase while playing; an
    // error it raises takes the handler's error path. Empty: nothing runs.
    std::function<void(int16_t piece)> automationCheck;
    // While playing, around every quarter frame: before it is applied, with
    // its piece (the automation notes a tested piece that never came), and
    // after it, for the pieces that are not of the action phase (a loop
    // that a tested piece could not start starts late). Empty: nothing.
    std::function<void(int16_t piece)> beforeQuarterFrame;
    std::function<void(int16_t piece)> otherQuarterFrame;

private:
    void showTime();
    // In debug mode: a trace line when commands sent for a frame (the
    // automatic punches) left after it since the last look.
    void traceLateCommands();
    uint64_t lateTraced_ = 0;
    MainFrm& f_;
};

} // namespace vt::ui
