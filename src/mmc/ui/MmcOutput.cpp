/*
 * Binds the device-free MMC builders to the device byte in MidiDevID[0] and sends finished
 * messages through MIDIOutput1 as one open-send-close cycle, stamped with a frame time chosen by
 * sendFrame; a RunTimeError from any step goes to MMC_OutFailed.
 */
#include "mmc/ui/MmcOutput.h"

#include <QCheckBox>

#include "app/ui/MainFrm.h"
#include "midi/jack/TimedPlacement.h"

namespace vt::ui {

// This is a snapshot: a later change of MidiDevID[0] reaches cmds only when this runs again, while
// the two builders below read it on every call.
void MmcOutput::MMC_CmndInit() { cmds = mmc::BuildCommandSet(f_.st.MidiDevID[0]); }

mmc::Message MmcOutput::MMC_BuildCmd(int16_t CmdVal) const {
    return mmc::MMC_BuildCmd(f_.st.MidiDevID[0], CmdVal);
}

mmc::Message MmcOutput::MMC_BuildLocate(int16_t hr, int16_t mn, int16_t sc, int16_t fr) const {
    return mmc::MMC_BuildLocate(f_.st.MidiDevID[0], hr, mn, sc, fr);
}

bool MmcOutput::MMC_Out(const mmc::Message& MMC_Cmd) {
    bool result = false;
    // An empty message, such as any member of cmds before MMC_CmndInit, returns false without
    // opening the port.
    if (MMC_Cmd.empty()) return false;
    try {
        auto& out = *f_.MIDIOutput1;
        out.PortCommand(midi::Open);
        out.SendText(MMC_Cmd);
        out.SendStatus(240);
        out.setSendFrame(sendFrame());
        out.PortCommand(midi::Send);
        out.PortCommand(midi::Close);
        result = true;
        if (f_.trace.option(1) && f_.trace.debugMode())
            f_.trace.DebugTrace(mmc::TraceLine("T>", MMC_Cmd));
    } catch (const RunTimeError& e) {
        MMC_OutFailed(MMC_Cmd.size(), e);
    }
    return result;
}

midi::FrameTime MmcOutput::sendFrame() const {
    // A negative trigger frame or no backend gives kNoFrameTime, and the message leaves at once;
    // so does a failed cycle count read below.
    if (f_.st.TimedTriggerFrame < 0 || !f_.backend) return midi::kNoFrameTime;
    midi::CycleCounts cycles;
    if (!f_.backend->cycleCounts(cycles)) return midi::kNoFrameTime;
    return midi::TimedSendFrame(f_.st.TimedTriggerFrame, cycles.frames);
}

void MmcOutput::MMC_OutFailed(std::size_t length, const RunTimeError& e) {
    // Straight into the list, past the line limit, and only in debug mode.
    f_.trace.appendDirect("Error: MMC_Out - Len:" + std::to_string(length));
    f_.trace.appendDirect("Error: " + std::to_string(e.number()) + " " + e.description());
}

} // namespace vt::ui
