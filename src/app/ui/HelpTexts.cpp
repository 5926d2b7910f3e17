#include "app/ui/HelpTexts.h"

#include "app/ui/MainFrm.h"

namespace vt::ui {

void HelpTexts::menuHelp_Click(int16_t) {}

void HelpTexts::menuLicense_Click(int16_t) {}

} // namespace vt::ui
