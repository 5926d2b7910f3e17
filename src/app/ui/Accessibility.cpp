/*
 * Gives the main window and the configuration chooser what a keyboard and screen-reader user
 * needs: roles, names, descriptions, states and hot keys through a Qt accessibility factory, plus
 * a Tab order, a drawn focus frame and readable palette contrast. A widget gets one of the
 * interfaces here only when it carries the role property, so SetRole must run before its interface
 * is first asked for. Build sets everything up once. Sync runs after each handler and rebuilds
 * names only when a packed summary of the state changes. The time display's name is paced through
 * pace_ and two single-shot timers, and FollowView takes focus away from controls out of view.
 */
#include "app/ui/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"

namespace vt::ui {

namespace {

// Dynamic properties that the accessible interface below reads.
constexpr char kRole[] = "accessibleRole";      // QAccessible::Role
constexpr char kHotKey[] = "accessibleHotKey";  // the hot key that presses it
// Only its presence matters for state(): an invalid property means the widget is not checkable at
// all.
constexpr char kOn[] = "accessibleOn";          // on/off state of a lamp

// The interfaces of the controls that Qt's own cannot describe.
class OwnAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
};

// Buttons whose hot key is a plain key (an accelerator that is neither a
// mnemonic nor a shortcut, which Qt would take from the hot keys), a lamp
// that is on or off, the chooser as a dialog.
class ControlAccessible : public OwnAccessible {
public:
    ControlAccessible(QWidget* w, QAccessible::Role role) : OwnAccessible(w, role) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Accelerator) return widget()->property(kHotKey).toString();
        // A button left without an accessible name is named by its caption with the mnemonic
        // ampersands removed, e.g. "&Play" becomes "Play".
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (auto* b = button()) return QString(b->text()).remove('&');
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The property is set once at Build, so a lamp reports checkable from then on, and checked
        // as last set by Sync.
        if (const QVariant on = widget()->property(kOn); on.isValid()) {
            s.checkable = true;
            s.checked = on.toBool();
        }
        if (auto* b = button(); b && b->isDown()) s.pressed = true;
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // The press action goes first, so it is the default one for a screen reader.
        if (button()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        if (auto* b = button(); b && action == pressAction()) {
            b->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        const QString key = widget()->property(kHotKey).toString();
        // The hot key is reported only for the press action, and only on buttons that have one.
        if (button() && action == pressAction() && !key.isEmpty()) return {key};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }
};

// On Linux Qt names a combo box after its entry and leaves its label to a
// relation; these boxes are named for what they choose, and the entry they
// show is their value. Their list of entries is their last child.
class ComboAccessible : public OwnAccessible {
public:
    explicit ComboAccessible(QComboBox* box) : OwnAccessible(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return box()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The popup view's visibility is what tells a reader whether the box is open.
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        s.editable = box()->isEditable();
        return s;
    }
    // One extra child past Qt's own: the popup list, at index childCount() of the base. child()
    // and indexOfChild() map that index and the view to each other, so both must change together.
    int childCount() const override { return QAccessibleWidget::childCount() + 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == QAccessibleWidget::childCount()) return QAccessible::queryAccessibleInterface(box()->view());
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child && child->object() == box()->view()) return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }
    QStringList actionNames() const override {
        // Both "show menu" and "press" open the popup, since readers use either.
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    // static_cast holds because ControlFactory builds this only for a QComboBox.
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* ControlFactory(const QString&, QObject* object) {
    // Returning nullptr leaves the object to Qt's own interfaces; only widgets carrying the role
    // property are taken over, and a combo box gets ComboAccessible whatever role it carries.
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant role = object->property(kRole);
    if (!role.isValid()) return nullptr;
    if (auto* box = qobject_cast<QComboBox*>(object)) return new ComboAccessible(box);
    return new ControlAccessible(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
}

void InstallFactory() {
    // A function-local static runs its initialiser once, so repeated calls from Build and
    // DescribeChooser register the factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(&ControlFactory);
        return true;
    }();
    (void)installed;
}

// Gives `w` its own interface from now on: an interface Qt made for it while
// it was being built, before it had its role, is dropped.
void SetRole(QWidget* w, QAccessible::Role role) {
    w->setProperty(kRole, static_cast<int>(role));
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(w);
    // An interface that is already one of ours is kept. Otherwise Qt's cached one is deleted and
    // the query repeated, so the factory now sees the role and builds ours.
    if (made && !dynamic_cast<OwnAccessible*>(made)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        QAccessible::queryAccessibleInterface(w);
    }
}

void SetName(QWidget* w, const QString& name) {
    // Setting only on a difference keeps repeated calls with the same text from touching the
    // widget at all.
    if (w->accessibleName() != name) w->setAccessibleName(name);
}

void SetDescription(QWidget* w, const QString& text) {
    if (w->accessibleDescription() != text) w->setAccessibleDescription(text);
}

QString Str(const std::string& s) { return QString::fromStdString(s); }

// Play, record or wind: the time code rolls.
bool Moving(const SharedState& st) {
    return st.RecordActive == 1 || st.TransportState == 1 || st.TransportState == 2 || st.TransportState == 3;
}

// Joins the armed parts with commas and a final "and": punch in and loop give "Auto: punch in and
// loop armed", all three give "Auto: punch in, punch out and loop armed".
QString AutoLabelName(bool in, bool out, bool loop) {
    QStringList armed;
    if (in) armed << "punch in";
    if (out) armed << "punch out";
    if (loop) armed << "loop";
    if (armed.isEmpty()) return "Auto: nothing armed";
    QString list = armed.takeLast();
    if (!armed.isEmpty()) list = armed.join(", ") + " and " + list;
    return "Auto: " + list + " armed";
}

// The focus frame's colour: the selection colour, which ReadableColours
// keeps dark enough to stand out from the window.
QColor FrameColour() { return QApplication::palette().color(QPalette::Active, QPalette::Highlight); }

class FocusFrame : public QWidget {
public:
    FocusFrame(QWidget* window, QWidget* surface) : QWidget(surface), window_(window) {
        setObjectName("FocusFrame");
        // The frame never takes clicks or focus, so the control under it behaves as before.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        // The frame is the connection's context object, so the connection ends when the frame is
        // destroyed.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QPen pen(FrameColour(), kWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        // The rectangle is inset by half the pen width so the 2-pixel stroke lies wholly inside
        // the widget.
        p.drawRect(QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0));
    }

private:
    static constexpr int kWidth = 2;
    static constexpr int kGap = 1;  // between the control and the frame

    void follow(QWidget* now) {
        QWidget* surface = parentWidget();
        // A box whose text field takes its focus is framed whole.
        while (now && now->parentWidget() && now->parentWidget()->focusProxy() == now) now = now->parentWidget();
        // Hidden when nothing has focus, when the window itself has it, when focus is in another
        // window, or when the control is outside the surface.
        if (!now || now == window_ || now->window() != window_ || !surface->isAncestorOf(now)) {
            hide();
            return;
        }
        const QRect r(now->mapTo(surface, QPoint(0, 0)), now->size());
        // Grown by width plus gap, 3 pixels, on each side: a control at (10, 20) sized 80 x 24
        // gets a frame at (7, 17) sized 86 x 30.
        setGeometry(r.adjusted(-kWidth - kGap, -kWidth - kGap, kWidth + kGap, kWidth + kGap));
        // Raised each time so later siblings do not cover it.
        raise();
        show();
    }

    QWidget* window_;
};

} // namespace

