#include "config/ui/ConfigMenu.h"

#include "app/ui/MainFrm.h"

namespace vt::ui {

void ConfigMenu::menuFile_Click(int16_t) {}

} // namespace vt::ui
