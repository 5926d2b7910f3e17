#include "transport/ui/HotKeys.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "app/ui/Controls.h"
#include "app/ui/KeyPreview.h"
#include "app/ui/MainFrm.h"
#include "transport/HotKeyTable.h"
#include "transport/Scrub.h"

namespace vt::ui {

bool HotKeys::hotKeysLive() const {
    // The track-label editor takes the time code's place; while it is
    // there, no key is a hot key.
    return !f_.w.TimeCodeDisplay->isHidden();
}

bool HotKeys::typingInTextBox() const {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    for (const QWidget* box : {static_cast<const QWidget*>(f_.w.hmsf), static_cast<const QWidget*>(f_.w.TrackLabelTxt)})
        if (focus == box || box->isAncestorOf(focus)) return true;
    return false;
}

void HotKeys::Form_KeyDown(int& KeyCode, int) {
    if (!hotKeysLive()) return;
    auto& st = f_.st;
    if (KeyCode == transport::key::Ctrl) st.CtrlKeyDown = true;
    // The space is a character hot key; the focused button must not be
    // pressed by it as well.
    if (KeyCode == transport::key::Space) KeyCode = 0;
    // Delete removes the chosen LOC 5 entry, and still reaches the control.
    if (KeyCode == transport::key::Delete) f_.locate.DeleteLocateEvent();
    if (st.CtrlKeyDown && KeyCode >= transport::key::Digit1 && KeyCode <= transport::key::Digit5) {
        // Ctrl+digit: the locate button captures the displayed time. The
        // key is used up, as a hot key's character is.
        const int16_t i = static_cast<int16_t>(KeyCode - transport::key::Digit1);
        f_.w.locate[i]->setFocus();
        f_.locate.locate_Click(i);
        KeyCode = 0;
    }
}

void HotKeys::Form_KeyUp(int& KeyCode, int) {
    // A Ctrl release always counts, also while the track-label editor
    // hides the time code: a Ctrl flag left set would turn the next click
    // on a locate button into a capture that overwrites the locate point.
    if (KeyCode == transport::key::Ctrl) f_.st.CtrlKeyDown = false;
}

void HotKeys::Form_Activate(bool ctrlHeld) {
    // Key releases in other windows never reach this one.
    f_.st.CtrlKeyDown = ctrlHeld && f_.st.CtrlKeyDown;
}

void HotKeys::Form_KeyPress(int& KeyAscii) {
    if (!hotKeysLive()) return;
    // Typing a time into the LOC 5 box, or a label: the characters are text.
    if (f_.st.LocateEventEditing || typingInTextBox()) return;
    const transport::HotKeyAction a = transport::CharacterHotKey(KeyAscii, f_.st);
    // A character that runs a hot key is used up: the focused list, combo
    // box or button never sees it, so a port list keeps its recorder and a
    // LOC list its value.
    if (a.target != transport::HotKeyAction::None) KeyAscii = 0;
    switch (a.target) {
    case transport::HotKeyAction::Command:
        if (a.focus) f_.w.Command1[a.index]->setFocus();
        f_.transport.Command1_Click(a.index);
        break;
    case transport::HotKeyAction::Locate:
        if (a.stopFirst) f_.st.TransportState = 0;
        if (a.focus) f_.w.locate[a.index]->setFocus();
        f_.locate.locate_Click(a.index);
        break;
    case transport::HotKeyAction::None:
        break;
    }
}

void HotKeys::SetScrubSensitivity(int16_t& Index) {
    auto& items = f_.w.menuScrubSensitivity;
    for (QAction* a : items) a->setChecked(false);
    transport::SetScrubResolution(f_.st, Index);
    items[f_.st.ScrubSensitivityNdx]->setChecked(true);
}

void HotKeys::menuScrubSensitivity_Click(int16_t Index) { SetScrubSensitivity(Index); }

void HotKeys::JogLamp_MouseDown(int16_t Button, int16_t, float X, float) {
    if (Button == 1) transport::ScrubPress(f_.st, X);
}

void HotKeys::JogLamp_MouseMove(int16_t Button, int16_t, float X, float) {
    if (Button != 1) return;
    const int step = transport::ScrubStep(f_.st, X);
    if (step > 0) f_.transport.Command1_Click(7);
    else if (step < 0) f_.transport.Command1_Click(6);
}

namespace {

// 1 left, 2 right, 4 middle, 8 any other button.
int16_t ButtonCode(Qt::MouseButtons b) {
    const Qt::MouseButtons known = Qt::LeftButton | Qt::RightButton | Qt::MiddleButton;
    return static_cast<int16_t>((b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) |
                                (b & Qt::MiddleButton ? 4 : 0) | (b & ~known ? 8 : 0));
}

// Mouse events of the Jog lamp, in pixels from its left edge. While a
// button is held the lamp keeps the mouse, so X may leave the lamp.
class JogLampMouse : public QObject {
public:
    explicit JogLampMouse(MainFrm& f) : QObject(f.w.JogLamp), f_(f) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove) return false;
        auto* m = static_cast<QMouseEvent*>(event);
        const auto shift = static_cast<int16_t>(ShiftState(m->modifiers()));
        const float x = static_cast<float>(m->position().x());
        const float y = static_cast<float>(m->position().y());
        if (event->type() == QEvent::MouseButtonPress) {
            const int16_t button = ButtonCode(m->button());
            f_.Handle("JogLamp_MouseDown", [&] { f_.hotKeys.JogLamp_MouseDown(button, shift, x, y); });
        } else {
            const int16_t buttons = ButtonCode(m->buttons());
            f_.Handle("JogLamp_MouseMove", [&] { f_.hotKeys.JogLamp_MouseMove(buttons, shift, x, y); });
        }
        return false;
    }

private:
    MainFrm& f_;
};

} // namespace

void InstallJogLampMouse(MainFrm& f) {
    f.w.JogLamp->setMouseTracking(true);  // moves without a button arrive too
    f.w.JogLamp->installEventFilter(new JogLampMouse(f));
}

} // namespace vt::ui