void Accessibility::Build() {
    InstallFactory();
    ReadableColours();
    // A clock set beforehand, by a test, is kept; otherwise it is the steady clock, which system
    // time changes do not move.
    if (!clockMs)
        clockMs = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        };
    auto& w = f_.w;

    // Roles first: a control's interface is made with its role.
    for (ComboBox* box : {w.InputDevCombo, w.OutputDevCombo, w.MMCDevNumCombo, w.TrkDevNumCombo[0],
                          w.TrkDevNumCombo[1], w.TrkDevNumCombo[2], w.hmsf, w.TrackLabelNum})
        SetRole(box, QAccessible::ComboBox);
    // Play and the button beside it share the space bar.
    const std::pair<QPushButton*, const char*> hotKeys[] = {
        {w.Command1[0], "space"}, {w.Command1[1], "space"}, {w.Command1[2], "f"}, {w.Command1[3], "w"},
        {w.Command1[4], "r"}, {w.locate[0], "1"}, {w.locate[1], "2"}, {w.locate[2], "3"},
        {w.locate[3], "4"}, {w.locate[4], "5"},
    };
    for (auto [button, key] : hotKeys) {  // the hot keys are the buttons' shortcuts
        button->setProperty(kHotKey, QString(key));
        SetRole(button, QAccessible::Button);
    }
    // Setting the property to false, not leaving it unset, makes the lamp checkable in
    // ControlAccessible::state().
    w.JogLamp->setProperty(kOn, false);
    SetRole(w.JogLamp, QAccessible::Indicator);

    // Names of the controls whose caption does not say what they are.
    static const char* const kFields[] = {"hours", "minutes", "seconds", "frames"};
    for (int i = 0; i < 4; ++i) {
        const QString loc = QString("LOC %1 ").arg(i + 1);
        SetName(w.hrs[i], loc + kFields[0]);
        SetName(w.mins[i], loc + kFields[1]);
        SetName(w.secs[i], loc + kFields[2]);
        SetName(w.frs[i], loc + kFields[3]);
    }
    SetName(w.hmsf, "LOC 5 entries");
    SetName(w.AutoPunch[0], "Auto punch in");
    SetName(w.AutoPunch[1], "Auto punch out");
    SetName(w.AutoLoop, "Auto loop");
    for (int i = 0; i < 24; ++i) SetName(w.Track[i], QString("Track %1").arg(i + 1));  // its label is the description
    SetName(w.InputDevCombo, "MIDI input port");
    SetName(w.OutputDevCombo, "MIDI output port");
    SetName(w.MMCDevNumCombo, "MMC device number");
    for (int i = 0; i < 3; ++i) SetName(w.TrkDevNumCombo[i], QString("Machine %1 device number").arg(i + 1));
    SetName(w.AutoPunchLeadTime, "Auto-punch advance, quarter frames");
    SetName(w.MessageDisplay, "MIDI message transmitted");
    SetName(w.TraceBuffer, "Trace buffer");
    SetName(w.TrackLabelNum, "Track");
    SetName(w.TrackLabelTxt, "Label");
    w.Label1->setBuddy(w.TrackLabelNum);
    w.Label2->setBuddy(w.TrackLabelTxt);
    // The editable boxes' line edits take the focus, so they need the same names as their boxes.
    SetName(w.hmsf->lineEdit(), "LOC 5 entries");
    SetName(w.TrackLabelNum->lineEdit(), "Track");
    SetName(w.JogLamp, "Jog mode");
    SetDescription(w.JogLamp, "off");
    SetName(w.AutoPunchLbl, AutoLabelName(false, false, false));

    // The time display is read as text, and reached by Tab; so is what was
    // sent last, whose description tells why a command did nothing.
    w.TimeDisplay->setFocusPolicy(Qt::TabFocus);
    w.MessageDisplay->setFocusPolicy(Qt::TabFocus);
    // Set, the name no longer follows every caption: it follows as paced.
    SetName(w.TimeDisplay, w.TimeDisplay->text());
    // The name is first set from the caption so that later caption changes reach it only through
    // the pacing below.
    SetDescription(w.TimeDisplay, Str(spoken::TransportReadout(f_.st)));
    timeDue_ = new QTimer(&f_);
    timeDue_->setSingleShot(true);
    timeQuiet_ = new QTimer(&f_);
    timeQuiet_->setSingleShot(true);
    // timeQuiet_ fires 150 ms after the last caption change; timeDue_ fires when pace_ allows the
    // next telling. Either speaks only if a telling is still held back.
    timeQuiet_->setInterval(150);
    for (QTimer* t : {timeDue_, timeQuiet_})
        QObject::connect(t, &QTimer::timeout, &f_, [this] {
            if (pace_.waiting()) speakTime();
        });
    QObject::connect(w.TimeDisplay, &ChangeLabel::Change, &f_, [this] { timeCaptionChanged(); });

    // The Tab order: reading order, column by column.
    std::vector<QWidget*> order{w.TimeDisplay, w.TrackLabelNum, w.TrackLabelTxt, w.TrkLblExit,
                                w.Command1[3], w.Command1[2], w.Command1[1], w.Command1[0], w.Command1[4]};
    // Each locate button is followed by its four fields; the fifth by none, since hmsf follows it.
    for (int i = 0; i < 5; ++i) {
        order.push_back(w.locate[i]);
        if (i < 4) order.insert(order.end(), {w.hrs[i], w.mins[i], w.secs[i], w.frs[i]});
    }
    order.insert(order.end(), {w.hmsf, w.AutoPunch[0], w.AutoPunch[1], w.AutoLoop});
    order.insert(order.end(), w.Track.begin(), w.Track.end());
    order.insert(order.end(), {w.InputDevCombo, w.OutputDevCombo, w.MMCDevNumCombo});
    order.insert(order.end(), w.TrkDevNumCombo.begin(), w.TrkDevNumCombo.end());
    order.insert(order.end(), {w.MessageDisplay, w.AutoPunchLeadTime, w.TraceBuffer});
    order.insert(order.end(), w.TraceOptions.begin(), w.TraceOptions.end());
    order.insert(order.end(), {w.TraceBufferClear, w.TraceBufferSave, w.MidiReset});
    for (std::size_t i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
    // Each control's focus policy is recorded here, before FollowView changes it, so it can be
    // restored when the control is back in view.
    for (QWidget* c : order) chain_.emplace_back(c, static_cast<int>(c->focusPolicy()));

    // Menus that have no caption are not there for the keyboard or the ear.
    for (int i : {4, 5}) w.menuMain[i]->menuAction()->setVisible(false);

    // The frame lives on the client area and follows focus within the main window.
    InstallFocusFrame(&f_, w.client);
}

