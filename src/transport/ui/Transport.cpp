#include "transport/ui/Transport.h"

#include "app/ui/MainFrm.h"

namespace vt::ui {

void Transport::Command1_Click(int16_t) {}

void Transport::menuRecordLock_Click(int16_t) {}

void Transport::Timer1_Timer() {}

} // namespace vt::ui
