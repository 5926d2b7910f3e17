#pragma once
#include <Qt>
#include <functional>

class QKeyEvent;
class QWidget;

namespace vt::ui {
class MainFrm;
// The window sees every key before the focused control does.
void InstallKeyPreview(MainFrm& frm);
// The Shift argument of key and mouse events: 1 Shift, 2 Ctrl, 4 Alt.
int ShiftState(Qt::KeyboardModifiers m);
// The key code of a key event (17 Ctrl, 32 space, 46 Delete, 48..57 the
// top-row digits, 65..90 the letters, 96..105 the keypad digits...); 0 for
// a key that has none.
int KeyCodeOf(const QKeyEvent& key);
// Raises a control's KeyPress event, through MainFrm::Handle, for every
// character typed into it, after the window's own key preview. A handler
// that sets the key to 0 swallows it.
void InstallKeyPress(MainFrm& frm, QWidget& control, const char* name, std::function<void(int&)> handler);
} // namespace vt::ui
