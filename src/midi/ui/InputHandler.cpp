#include "midi/ui/InputHandler.h"

#include "app/ui/MainFrm.h"

namespace vt::ui {

void InputHandler::MIDIInput1_Message() {}

void InputHandler::TimeDisplay_Change() {}

} // namespace vt::ui