void Accessibility::Sync() {
    const auto& st = f_.st;
    auto& w = f_.w;
    for (std::size_t i = 0; i < w.Track.size(); ++i)
        if (w.Track[i]->isChecked() != st.TrackArmed[i]) w.Track[i]->setChecked(st.TrackArmed[i]);
    const bool in = w.AutoPunch[0]->isChecked(), out = w.AutoPunch[1]->isChecked(), loop = w.AutoLoop->isChecked();
    // Packs everything the names below depend on: bit 0 recording, bits 1 to 3 the auto toggles, 4
    // jog, 5 lock, 6 and up the transport state's low byte. Recording with punch in armed and
    // state 2 gives 1 + 2 + 128 = 131.
    const int say = (st.RecordActive == 1) | in << 1 | out << 2 | loop << 3 | (st.JogActive != 0) << 4 |
                    (st.TransportLock != 0) << 5 | (st.TransportState & 0xFF) << 6;
    if (say != said_) {
        said_ = say;
        SetName(w.Command1[4], st.RecordActive == 1 ? "REC, recording" : "REC");
        SetName(w.AutoPunchLbl, AutoLabelName(in, out, loop));
        SetDescription(w.TimeDisplay, Str(spoken::TransportReadout(st)));
    }
    // The lamp's state as last told (reading the property back after every
    // handler costs a look-up by name).
    if (jogSaid_ != st.JogActive) {
        jogSaid_ = st.JogActive;
        w.JogLamp->setProperty(kOn, st.JogActive);
        // Only the checked flag is marked as changed, so a reader re-reads just that state.
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(w.JogLamp, changed);
        QAccessible::updateAccessibility(&event);
        SetDescription(w.JogLamp, st.JogActive ? "on" : "off");
    }
    // Stopped (or located): the time is told exactly, at once.
    const bool moving = Moving(st);
    // Only on the step from moving to stopped, and only when a telling is held back.
    if (wasMoving_ && !moving && pace_.waiting()) speakTime();
    wasMoving_ = moving;
}

