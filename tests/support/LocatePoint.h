#pragma once
// Sets a locate point's four fields (LOC n+1) to a frame count at 30 fps,
// as the user's choices in the lists would.
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"

namespace vt::test {

inline void SetLocatePoint(ui::MainFrm& f, int n, int frame) {
    f.w.hrs[n]->selectFromCode(static_cast<int16_t>(frame / 108000));
    f.w.mins[n]->selectFromCode(static_cast<int16_t>(frame / 1800 % 60));
    f.w.secs[n]->selectFromCode(static_cast<int16_t>(frame / 30 % 60));
    f.w.frs[n]->selectFromCode(static_cast<int16_t>(frame % 30));
}

} // namespace vt::test
