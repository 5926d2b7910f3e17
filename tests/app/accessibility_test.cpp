// The window for a keyboard user and a screen reader: keys, the Tab order,
// menus, and what Qt's accessibility interface (which AT-SPI reads) says.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>

#include "app/Spoken.h"
#include "app/ui/Controls.h"
#include "support/AccessibilityEvents.h"
#include "support/TestText.h"
#include "support/TimeCode.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

// Every accessibility event the window raises, while the test runs.
std::vector<std::pair<QObject*, QAccessible::Event>>* gEvents = nullptr;

// Qt's accessibility update handler for the whole program. It keeps each event's object and type
// only while gEvents points at a fixture's list. Outside a test it drops them.
void Record(QAccessibleEvent* e) {
    if (gEvents) gEvents->emplace_back(e->object(), e->type());
}

// Runs the window with Qt accessibility switched on and every event it raises collected in order.
// Tests then check what a screen reader would read through ax, name and description, and how often
// something was announced through count.
class Accessible : public WindowFixture {
protected:
    // The base fixture is set up first. Then the handler is installed and accessibility switched
    // on, and only then is gEvents aimed at this fixture's list. If the switch fails, the ASSERT
    // returns before gEvents is set, and nothing is recorded.
    void SetUp() override {
        WindowFixture::SetUp();
        QAccessible::installUpdateHandler(&Record);
        ASSERT_TRUE(SetAccessibilityActive(true));
        gEvents = &events;
    }
    void TearDown() override {
        // The window is torn down while gEvents still points at events. Anything raised during
        // unload lands in this fixture's vector, which is still alive as a member.
        WindowFixture::TearDown();
        gEvents = nullptr;
        SetAccessibilityActive(false);
        QAccessible::installUpdateHandler(nullptr);
    }
    // Waits until the window is active so that key clicks reach the focused control. Sent MIDI is
    // cleared so a test sees only what it causes itself.
    ui::MainFrm& load() {
        auto& f = loadWindow();
        f.w.Timer1->stop();  // lamps change only when a test ticks them
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        backend->clearSent();
        return f;
    }
    // These helpers read what an assistive technology gets: the control's accessible interface and
    // its Name and Description texts.
    static QAccessibleInterface* ax(QObject* o) { return QAccessible::queryAccessibleInterface(o); }
    static std::string name(QObject* o) { return ax(o)->text(QAccessible::Name).toStdString(); }
    static std::string description(QObject* o) { return ax(o)->text(QAccessible::Description).toStdString(); }
    static QWidget* focus() { return QApplication::focusWidget(); }
    // The control that has the focus: a box whose text field takes it counts.
    static QWidget* focusedControl() {
        // Climbs while the parent uses w as its focus proxy. For example, an editable box whose
        // inner line edit has the focus is reported as the box itself. The climb stops at a window
        // or at a parent whose proxy is some other widget.
        QWidget* w = focus();
        while (w && w->parentWidget() && w->parentWidget()->focusProxy() == w) w = w->parentWidget();
        return w;
    }
    // Keys go to whatever has the focus, so each test sets the focus before it presses anything.
    static void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(focus(), k, m); }
    static void type(char c) { QTest::keyClick(focus(), c); }
    // Counts the recorded events of one type for one object; each matching pair adds the bool 1.
    int count(QObject* o, QAccessible::Event type) const {
        int n = 0;
        for (const auto& [obj, t] : events) n += obj == o && t == type;
        return n;
    }
    // Holds events in the order they were raised. A test clears it to count from a given point
    // only.
    std::vector<std::pair<QObject*, QAccessible::Event>> events;
};

// ---- Keyboard ----------------------------------------------------------------

