#include "tracks/ui/Tracks.h"

#include "app/ui/MainFrm.h"

namespace vt::ui {

void Tracks::Track_Click(int16_t) {}
void Tracks::menuMDMTrackCount_Click(int16_t) {}
void Tracks::menuMDMDeviceType_Click(int16_t) {}
void Tracks::TrackLabelNum_Click() {}
void Tracks::TrackLabelTxt_KeyPress(int&) {}
void Tracks::TrkLblExit_Click() {}

} // namespace vt::ui