void Accessibility::timeCaptionChanged() {
    const int64_t now = clockMs();
    // When pace_ allows it, the name follows the caption at once and any pending timers are
    // cancelled.
    if (pace_.captionChanged(now, Moving(f_.st))) {
        timeDue_->stop();
        timeQuiet_->stop();
        SetName(f_.w.TimeDisplay, f_.w.TimeDisplay->text());
        return;
    }
    // A running due timer is left alone so repeated changes do not push it back; with due at 1300
    // and now 1000 it is started for 300 ms, and a past due time gives 0. The quiet timer is
    // restarted on every change.
    if (!timeDue_->isActive()) timeDue_->start(static_cast<int>(std::max<int64_t>(0, pace_.dueAtMs() - now)));
    timeQuiet_->start();
}

void Accessibility::speakTime() {
    // Recording the time spoken lets pace_ work out the next due time.
    pace_.spoken(clockMs());
    timeDue_->stop();
    timeQuiet_->stop();
    SetName(f_.w.TimeDisplay, f_.w.TimeDisplay->text());
}

void Accessibility::FollowView(QSize client) {
    const QRect view(QPoint(0, 0), client);
    QWidget* focus = f_.focusWidget();
    bool focusLost = false;
    for (auto [c, policy] : chain_) {
        // A control counts as in view only when its whole rectangle, mapped into the client area,
        // lies inside the shown size.
        const bool inView = view.contains(QRect(c->mapTo(f_.w.client, QPoint(0, 0)), c->size()));
        c->setFocusPolicy(inView ? static_cast<Qt::FocusPolicy>(policy) : Qt::NoFocus);
        // Focus on a child of a hidden control, such as a combo box's line edit, counts as lost
        // too.
        if (!inView && focus && (focus == c || c->isAncestorOf(focus))) focusLost = true;
    }
    // The focus does not stay where the eye cannot follow it.
    if (focusLost) f_.w.Command1[0]->setFocus(Qt::OtherFocusReason);
}