TEST_F(Accessible, EnterPressesTheFocusedButtonAndTogglesTheFocusedBoxWhileSpaceStaysPlay) {
    auto& f = load();
    auto& w = f.w;
    // Index 3 of the display menu is the Debug mode.
    w.menuFeatureDisplay[3]->trigger();  // Debug: the trace's controls are in view

    w.Track[2]->setFocus();
    // Track[2] is the third button, so arming it shows "MMC Track 3".
    key(Qt::Key_Return);
    EXPECT_TRUE(f.st.TrackArmed[2]) << "Enter arms the focused track";
    EXPECT_EQ(w.MessageDisplay->text(), "MMC Track 3 On");
    key(Qt::Key_Enter);  // the keypad's Enter too
    EXPECT_FALSE(f.st.TrackArmed[2]);

    w.locate[1]->setFocus();
    // Clearing first leaves exactly the LOCATE in allSent. Its byte 4 is the command byte: F0 7F
    // dev 06 44.
    backend->clearSent();
    key(Qt::Key_Return);
    EXPECT_EQ(w.MessageDisplay->text(), "MMC Locate 2");
    ASSERT_EQ(backend->allSent().size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(backend->allSent()[0][4]), 0x44) << "a LOCATE went out";

    // Each box is compared with its own state before the key, so its starting check state does not
    // matter; it only has to flip once.
    for (QCheckBox* box : {w.AutoPunch[0], w.AutoPunch[1], w.AutoLoop, w.TraceOptions[0], w.TraceOptions[3]}) {
        box->setFocus();
        const bool before = box->isChecked();
        key(Qt::Key_Return);
        EXPECT_NE(box->isChecked(), before) << box->objectName().toStdString();
    }

    // A trace line is written first, so that Save has content to write and Clear has a line to
    // remove.
    f.trace.DebugTrace("a line");
    w.MidiReset->setFocus();
    key(Qt::Key_Return);
    EXPECT_TRUE(Lines(w.TraceBuffer).contains("Minput Stop")) << "MIDI Reset ran";
    w.TraceBufferSave->setFocus();
    key(Qt::Key_Return);
    EXPECT_TRUE(QFile::exists("Velotrak_Trace.txt")) << "Save ran";
    w.TraceBufferClear->setFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(w.TraceBuffer->count(), 0) << "Clear ran";

    // Space on a focused track is Play, not a press of the track.
    w.Track[0]->setFocus();
    // Cleared so that only what Space sends afterwards counts.
    backend->clearSent();
    key(Qt::Key_Space);
    EXPECT_FALSE(f.st.TrackArmed[0]);
    EXPECT_EQ(f.st.TransportState, 1);
    EXPECT_EQ(w.MessageDisplay->text(), "MMC Play");
}

TEST_F(Accessible, TabShiftTabAndEscAreNeverTypedIntoAListOrBox) {
    auto& f = load();
    auto& w = f.w;
    struct Case {
        QWidget* control;
        QWidget* next;
        QWidget* previous;
    };
    // Each case gives the control, where Tab should land and where Shift+Tab should land.
    const Case cases[] = {
        {w.AutoPunchLeadTime, w.TimeDisplay, w.MessageDisplay},  // the last control in view: Tab wraps
        {w.hmsf, w.AutoPunch[0], w.locate[4]},
        {w.hrs[1], w.mins[1], w.locate[1]},
        {w.InputDevCombo, w.OutputDevCombo, w.Track[23]},
    };
    for (const Case& c : cases) {
        const std::string name = c.control->objectName().toStdString();
        c.control->setFocus();
        // The lead-time list's row is checked after every case, to prove that no key was taken as
        // list navigation or typed into it.
        const int row = w.AutoPunchLeadTime->currentRow();
        key(Qt::Key_Escape);
        EXPECT_EQ(focusedControl(), c.control) << name;
        key(Qt::Key_Tab);
        EXPECT_EQ(focusedControl(), c.next) << name << ": Tab leaves it";
        c.control->setFocus();
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focusedControl(), c.previous) << name << ": Shift+Tab leaves it";
        EXPECT_EQ(w.AutoPunchLeadTime->currentRow(), row) << name;
    }
    // LOC 5's box would show any key typed into it.
    EXPECT_TRUE(w.hmsf->currentText().isEmpty()) << "nothing was typed into the LOC 5 box";
}

