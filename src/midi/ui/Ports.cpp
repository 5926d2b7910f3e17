#include "midi/ui/Ports.h"

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"

namespace vt::ui {

void Ports::InputDevCombo_Click() {
    auto& in = *f_.MIDIInput1;
    in.PortCommand(midi::Stop);
    for (int n = 0; in.PortState() != midi::Stopped && n < kWaitReads; ++n) {}
    in.PortCommand(midi::Close);
    for (int n = 0; in.PortState() != midi::Closed && n < kWaitReads; ++n) {}
    in.setDeviceIndex(static_cast<int16_t>(f_.w.InputDevCombo->currentIndex()));
    in.PortCommand(midi::Open);
    in.PortCommand(midi::Start);
}

void Ports::OutputDevCombo_Click() {
    f_.MIDIOutput1->setDeviceIndex(static_cast<int16_t>(f_.w.OutputDevCombo->currentIndex() - 1));
}

void Ports::MMCDevNumCombo_Click() {
    const int pos = f_.w.MMCDevNumCombo->currentIndex();
    f_.st.MidiDevID[0] = static_cast<int16_t>(pos);
    f_.w.TrkDevNumCombo[0]->selectFromCode(pos);
    f_.mmc.MMC_CmndInit();
}

void Ports::TrkDevNumCombo_Click(int16_t Index) {
    const int pos = f_.w.TrkDevNumCombo[Index]->currentIndex();
    f_.st.MidiDevID[Index] = static_cast<int16_t>(pos);
    if (Index == 0) f_.w.MMCDevNumCombo->selectFromCode(pos);
}

void Ports::SetMidiDevIDLock(bool) {}

void Ports::MidiReset_Click() {}

void Ports::MIDIInput1_Error(int, const std::string&) {}

void Ports::MIDIOutput1_Error(int, const std::string&) {}

} // namespace vt::ui
