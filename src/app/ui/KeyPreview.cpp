#include "app/ui/KeyPreview.h"

#include <QApplication>
#include <QKeyEvent>

#include "app/ui/Accessibility.h"
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"

namespace vt::ui {

int ShiftState(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

int KeyCodeOf(const QKeyEvent& key) {
    const int k = key.key();
    const bool keypad = key.modifiers() & Qt::KeypadModifier;
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return (keypad ? 96 : 48) + (k - Qt::Key_0);
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 65 + (k - Qt::Key_A);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 112 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Asterisk: return keypad ? 106 : 0;
    case Qt::Key_Plus: return keypad ? 107 : 187;
    case Qt::Key_Minus: return keypad ? 109 : 189;
    case Qt::Key_Period: return keypad ? 110 : 190;
    case Qt::Key_Slash: return keypad ? 111 : 191;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    case Qt::Key_Semicolon: return 186;
    case Qt::Key_Equal: return 187;
    case Qt::Key_Comma: return 188;
    case Qt::Key_QuoteLeft: return 192;
    case Qt::Key_BracketLeft: return 219;
    case Qt::Key_Backslash: return 220;
    case Qt::Key_BracketRight: return 221;
    case Qt::Key_Apostrophe: return 222;
    default: return 0;
    }
}

namespace {

// An application-wide filter: it acts once per key event, on the event
// addressed to the focused widget of the main window (or to the window when
// nothing has the focus), before that widget sees it. A handler that sets
// the key to 0 swallows it.
class KeyPreviewFilter : public QObject {
public:
    explicit KeyPreviewFilter(MainFrm& frm) : QObject(&frm), frm_(frm) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && watched == &frm_) {
            const bool ctrl = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
            frm_.Handle("Form_Activate", [&] { frm_.hotKeys.Form_Activate(ctrl); });
            return false;
        }
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        QWidget* target = QApplication::focusWidget();
        if (!target) target = &frm_;
        if (watched != target || target->window() != &frm_) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const int shift = ShiftState(key->modifiers());
        bool swallow = false;
        if (event->type() == QEvent::KeyPress) {
            bool keyGone = false;
            int code = KeyCodeOf(*key);
            if (code != 0) {
                frm_.Handle("Form_KeyDown", [&] { frm_.hotKeys.Form_KeyDown(code, shift); });
                keyGone = code == 0;
            }
            // The character follows the key even when the key was
            // swallowed. With Ctrl or Alt held a key types no character.
            bool typed = false;
            const bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
            if (int ascii = KeyAscii(key); !chord && ascii >= 0) {
                frm_.Handle("Form_KeyPress", [&] { frm_.hotKeys.Form_KeyPress(ascii); });
                typed = ascii != 0;
                if (ascii == 0) swallow = true;
            }
            // A swallowed key whose character is kept still reaches a box
            // that takes text (a space typed into the LOC 5 box), but not a
            // button, which the key would press.
            if (keyGone && !(typed && target->testAttribute(Qt::WA_InputMethodEnabled))) swallow = true;
            // Enter presses the focused button, as on the platform the
            // window was first made for.
            if (!swallow && PressFocusedButton(*key, target)) swallow = true;
        } else if (!key->isAutoRepeat()) {
            int code = KeyCodeOf(*key);
            if (code != 0) {
                frm_.Handle("Form_KeyUp", [&] { frm_.hotKeys.Form_KeyUp(code, shift); });
                swallow = code == 0;
            }
        }
        return swallow;
    }

private:
    MainFrm& frm_;
};

// A filter on one control: it sees the control's keys after the
// application-wide key preview has.
class KeyPressFilter : public QObject {
public:
    KeyPressFilter(MainFrm& frm, QWidget& control, const char* name, std::function<void(int&)> handler)
        : QObject(&control), frm_(frm), name_(name), handler_(std::move(handler)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        int ascii = KeyAscii(static_cast<QKeyEvent*>(event));
        if (ascii < 0) return false;
        frm_.Handle(name_, [&] { handler_(ascii); });
        return ascii == 0;
    }

private:
    MainFrm& frm_;
    const char* name_;
    std::function<void(int&)> handler_;
};

} // namespace

void InstallKeyPreview(MainFrm& frm) { qApp->installEventFilter(new KeyPreviewFilter(frm)); }

void InstallKeyPress(MainFrm& frm, QWidget& control, const char* name, std::function<void(int&)> handler) {
    control.installEventFilter(new KeyPressFilter(frm, control, name, std::move(handler)));
}

} // namespace vt::ui
