#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// The port lists, the device-number lists, their lock, "MIDI Reset" and the
// error events of the MIDI components.
class Ports {
public:
    explicit Ports(MainFrm& f) : f_(f) {}

    // Restarts the input port on the chosen device. Each wait polls the port
    // state at most 4097 times and then goes on regardless.
    void InputDevCombo_Click();
    void OutputDevCombo_Click();
    void MMCDevNumCombo_Click();
    void TrkDevNumCombo_Click(int16_t Index);

    void SetMidiDevIDLock(bool LockState);
    void MidiReset_Click();
    void MIDIInput1_Error(int ErrorCode, const std::string& ErrorMessage);
    void MIDIOutput1_Error(int ErrorCode, const std::string& ErrorMessage);

    static constexpr int kWaitReads = 4096;  // counter limit: 4097 reads in all

private:
    MainFrm& f_;
};

} // namespace vt::ui
