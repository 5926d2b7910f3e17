#include "app/ui/DisplayModes.h"

#include "app/ui/MainFrm.h"

namespace vt::ui {

void DisplayModes::SetProgDisplayMode(int16_t) {}

void DisplayModes::menuFeatureDisplay_Click(int16_t) {}

void DisplayModes::menuOptions_Click(int16_t) {}

void DisplayModes::menuMisc_Click(int16_t) {}

void DisplayModes::SetAlwaysOnTop(bool) {}

} // namespace vt::ui
