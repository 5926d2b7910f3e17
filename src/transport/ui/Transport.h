#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// The transport commands, the transport lock and the lamps.
class Transport {
public:
    explicit Transport(MainFrm& f) : f_(f) {}
    // One handler for the five transport buttons and the five commands
    // without a button (jog on/off, jog and shuttle steps); hot keys,
    // scrubbing and the automation press them through it as well.
    void Command1_Click(int16_t Index);
    void menuRecordLock_Click(int16_t Index);
    // The 500 ms lamp tick: REC button, armed track buttons, Jog lamp.
    void Timer1_Timer();
    // REC back to button face, not recording, armed tracks blink. Sends nothing.
    void ClearRecordState();
private:
    MainFrm& f_;
};

} // namespace vt::ui
