#pragma once
#include <cstddef>
#include <cstdint>

#include "app/RunTimeError.h"

#include "midi/MidiBackend.h"
#include "mmc/MmcMessages.h"

namespace vt::ui {
class MainFrm;

// The prebuilt transport messages and the one procedure through which
// every outgoing message leaves.
class MmcOutput {
public:
    explicit MmcOutput(MainFrm& f) : f_(f) {}

    // Rebuilds the twelve prebuilt messages from MidiDevID(0). Sends nothing.
    void MMC_CmndInit();
    mmc::Message MMC_BuildCmd(int16_t CmdVal) const;
    mmc::Message MMC_BuildLocate(int16_t hr, int16_t mn, int16_t sc, int16_t fr) const;
    // Hands one message to the output port: Open, SendText, SendStatus 240,
    // Send, Close. While a quarter frame's automation check runs
    // (TimedTriggerFrame), the message leaves a fixed latency after that
    // quarter frame arrived, where the MIDI system can place it; all others
    // leave at once. True when handed over; false for an empty message or a
    // failing step (reported in the trace in debug mode, nowhere else).
    bool MMC_Out(const mmc::Message& MMC_Cmd);
    // MMC_Out's failure path for a message of `length` bytes: its two lines
    // straight into the trace in debug mode, nothing otherwise. Also for a
    // message that was handed over and then did not leave (the MIDI system
    // refused it), once that is known.
    void MMC_OutFailed(std::size_t length, const RunTimeError& e);

    mmc::CommandSet cmds;  // empty until MMC_CmndInit first runs

private:
    midi::FrameTime sendFrame() const;
    MainFrm& f_;
};

} // namespace vt::ui
