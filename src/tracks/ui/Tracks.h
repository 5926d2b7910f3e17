#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// The track arm panel, the track count and device type, and the track labels.
class Tracks {
public:
    explicit Tracks(MainFrm& f) : f_(f) {}
    void Track_Click(int16_t Index);
    void menuMDMTrackCount_Click(int16_t Index);
    void menuMDMDeviceType_Click(int16_t Index);
    void TrackLabelNum_Click();
    void TrackLabelTxt_KeyPress(int& KeyAscii);
    void TrkLblExit_Click();
private:
    [[maybe_unused]] MainFrm& f_;
};

} // namespace vt::ui
