#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// Incoming MIDI: the time code and the recorder's track status.
class InputHandler {
public:
    explicit InputHandler(MainFrm& f) : f_(f) {}
    // Message event of the input port: drains the queue.
    void MIDIInput1_Message();
    // Change of the time display's caption: stops a rewind at zero.
    void TimeDisplay_Change();
private:
    [[maybe_unused]] MainFrm& f_;
};

} // namespace vt::ui