void Accessibility::Explain(const std::string& why) {
    SetDescription(f_.w.MessageDisplay, Str(why));
    // An empty reason clears the description and is not traced.
    if (!why.empty()) f_.trace.DebugTrace(why);
}

bool PressFocusedButton(const QKeyEvent& key, QWidget* target) {
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    // Shift is allowed; Ctrl, Alt or Meta leave the key to shortcuts.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    auto* button = qobject_cast<QAbstractButton*>(target);
    // A disabled or hidden button is not clicked, and the key is left for others.
    if (!button || !button->isEnabled() || !button->isVisible()) return false;
    button->click();
    return true;
}

void DescribeChooser(QWidget* chooser, QLineEdit* name, QListWidget* files) {
    InstallFactory();
    SetRole(chooser, QAccessible::Dialog);
    SetName(name, "File name");
    SetName(files, "Configuration files");
    for (QAbstractButton* b : chooser->findChildren<QAbstractButton*>())
        OnEvents(b, [b](QEvent* e) {
            return e->type() == QEvent::KeyPress && PressFocusedButton(*static_cast<QKeyEvent*>(e), b);
        });
    InstallFocusFrame(chooser, chooser);
}

void ReadableColours() {
    // A colour's contrast with black grows with its luminance.
    auto rgb = [](const QColor& c) { return static_cast<uint32_t>(c.rgb() & 0xFFFFFF); };
    auto lighter = [&](const QColor& a, const QColor& b) {
        return spoken::ContrastRatio(rgb(a), 0) > spoken::ContrastRatio(rgb(b), 0);
    };
    QPalette p = QApplication::palette();
    bool changed = false;
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window}, {QPalette::ButtonText, QPalette::Button},
        {QPalette::Text, QPalette::Base}, {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
    };
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        for (auto [fgRole, bgRole] : pairs) {
            QColor fg = p.color(g, fgRole), bg = p.color(g, bgRole);
            // Each step divides the darker colour's value by 1.05, at most 60 times. Darkening the
            // darker of the two only widens the gap, and converting back through rgb() makes each
            // step work on the stored colour.
            for (int step = 0; step < 60 && spoken::ContrastRatio(rgb(fg), rgb(bg)) < 4.5; ++step) {
                if (lighter(fg, bg)) bg = QColor(bg.darker(105).rgb());
                else fg = QColor(fg.darker(105).rgb());
            }
            // Only changed pairs are written back, and the palette is set only if any pair
            // changed.
            if (fg != p.color(g, fgRole) || bg != p.color(g, bgRole)) {
                p.setColor(g, fgRole, fg);
                p.setColor(g, bgRole, bg);
                changed = true;
            }
        }
    }
    if (changed) QApplication::setPalette(p);
}

// The frame is owned by `surface` and is destroyed with it.
void InstallFocusFrame(QWidget* window, QWidget* surface) { new FocusFrame(window, surface); }

} // namespace vt::ui