// name becomes the parameterised test's suffix; mode is the index into menuFeatureDisplay, 0 to 3.
struct ModeOrder {
    const char* name;
    int16_t mode;
};

class TabOrder : public Accessible, public ::testing::WithParamInterface<ModeOrder> {};

// The controls a mode has in view, in reading order.
QStringList Expected(int16_t mode) {
    // The list is cumulative: each mode has its own controls plus those of every lower mode.
    QStringList order{"TimeDisplay", "Command1_3", "Command1_2", "Command1_1", "Command1_0", "Command1_4"};
    if (mode >= 1) {
        // The locate buttons and fields interleave: locate_0, then hrs_0 to frs_0, and so on.
        // locate_4 has no fields, since its entries live in hmsf. Mode 1 therefore counts 6 + 5 +
        // 16 + 4 + 24 = 55 controls.
        for (int i = 0; i < 5; ++i) {
            order << QString("locate_%1").arg(i);
            if (i < 4)
                for (const char* field : {"hrs", "mins", "secs", "frs"}) order << QString("%1_%2").arg(field).arg(i);
        }
        order << "hmsf" << "AutoPunch_0" << "AutoPunch_1" << "AutoLoop";
        for (int i = 0; i < 24; ++i) order << QString("Track_%1").arg(i);
    }
    // Advanced adds 8 more, for 63; Debug adds another 8, for 71.
    if (mode >= 2)
        order << "InputDevCombo" << "OutputDevCombo" << "MMCDevNumCombo" << "TrkDevNumCombo_0" << "TrkDevNumCombo_1"
              << "TrkDevNumCombo_2" << "MessageDisplay" << "AutoPunchLeadTime";
    if (mode >= 3)
        order << "TraceBuffer" << "TraceOptions_0" << "TraceOptions_1" << "TraceOptions_2" << "TraceOptions_3"
              << "TraceBufferClear" << "TraceBufferSave" << "MidiReset";
    return order;
}

TEST_P(TabOrder, TabReachesEveryControlInViewInReadingOrderAndNothingElse) {
    auto& f = load();
    // Start-up focus is checked before the mode changes.
    EXPECT_EQ(focus(), f.w.Command1[0]) << "start-up leaves the focus on Play";
    f.w.menuFeatureDisplay[GetParam().mode]->trigger();
    const QStringList expected = Expected(GetParam().mode);

    f.w.TimeDisplay->setFocus();
    QStringList forward;
    // Each name is taken before its Tab. After expected.size() presses, the focus must have
    // wrapped back to TimeDisplay.
    for (int i = 0; i < expected.size(); ++i) {
        forward << focusedControl()->objectName();
        key(Qt::Key_Tab);
    }
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(focusedControl(), f.w.TimeDisplay) << "Tab comes round to the start";

    QStringList backward;
    // The first Shift+Tab from TimeDisplay wraps to the last control. Prepending turns the
    // backward walk into reading order, so it compares directly with expected.
    for (int i = 0; i < expected.size(); ++i) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        backward.prepend(focusedControl()->objectName());
    }
    EXPECT_EQ(backward, expected);
}

