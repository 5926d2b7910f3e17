#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// Hot keys, and jog and scrub with the mouse on the Jog lamp.
class HotKeys {
public:
    explicit HotKeys(MainFrm& f) : f_(f) {}
    // Keys reach these before the focused control; setting the key to 0
    // swallows it.
    void Form_KeyDown(int& KeyCode, int Shift);
    void Form_KeyPress(int& KeyAscii);
    void Form_KeyUp(int& KeyCode, int Shift);
    // Scrubbing on the Jog lamp and its resolution.
    void JogLamp_MouseDown(int Button, int Shift, int X, int Y);
    void JogLamp_MouseMove(int Button, int Shift, int X, int Y);
    void menuScrubSensitivity_Click(int16_t Index);
private:
    [[maybe_unused]] MainFrm& f_;
};

} // namespace vt::ui
