#include "app/ui/DisplayModes.h"

#include <QAction>

#include "app/ui/MainFrm.h"

namespace vt::ui {

void DisplayModes::SetProgDisplayMode(int16_t Index) {
    if (Index < 0 || Index > 3) throw RunTimeError::subscript();
    const ClientSize size = kClientSize[Index];
    auto& w = f_.w;
    f_.trace.DbgModeSetup(false);
    for (QAction* a : w.menuFeatureDisplay) a->setChecked(false);
    w.menuFeatureDisplay[Index]->setChecked(true);
    f_.st.ProgDisplayMode = Index;
    f_.SetClientSize(size.width, size.height);
    if (Index == 3) f_.trace.DbgModeSetup(true);
    // Track count and device type from Intermediate on; the device lock
    // only where the port lists are in view.
    for (int i = 1; i <= 3; ++i) w.menuOptions[i]->setVisible(Index >= 1);
    for (int i = 4; i <= 5; ++i) w.menuOptions[i]->setVisible(Index >= 2);
}

void DisplayModes::menuFeatureDisplay_Click(int16_t Index) { SetProgDisplayMode(Index); }

void DisplayModes::menuOptions_Click(int16_t Index) {
    switch (Index) {
    case 5:  // "Lock Midi Devices": each choice toggles the lock
        f_.ports.SetMidiDevIDLock(!f_.w.menuOptions[5]->isChecked());
        break;
    case 7:  // "Track Labels": opens or closes the label editor
        f_.tracks.ToggleTrackLabels();
        break;
    case 13:  // "Remote Control": tells how the remote control stands
        f_.remote.menuRemoteControl_Click();
        break;
    case 15:  // "Controller Learn...": bindings for pedals, pads and buttons
        f_.controller.menuControllerLearn_Click();
        break;
    default:
        break;
    }
}

void DisplayModes::menuMisc_Click(int16_t Index) {
    QAction* item = f_.w.menuMisc[Index];
    item->setChecked(!item->isChecked());
    if (Index == 0) f_.st.OneTouchRecord = item->isChecked();
    else if (Index == 1) SetAlwaysOnTop(item->isChecked());
}

void DisplayModes::SetAlwaysOnTop(bool OnTop) {
    MainFrm& win = f_;
    const QPoint position = win.pos();
    int16_t mode = 0;
    for (int16_t i = 0; i < 4; ++i)
        if (f_.w.menuFeatureDisplay[i]->isChecked()) mode = i;

    // Changing a window flag hides the window; show it again without
    // taking the focus from whatever has it.
    const bool hadNoActivate = win.testAttribute(Qt::WA_ShowWithoutActivating);
    win.setAttribute(Qt::WA_ShowWithoutActivating, true);
    win.setWindowFlag(Qt::WindowStaysOnTopHint, OnTop);
    win.move(position);
    win.show();
    win.setAttribute(Qt::WA_ShowWithoutActivating, hadNoActivate);

    win.move(position);
    SetProgDisplayMode(mode);
}

} // namespace vt::ui
