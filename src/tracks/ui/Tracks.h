#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// The track arm panel, the track count and device type, and the track labels.
// A track's label is the tool tip of its button, and nothing else.
class Tracks {
public:
    explicit Tracks(MainFrm& f) : f_(f) {}
    void Track_Click(int16_t Index);
    void menuMDMTrackCount_Click(int16_t Index);
    void menuMDMDeviceType_Click(int16_t Index);

    // 1 = "8 tracks", 3 = "24 tracks": checks its item and shows or hides
    // the device-number lists of machines 2 and 3. Any other value (only a
    // file can give one) unchecks both items, leaves the lists as they are
    // and makes every track not ready. Sends nothing.
    void SetMDM_TrkMode(int16_t& mode);
    // 0 = "Type 1 (Tascam, Yamaha, etc.)", 1 = "Type 2 (Mackie)": checks its
    // item. Sends nothing.
    void SetMDM_DevType(int16_t& type);

    // Options > "Track Labels": opens the label editor in place of the time
    // code, or closes it when it is open.
    void ToggleTrackLabels();
    void TrackLabelNum_Click();
    void TrackLabelTxt_KeyPress(int& KeyAscii);
    void TrkLblExit_Click();

private:
    void closeTrackLabels();
    // The track whose number the number box shows, or -1 when its text
    // names no track (the user typed something else into it).
    int chosenLabelTrack() const;

    MainFrm& f_;
};

// Shows each track button's tool tip, its label, exactly as it was typed:
// a label that looks like markup ("Gtr <B>", "<b>Vox</b>") is not
// formatted. The label itself stays as typed.
void InstallPlainToolTips(MainFrm& f);

} // namespace vt::ui
