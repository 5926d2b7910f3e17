#include "app/ui/KeyPreview.h"

#include <QApplication>
#include <QKeyEvent>

#include "app/ui/MainFrm.h"

namespace vt::ui {
namespace {

int ShiftState(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// An application-wide filter: it acts once per key event, on the event
// addressed to the focused widget of the main window (or to the window when
// nothing has the focus), before that widget sees it. A handler that sets
// the key to 0 swallows it.
class KeyPreviewFilter : public QObject {
public:
    explicit KeyPreviewFilter(MainFrm& frm) : QObject(&frm), frm_(frm) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        QWidget* target = QApplication::focusWidget();
        if (!target) target = &frm_;
        if (watched != target || target->window() != &frm_) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        bool swallow = false;
        if (event->type() == QEvent::KeyPress) {
            int code = key->key();
            frm_.Handle("Form_KeyDown", [&] { frm_.hotKeys.Form_KeyDown(code, ShiftState(key->modifiers())); });
            if (code == 0) swallow = true;
            const QString text = key->text();
            if (!swallow && text.size() == 1 && text[0].unicode() < 256) {
                int ascii = text[0].unicode();
                frm_.Handle("Form_KeyPress", [&] { frm_.hotKeys.Form_KeyPress(ascii); });
                if (ascii == 0) swallow = true;
            }
        } else if (!key->isAutoRepeat()) {
            int code = key->key();
            frm_.Handle("Form_KeyUp", [&] { frm_.hotKeys.Form_KeyUp(code, ShiftState(key->modifiers())); });
            if (code == 0) swallow = true;
        }
        return swallow;
    }

private:
    MainFrm& frm_;
};

// The character a key press types (0..255), or -1 when it types none.
int KeyAsciiOf(const QKeyEvent& key) {
    const QString text = key.text();
    return text.size() == 1 && text[0].unicode() < 256 ? text[0].unicode() : -1;
}

// A filter on one control: it sees the control's keys after the
// application-wide key preview has.
class KeyPressFilter : public QObject {
public:
    KeyPressFilter(MainFrm& frm, QWidget& control, const char* name, std::function<void(int&)> handler)
        : QObject(&control), frm_(frm), name_(name), handler_(std::move(handler)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        int ascii = KeyAsciiOf(*static_cast<QKeyEvent*>(event));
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
