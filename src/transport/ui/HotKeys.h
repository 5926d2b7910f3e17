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
    // swallows it. KeyCode is a key code (17 Ctrl, 32 space, 46 Delete,
    // 49..53 the top-row digits), KeyAscii the typed character.
    void Form_KeyDown(int& KeyCode, int Shift);
    void Form_KeyPress(int& KeyAscii);
    void Form_KeyUp(int& KeyCode, int Shift);
    // The main window became the active window again: Ctrl may have been
    // released while another window had the keyboard.
    void Form_Activate(bool ctrlHeld);
    // Scrubbing on the Jog lamp. Button 1 is the left button alone; X is in
    // pixels from the lamp's left edge.
    void JogLamp_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    void JogLamp_MouseMove(int16_t Button, int16_t Shift, float X, float Y);
    // The scrub resolution: Index is limited to 0..4 in place.
    void SetScrubSensitivity(int16_t& Index);
    void menuScrubSensitivity_Click(int16_t Index);
private:
    bool hotKeysLive() const;
    bool typingInTextBox() const;
    MainFrm& f_;
};

// Delivers the mouse events of the Jog lamp to its handlers.
void InstallJogLampMouse(MainFrm& f);

} // namespace vt::ui