// Names each instance by its mode, for example Modes/TabOrder.…/Basic.
INSTANTIATE_TEST_SUITE_P(Modes, TabOrder,
                         ::testing::Values(ModeOrder{"Basic", 0}, ModeOrder{"Intermediate", 1},
                                           ModeOrder{"Advanced", 2}, ModeOrder{"Debug", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Accessible, AControlThatLeavesTheViewGivesTheFocusToPlayAndHotKeysStillWork) {
    auto& f = load();
    f.w.Track[4]->setFocus();
    // When the focused track leaves the view, the focus moves to Play. The track also gets
    // NoFocus, so Tab cannot land on a hidden control.
    f.w.menuFeatureDisplay[0]->trigger();  // Basic: the track panel is out of view
    EXPECT_EQ(focus(), f.w.Command1[0]);
    EXPECT_EQ(f.w.Track[4]->focusPolicy(), Qt::NoFocus);
    // The key goes to Play, the focused button, yet still runs the LOC 2 hot key.
    type('2');  // the hot key locates all the same
    EXPECT_EQ(f.w.MessageDisplay->text(), "MMC Locate 2");
    // Index 2 is Advanced, where the track panel is back in view.
    f.w.menuFeatureDisplay[2]->trigger();
    EXPECT_EQ(f.w.Track[4]->focusPolicy(), Qt::StrongFocus) << "back in view, it takes the focus again";
}

TEST_F(Accessible, TheOpenLabelEditorTakesTheTimeDisplaysPlaceInTheTabOrder) {
    auto& f = load();
    auto& w = f.w;
    // The editor opens with the focus in its text box; Shift+Tab goes back to the track number.
    w.menuOptions[7]->trigger();  // Options > Track Labels
    ASSERT_EQ(focus(), w.TrackLabelTxt);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedControl(), w.TrackLabelNum);
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Tab);
        order << focusedControl()->objectName();
    }
    // After the editor's Done button, Tab goes on to Command1_3, the control that follows
    // TimeDisplay in the normal order.
    EXPECT_EQ(order, (QStringList{"TrackLabelTxt", "TrkLblExit", "Command1_3", "Command1_2"}));
    w.TrkLblExit->setFocus();
    // Done hides the editor and brings the time code display back.
    key(Qt::Key_Return);  // "Done"
    EXPECT_FALSE(w.TrackLabels->isVisible());
    EXPECT_TRUE(w.TimeCodeDisplay->isVisible());
}

TEST_F(Accessible, EveryMenuItemHasAMnemonicOfItsOwnAndCaptionlessMenusAreGone) {
    auto& f = load();
    // Matches an ampersand followed by a character other than another ampersand; that character is
    // the mnemonic.
    const QRegularExpression mnemonic("&([^&])");
    // Checks one menu's visible items. Each must have exactly one mnemonic, compared in lower
    // case, and no two may share one, so "&Play" and "&pause" would clash. Each submenu is checked
    // with a fresh set, so a letter may repeat in different menus.
    std::function<void(QWidget*, const QList<QAction*>&)> check = [&](QWidget* menu, const QList<QAction*>& actions) {
        QSet<QString> keys;
        for (QAction* a : actions) {
            // Separators and hidden items are skipped; hidden items may share letters.
            if (a->isSeparator() || !a->isVisible()) continue;
            const QString text = a->text();
            auto it = mnemonic.globalMatch(text);
            int found = 0;
            QString letter;
            while (it.hasNext()) {
                letter = it.next().captured(1).toLower();
                ++found;
            }
            EXPECT_EQ(found, 1) << menu->objectName().toStdString() << ": " << text.toStdString();
            EXPECT_FALSE(keys.contains(letter)) << menu->objectName().toStdString() << ": " << text.toStdString()
                                                << " shares its mnemonic";
            keys.insert(letter);
            if (a->menu()) check(a->menu(), a->menu()->actions());
        }
    };
    check(f.menuBar(), f.menuBar()->actions());

    // The menu bar's accessible children are the five menus with a caption.
    QAccessibleInterface* bar = ax(f.menuBar());
    QStringList shown;
    for (int i = 0; i < bar->childCount(); ++i)
        if (!bar->child(i)->state().invisible) shown << bar->child(i)->text(QAccessible::Name);
    EXPECT_EQ(shown, (QStringList{"File", "Actions", "Options", "Help", "License"}));
}

// ---- What a screen reader hears -------------------------------------------------

