#include "locate/ui/Locate.h"

#include "app/ui/MainFrm.h"

namespace vt::ui {

void Locate::locate_Click(int16_t) {}
void Locate::hrs_Click(int16_t) {}
void Locate::mins_Click(int16_t) {}
void Locate::secs_Click(int16_t) {}
void Locate::frs_Click(int16_t) {}
void Locate::hmsf_Change() {}
void Locate::hmsf_Click() {}
void Locate::hmsf_KeyPress(int&) {}
void Locate::hmsf_LostFocus() {}
void Locate::menuLocateClear_Click(int16_t) {}
void Locate::AutoPunch_Click(int16_t) {}
void Locate::AutoLoop_Click() {}
void Locate::AutoPunchLeadTime_Click() {}
void Locate::AutoPunchLeadTime_KeyPress(int&) {}
void Locate::AutoLoopDelayTimer_Timer() {}

} // namespace vt::ui
