#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace vt {

// Program-wide state shared by the subsystems. One instance lives in the
// main window; every subsystem receives it by reference.
// Flags that the recorder-facing logic compares with 1 (RecordActive,
// AutoLoopEnabled) stay numbers; the others are plain bools.
struct SharedState {
    // Device numbers of machines 1..3: list positions 0..127, 127 = "All".
    std::array<int16_t, 3> MidiDevID{0, 0, 0};
    bool MidiDevIDLock = false;
    int16_t MDM_TrkMode = 1;        // 1 = up to three 8-track machines, 3 = one 24-track
    int16_t MDM_DevType = 0;        // 0 = WRITE of the bitmap, 1 = MASKED WRITE of one bit
    int16_t ProgDisplayMode = 2;    // 0 Basic, 1 Intermediate, 2 Advanced, 3 Debug
    bool OneTouchRecord = false;
    int16_t ScrubSensitivityNdx = 0;
    int16_t ScrubDivisor = 1;       // pixels of horizontal travel per scrub step
    int16_t ScrubDivisorNeg = -1;   // always -ScrubDivisor
    int16_t ScrubLastX = 0;         // pointer X of the last left-button event on the Jog lamp

    int16_t TransportState = 0;     // 0 stop, 1 play, 2 rew, 3 ff, 4 jog on, 5 jog just off, 6..9 steps
    int16_t RecordActive = 0;       // 1 while recording
    bool TransportLock = false;
    bool JogActive = false;
    bool CtrlKeyDown = false;

    int16_t AutoPunchState = 0;     // 0 idle, 1 wait in, 2 wait out, 3 punched out
    bool AutoPunchInEnabled = false;
    bool AutoPunchOutEnabled = false;
    int16_t AutoLoopEnabled = 0;

    std::string ProgramTitle = "Velotrak";
    std::string ProgramVersion = "0.69b";
    std::string ProgramDate = "2002.10.16";
    std::string CrLf = "\r\n";
    std::string LastCfgPointerFile;

    std::array<bool, 24> TrackArmed{};
    bool TrackArmBlink = true;
    bool RecButtonBlink = true;
    bool JogLampBlink = false;
    bool BlinkPhase = false;        // flips every 500 ms (kept with the time code record)

    int16_t MtcPiecesSeen = 0;      // bit n set when piece n arrived; 255 = time valid
    int32_t TimeCodeValue = 0;      // hhmmssff

    int32_t PunchInTrigger = 0;
    int32_t PunchOutTrigger = 0;
    int32_t LoopTrigger = 0;
    int32_t LoopReturnTime = 0;
    int16_t AutoActionPhase = 0;
    int16_t LoopDelayStep = 0;
    // True only while the loop sequence itself presses Stop, the one Stop
    // that does not cancel the sequence.
    bool LoopSequenceStopping = false;
    // The loop was due on a tested piece that could not start it, or whose
    // piece never arrived: it starts at the next quarter frame that can.
    bool LoopOverdue = false;
    // The piece of the last quarter frame handled while playing; -1 none.
    int16_t LastPiece = -1;
    // While the automation check of a quarter frame runs (the automatic
    // punch in and out): the frame at which that quarter frame arrived, on
    // the MIDI system's clock (JACK's frame counter); -1 at all other times
    // and where the system tells none. The commands it sends then leave a
    // fixed latency after that frame (TimedSendFrame).
    int64_t TimedTriggerFrame = -1;

    int16_t LocateEventNdx = -1;
    bool LocateEventEditing = false;

    // True while a command from outside the window (the remote control)
    // runs: the handlers it runs leave the keyboard focus where it is and
    // start no label editing, as the user at the window is not the one
    // who clicked.
    bool CommandFromOutside = false;
};

} // namespace vt