TEST_F(Accessible, EveryControlHasANameThatSaysWhatItIs) {
    auto& f = load();
    auto& w = f.w;
    const std::pair<QWidget*, const char*> names[] = {
        {w.hrs[0], "LOC 1 hours"}, {w.mins[1], "LOC 2 minutes"}, {w.secs[2], "LOC 3 seconds"},
        {w.frs[3], "LOC 4 frames"}, {w.hmsf, "LOC 5 entries"},
        {w.InputDevCombo, "MIDI input port"}, {w.OutputDevCombo, "MIDI output port"},
        {w.MMCDevNumCombo, "MMC device number"}, {w.TrkDevNumCombo[1], "Machine 2 device number"},
        {w.AutoPunchLeadTime, "Auto-punch advance, quarter frames"}, {w.Track[2], "Track 3"},
        {w.AutoPunch[0], "Auto punch in"}, {w.AutoPunch[1], "Auto punch out"}, {w.AutoLoop, "Auto loop"},
        {w.TrackLabelNum, "Track"}, {w.TrackLabelTxt, "Label"}, {w.Command1[0], "Play"}, {w.locate[4], "LOC 5"},
        {w.JogLamp, "Jog mode"}, {w.TimeDisplay, "00:00:00.00"},
    };
    // The time display's name is its current time text.
    for (auto [control, expected] : names) EXPECT_EQ(name(control), expected) << control->objectName().toStdString();

    // A track's label is its description.
    w.Track[2]->setToolTip("Bass DI");
    EXPECT_EQ(description(w.Track[2]), "Bass DI");

    // The label editor's boxes are labelled by their captions.
    for (auto [box, caption] : {std::pair<QWidget*, QLabel*>{w.TrackLabelNum, w.Label1}, {w.TrackLabelTxt, w.Label2}}) {
        QList<QObject*> labels;
        for (const auto& [label, relation] : ax(box)->relations(QAccessible::Label)) labels << label->object();
        EXPECT_TRUE(labels.contains(caption)) << box->objectName().toStdString();
    }

    // The hot keys are the buttons' shortcuts.
    const std::pair<QWidget*, const char*> shortcuts[] = {
        {w.Command1[0], "space"}, {w.Command1[1], "space"}, {w.Command1[2], "f"}, {w.Command1[3], "w"},
        {w.Command1[4], "r"}, {w.locate[0], "1"}, {w.locate[4], "5"},
    };
    // The shortcut must appear both as the Accelerator text and as the press action's key binding.
    for (auto [button, shortcut] : shortcuts) {
        QAccessibleInterface* i = ax(button);
        EXPECT_EQ(i->role(), QAccessible::Button);
        EXPECT_EQ(i->text(QAccessible::Accelerator).toStdString(), shortcut);
        QAccessibleActionInterface* act = i->actionInterface();
        ASSERT_NE(act, nullptr);
        EXPECT_EQ(act->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList{shortcut});
    }
    // Its press action presses it.
    ax(w.Command1[0])->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.MessageDisplay->text(), "MMC Play");
}

TEST_F(Accessible, TheChooserIsADialogWithANamedNameBoxAndFileList) {
    auto& f = load();
    // File > Open creates the chooser as a child named FileFrm.
    f.w.menuFile[0]->trigger();  // File > Open
    auto* chooser = f.findChild<QWidget*>("FileFrm");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(ax(chooser)->role(), QAccessible::Dialog);
    EXPECT_EQ(name(chooser->findChild<QLineEdit*>("Text1")), "File name");
    EXPECT_EQ(name(chooser->findChild<QListWidget*>("File1")), "Configuration files");

    // Enter on its focused Cancel button presses it.
    chooser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(chooser));
    auto* cancel = chooser->findChild<QPushButton*>("Response_0");
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_FALSE(chooser->isVisible());
}

