#pragma once
#include <functional>

class QWidget;

namespace vt::ui {
class MainFrm;
// The window sees every key before the focused control does.
void InstallKeyPreview(MainFrm& frm);
// Raises a control's KeyPress event, through MainFrm::Handle, for every
// character typed into it, after the window's own key preview. A handler
// that sets the key to 0 swallows it.
void InstallKeyPress(MainFrm& frm, QWidget& control, const char* name, std::function<void(int&)> handler);
} // namespace vt::ui
