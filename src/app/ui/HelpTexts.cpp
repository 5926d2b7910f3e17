#include "app/ui/HelpTexts.h"

#include "app/HelpMessages.h"
#include "app/ui/MainFrm.h"

namespace vt::ui {

// Every text in a plain box titled with the program title: OK only, no icon.
void HelpTexts::menuHelp_Click(int16_t Index) {
    if (const auto text = app::HelpMessage(Index, f_.st)) f_.MsgBox(*text, f_.st.ProgramTitle);
}

void HelpTexts::menuLicense_Click(int16_t Index) {
    if (Index == 0) f_.MsgBox(app::LicenseNotice(f_.st), f_.st.ProgramTitle);
}

} // namespace vt::ui