TEST_F(Accessible, ArmingRecordingAutomationAndJogAreStatesNotOnlyColours) {
    auto& f = load();
    auto& w = f.w;
    QAccessibleInterface* track1 = ax(w.Track[0]);
    // Tracks are checkable, so "armed" is heard as checked and not only seen as red.
    EXPECT_TRUE(track1->state().checkable);
    EXPECT_FALSE(track1->state().checked);

    QTest::mouseClick(w.Track[0], Qt::LeftButton);
    EXPECT_TRUE(track1->state().checked) << "armed by a click";
    // One click raises exactly one StateChanged for the track.
    EXPECT_EQ(count(w.Track[0], QAccessible::StateChanged), 1);
    QTest::mouseClick(w.Track[8], Qt::LeftButton);  // not ready: machine 2 shares machine 1's number
    EXPECT_FALSE(ax(w.Track[8])->state().checked) << "a click alone checks nothing";

    // Type 2: the recorder's report decides.
    w.menuMDMDeviceType[1]->trigger();
    backend->inject("In A", Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20, 0x00, 0xF7}));  // track 1 off
    backend->inject("In A", Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x40, 0x7F, 0xF7}));  // track 2 on
    // Delivers the injected input to the window.
    pump();
    EXPECT_FALSE(track1->state().checked);
    EXPECT_TRUE(ax(w.Track[1])->state().checked);

    // Recording, by name.
    w.Command1[0]->click();
    EXPECT_EQ(name(w.Command1[4]), "REC");
    w.Command1[4]->click();
    // The name gains ", recording" while the visible caption keeps "REC".
    EXPECT_EQ(name(w.Command1[4]), "REC, recording");
    EXPECT_EQ(w.Command1[4]->text(), "REC") << "the caption stays";
    w.Command1[1]->click();
    EXPECT_EQ(name(w.Command1[4]), "REC");

    // The "Auto" label.
    EXPECT_EQ(name(w.AutoPunchLbl), "Auto: nothing armed");
    w.AutoPunch[0]->click();
    EXPECT_EQ(name(w.AutoPunchLbl), "Auto: punch in armed");
    w.AutoLoop->click();
    EXPECT_EQ(name(w.AutoPunchLbl), "Auto: punch in and loop armed");
    EXPECT_EQ(w.AutoPunchLbl->text(), "Auto");

    // The Jog lamp: on and off by state, its blink only drawn.
    QAccessibleInterface* jog = ax(w.JogLamp);
    EXPECT_FALSE(jog->state().checked);
    type('j');
    EXPECT_TRUE(jog->state().checked);
    // Only events from the timer ticks are counted after this.
    events.clear();
    // Four timer ticks, run through the window's handler, make the lamp blink.
    for (int i = 0; i < 4; ++i) f.Handle("Timer1_Timer", [&] { f.transport.Timer1_Timer(); });
    EXPECT_EQ(count(w.JogLamp, QAccessible::NameChanged), 0) << "the blink is not told";
    EXPECT_EQ(name(w.JogLamp), "Jog mode");
    type('j');
    EXPECT_FALSE(jog->state().checked);
}

