/*
 * Handles the main window's MIDI port controls: picking the input and output devices, and the
 * device-number lists, where the MMC list and track list 0 share MidiDevID[0] and mirror each
 * other. It also covers the lock that disables all six lists, the debug-only "MIDI Reset" and the
 * MIDI components' error events. The input port is restarted by Stop, Close, a new device, Open
 * and Start. The reset sends the same commands plus Reset with no waiting, and traces a port
 * report before and after.
 */
#include "midi/ui/Ports.h"

#include <QAction>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"

namespace vt::ui {

namespace {
// The port report of "MIDI Reset": four lines, numbers in plain decimal.
void TracePortReport(MainFrm& f) {
    auto& in = *f.MIDIInput1;
    auto& out = *f.MIDIOutput1;
    auto& trace = f.trace;
    trace.DebugTrace("Input DevID: " + std::to_string(in.DeviceIndex()) + "  ProdID: " +
                     std::to_string(in.DeviceProductId()) + "  " + in.DeviceName());
    trace.DebugTrace("Input DevHandle: " + std::to_string(in.DeviceHandle()) + "  State: " +
                     std::to_string(in.PortState()));
    trace.DebugTrace("Output DevID: " + std::to_string(out.DeviceIndex()) + "  ProdID: " +
                     std::to_string(out.DeviceProductId()) + "  " + out.DeviceName());
    trace.DebugTrace("Output DevHandle: " + std::to_string(out.DeviceHandle()) + "  State: " +
                     std::to_string(out.PortState()));
}
} // namespace

void Ports::InputDevCombo_Click() {
    auto& in = *f_.MIDIInput1;
    in.PortCommand(midi::Stop);
    // A busy loop with no sleep: it reads PortState until Stopped or the counter runs out, and
    // Close is sent either way.
    for (int n = 0; in.PortState() != midi::Stopped && n < kWaitReads; ++n) {}
    in.PortCommand(midi::Close);
    for (int n = 0; in.PortState() != midi::Closed && n < kWaitReads; ++n) {}
    in.setDeviceIndex(static_cast<int16_t>(f_.w.InputDevCombo->currentIndex()));
    in.PortCommand(midi::Open);
    in.PortCommand(midi::Start);
}

void Ports::OutputDevCombo_Click() {
    // The output list is one place ahead of the device index: position 0 gives -1, and position 1
    // gives 0.
    f_.MIDIOutput1->setDeviceIndex(static_cast<int16_t>(f_.w.OutputDevCombo->currentIndex() - 1));
}

void Ports::MMCDevNumCombo_Click() {
    const int pos = f_.w.MMCDevNumCombo->currentIndex();
    f_.st.MidiDevID[0] = static_cast<int16_t>(pos);
    f_.w.TrkDevNumCombo[0]->selectFromCode(pos);
    // Runs only after the new number is stored in MidiDevID[0].
    f_.mmc.MMC_CmndInit();
}

void Ports::TrkDevNumCombo_Click(int16_t Index) {
    const int pos = f_.w.TrkDevNumCombo[Index]->currentIndex();
    f_.st.MidiDevID[Index] = static_cast<int16_t>(pos);
    // Only list 0 mirrors back to the MMC list, and no MMC_CmndInit runs here.
    if (Index == 0) f_.w.MMCDevNumCombo->selectFromCode(pos);
}

void Ports::SetMidiDevIDLock(bool LockState) {
    // The lock only disables the lists; ports and numbers stay as they are.
    auto& w = f_.w;
    w.menuOptions[5]->setChecked(LockState);
    f_.st.MidiDevIDLock = LockState;
    for (QWidget* list : {static_cast<QWidget*>(w.InputDevCombo), static_cast<QWidget*>(w.OutputDevCombo),
                          static_cast<QWidget*>(w.MMCDevNumCombo), static_cast<QWidget*>(w.TrkDevNumCombo[0]),
                          static_cast<QWidget*>(w.TrkDevNumCombo[1]), static_cast<QWidget*>(w.TrkDevNumCombo[2])})
        list->setEnabled(!LockState);
}

void Ports::MidiReset_Click() {
    // Outside debug mode the reset does nothing, not even the restart.
    if (!f_.trace.debugMode()) return;
    TracePortReport(f_);
    // Restart the input port, with no waiting between the commands.
    auto& in = *f_.MIDIInput1;
    struct Step { const char* line; midi::PortCmd cmd; };
    for (Step s : {Step{"Minput Stop", midi::Stop}, Step{"Minput Close", midi::Close}, Step{"Minput Open", midi::Open},
                   Step{"Minput Reset", midi::Reset}, Step{"Minput Start", midi::Start}}) {
        f_.trace.DebugTrace(s.line);
        in.PortCommand(s.cmd);
    }
    TracePortReport(f_);
}

void Ports::MIDIInput1_Error(int, const std::string&) {
    // Input component errors are dropped.
}

void Ports::MIDIOutput1_Error(int, const std::string& ErrorMessage) {
    // In debug mode the error is only traced with "OUT "; otherwise a message box shows it.
    if (f_.trace.debugMode()) {
        f_.trace.DebugTrace("OUT " + ErrorMessage);
        return;
    }
    f_.MsgBox(ErrorMessage, "MMC Midi Output Error");
}

} // namespace vt::ui
