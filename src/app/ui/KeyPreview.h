#pragma once

namespace vt::ui {
class MainFrm;
// The window sees every key before the focused control does.
void InstallKeyPreview(MainFrm& frm);
} // namespace vt::ui