TEST_F(Accessible, TheTimeDisplayTellsTheTransportState) {
    auto& f = load();
    auto& w = f.w;
    struct Step {
        std::function<void()> act;
        const char* readout;
    };
    // The steps share one window: each act starts from the state the previous step left. The
    // readout is the time display's description. Once Record Lock is on, Space changes nothing.
    const Step steps[] = {
        {[] {}, "Stopped"},
        {[&] { type(' '); }, "Playing"},
        {[&] { type('r'); }, "Recording"},
        {[&] { type(' '); }, "Stopped"},
        {[&] { type('f'); }, "Winding"},
        {[&] { type('w'); }, "Winding"},
        {[&] { type(' '); }, "Stopped"},
        {[&] { type('j'); }, "Jog"},
        {[&] { type('j'); }, "Stopped"},
        {[&] { w.menuRecordLock[0]->trigger(); }, "Stopped, Locked"},
        {[&] { type(' '); }, "Stopped, Locked"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(description(w.TimeDisplay), s.readout);
    }
}

TEST_F(Accessible, TheTimeDisplaysNameFollowsAtMostOnceASecondWhileRollingAndAtOnceOnStopOrLocate) {
    auto& f = load();
    auto& w = f.w;
    int64_t now = 0;
    // The window reads this clock, so the test sets how much time has passed.
    f.access.clockMs = [&now] { return now; };
    int captions = 0;
    // Counts every caption change of the time display.
    QObject::connect(w.TimeDisplay, &ui::ChangeLabel::Change, [&] { ++captions; });

    type(' ');  // Play
    events.clear();
    // Three seconds of a rolling recorder: a quarter frame every 8.3 ms.
    const auto rolling = Rolling(Frame(1, 0, 0, 0), Frame(1, 0, 3, 0));
    for (std::size_t i = 0; i < rolling.size(); ++i) {
        // 120 quarter frames a second, so i = 120 falls at 1000 ms. The three seconds may be named
        // only 2 to 4 times.
        now = static_cast<int64_t>(i) * 1000 / 120;
        backend->inject("In A", rolling[i].message);
        pump();
    }
    EXPECT_GE(captions, 80) << "the picture shows every frame";
    const int names = count(w.TimeDisplay, QAccessible::NameChanged);

    EXPECT_GE(names, 2);
    EXPECT_LE(names, 4) << "at most one name a second";
    // Frames from the last part of a second have not been named yet.
    EXPECT_NE(name(w.TimeDisplay), w.TimeDisplay->text().toStdString()) << "the last frames wait";

    // Stop names the exact time at once, without waiting out the second.
    type(' ');  // Stop: exact at once
    EXPECT_EQ(name(w.TimeDisplay), w.TimeDisplay->text().toStdString());

    // Rolling again, then a locate: the point arrived at is told at once.
    w.hrs[1]->selectFromCode(2);
    type(' ');
    // 40 quarter frames at 8 ms each take 320 ms, well inside a second. Only the rule for locate
    // can make the next name follow at once.
    for (std::size_t i = 0; i < 40; ++i) {
        now += 8;
        backend->inject("In A", rolling[i].message);
        pump();
    }
    type('2');
    EXPECT_EQ(w.TimeDisplay->text(), "02:00:00.00");
    EXPECT_EQ(name(w.TimeDisplay), "02:00:00.00");
    // The recorder reports its arrival with a full frame.
    now += 700;
    backend->inject("In A", Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x02, 0x00, 0x00, 0x01, 0xF7}));
    pump();
    EXPECT_EQ(w.TimeDisplay->text(), "02:00:00.01");
    EXPECT_EQ(name(w.TimeDisplay), "02:00:00.01");
}

TEST_F(Accessible, ACommandThatDidNothingSaysWhyToTheEarAndTheTrace) {
    auto& f = load();
    auto& w = f.w;
    w.menuFeatureDisplay[3]->trigger();  // Debug: the same lines in the trace
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* why;
    };
    // Cases run in order on one window. Record Lock stays on through the first four; the fifth
    // turns it off. An empty why means the command acted and nothing may be told.
    const Case cases[] = {
        {"Play, locked", [&] { w.menuRecordLock[0]->trigger(); type(' '); }, "Locked: Play ignored"},
        {"REC, locked", [&] { type('r'); }, "Locked: REC ignored"},
        {"LOC 3, locked", [&] { type('3'); }, "Locked: LOC 3 ignored"},
        {"Stop button, locked", [&] { w.Command1[1]->click(); }, "Locked: Stop ignored"},
        {"a command that works", [&] { w.menuRecordLock[1]->trigger(); type(' '); }, ""},
        {"LOC 5 with no entries", [&] { w.locate[4]->click(); }, "LOC 5 is empty"},
        {"h outside jog", [&] { type('h'); }, "Jog is off"},
        {"k outside jog", [&] { type('k'); }, "Jog is off"},
        {"a track not ready", [&] { w.Track[9]->click(); }, "Trk 10 not ready"},
        {"a track that arms", [&] { w.Track[1]->click(); }, ""},
    };
    for (const Case& c : cases) {
        // The caption is kept to prove that a locked command leaves it unchanged. The trace is
        // cleared so the check sees only this act's lines.
        const QString caption = w.MessageDisplay->text();
        w.TraceBuffer->clear();
        c.act();
        EXPECT_EQ(description(w.MessageDisplay), c.why) << c.what;
        if (*c.why) {
            EXPECT_TRUE(Lines(w.TraceBuffer).contains(c.why)) << c.what;
            // rfind at position 0 checks whether the reason starts with "Locked".
            if (std::string(c.why).rfind("Locked", 0) == 0) EXPECT_EQ(w.MessageDisplay->text(), caption) << c.what;
        }
    }
}

