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

} // namespace

void InstallKeyPreview(MainFrm& frm) { qApp->installEventFilter(new KeyPreviewFilter(frm)); }

} // namespace vt::ui
