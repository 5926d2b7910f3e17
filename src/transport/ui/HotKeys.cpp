#include "transport/ui/HotKeys.h"

#include "app/ui/MainFrm.h"

namespace vt::ui {

void HotKeys::Form_KeyDown(int&, int) {}

void HotKeys::Form_KeyPress(int&) {}

void HotKeys::Form_KeyUp(int&, int) {}

void HotKeys::JogLamp_MouseDown(int, int, int, int) {}

void HotKeys::JogLamp_MouseMove(int, int, int, int) {}

void HotKeys::menuScrubSensitivity_Click(int16_t) {}

} // namespace vt::ui