// ---- Seeing less well ------------------------------------------------------------

TEST_F(Accessible, TextHasFourAndAHalfToOneAndTheFocusFrameIsTwoPixels) {
    auto& f = load();
    const QPalette p = QApplication::palette();
    // The alpha byte is masked off, so the ratio is taken on RGB only.
    auto rgb = [](const QColor& c) { return static_cast<uint32_t>(c.rgb() & 0xFFFFFF); };
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window}, {QPalette::ButtonText, QPalette::Button},
        {QPalette::Text, QPalette::Base}, {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
    };
    // Both active and inactive colour groups must reach 4.5 to 1 for each text and background
    // pair.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        for (auto [fg, bg] : pairs)
            EXPECT_GE(spoken::ContrastRatio(rgb(p.color(g, fg)), rgb(p.color(g, bg))), 4.5) << fg << " on " << bg;
    // The lamps' black text on red and on yellow.
    EXPECT_GE(spoken::ContrastRatio(0x000000, 0xFF0000), 4.5);
    EXPECT_GE(spoken::ContrastRatio(0x000000, 0xFFFF00), 4.5);

    // The focus frame: two pixels of its colour round the focused control.
    QWidget* control = f.w.Command1[2];
    control->setFocus();
    // The focus frame is one widget, found by object name under the client area, that follows the
    // focus.
    auto* frame = f.w.client->findChild<QWidget*>("FocusFrame");
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    const QImage shot = f.w.client->grab().toImage();
    // The control's rectangle in client coordinates, where the frame is read from the grabbed
    // image.
    const QRect r(control->mapTo(f.w.client, QPoint(0, 0)), control->size());
    const QRgb colour = p.color(QPalette::Active, QPalette::Highlight).rgb();
    const int midY = r.center().y(), midX = r.center().x();
    for (int d : {2, 3}) {  // the frame lies 2 and 3 pixels out, on every side
        EXPECT_EQ(shot.pixel(r.left() - d, midY), colour) << "left " << d;
        EXPECT_EQ(shot.pixel(r.right() + d, midY), colour) << "right " << d;
        EXPECT_EQ(shot.pixel(midX, r.top() - d), colour) << "top " << d;
        EXPECT_EQ(shot.pixel(midX, r.bottom() + d), colour) << "bottom " << d;
    }
    // When the focus moves to a track, the frame moves with it and surrounds the track.
    f.w.Track[0]->setFocus();
    EXPECT_TRUE(frame->geometry().contains(QRect(f.w.Track[0]->mapTo(f.w.client, QPoint(0, 0)), f.w.Track[0]->size())));
}

TEST_F(Accessible, AnArmedTrackShowsABarBesidesItsRed) {
    auto& f = load();
    auto& w = f.w;
    w.Track[0]->click();  // armed
    // Both buttons are painted the same red, so only the bar can tell the armed one apart.
    for (auto* t : {w.Track[0], w.Track[1]}) ui::SetBackColour(t, ui::RedColour());  // both red
    // The focus is moved off both tracks, so neither is drawn focused.
    w.TrackArmFrm->setFocus();
    const QImage armed = w.Track[0]->grab().toImage();
    const QImage red = w.Track[1]->grab().toImage();
    // The bar is read two pixels above the bottom edge; the comparison row is the middle.
    const int barY = armed.height() - 2, besideY = armed.height() / 2;
    EXPECT_EQ(armed.pixelColor(armed.width() / 2, barY), w.Track[0]->palette().color(QPalette::ButtonText)) << "the bar";
    EXPECT_NE(red.pixelColor(red.width() / 2, barY), w.Track[0]->palette().color(QPalette::ButtonText));
    // Away from the bar, at x = 3, the armed button is drawn the same as the red one.
    EXPECT_EQ(armed.pixelColor(3, besideY), red.pixelColor(3, besideY)) << "the rest as before";
}

} // namespace
} // namespace vt::test
