#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cctype>
#include <chrono>
#include <set>
#include <thread>

#include "app/ui/Controls.h"
#include "locate/LocateTime.h"
#include "support/TestText.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

using Prebuilt = mmc::Message mmc::CommandSet::*;
using S = mmc::CommandSet;

// The main window, loaded, active, with the focus on a control of the test's
// choice: keys go wherever the focus is, as a user's keys do.
class HotKeyWindow : public WindowFixture {
protected:
    ui::MainFrm& load() {
        auto& f = loadWindow();
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        backend->clearSent();
        return f;
    }
    void focus(QWidget* w) {
        w->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), w);
    }
    static void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    }
    static void type(char c) { QTest::keyClick(QApplication::focusWidget(), c); }
    // Types a character that a list takes as a search of its own, not as
    // the next letter of the one before (see OwnSearches).
    static void typeAlone(char c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        type(c);
    }
    // LOC 1..4 at distinct times, and a chosen LOC 5 entry among two.
    void setLocatePoints() {
        auto& w = frm->w;
        for (int n = 0; n < 4; ++n) {
            w.hrs[n]->selectFromCode(n + 1);
            w.mins[n]->selectFromCode(10 + n);
            w.secs[n]->selectFromCode(20 + n);
            w.frs[n]->selectFromCode(5 + n);
        }
        frm->locate.AddLocateEvent("05:15:25.09 chorus");
        frm->locate.AddLocateEvent("06:00:00.00");
        chooseLoc5(0);
    }
    void chooseLoc5(int i) {
        frm->w.hmsf->setCurrentIndex(i);
        emit frm->w.hmsf->activated(i);
    }
    QStringList loc5() const {
        QStringList out;
        for (int i = 0; i < frm->w.hmsf->count(); ++i) out << frm->w.hmsf->itemText(i);
        return out;
    }
    std::vector<midi::Bytes> sent(std::initializer_list<Prebuilt> messages) const {
        std::vector<midi::Bytes> out;
        for (Prebuilt m : messages) out.push_back(frm->mmc.cmds.*m);
        return out;
    }
};

struct KeyCase {
    const char* name;
    int16_t state;      // TransportState before
    int16_t rec;        // RecordActive before
    bool jog;           // jog mode before
    bool lock;          // transport lock
    char typed;         // the character typed (0: the key below)
    Qt::Key key;
    std::vector<Prebuilt> sends;
    const char* focusAfter;  // object name of the focused control afterwards
    int16_t stateAfter;
    int locateTo = 0;        // 1..5: a LOCATE to that point follows the sends
};

constexpr const char* kStart = "Track_0";  // where the focus starts

// LOCATE to the points that setLocatePoints() sets, device 0.
const midi::Bytes kLocates[] = {
    Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 1, 10, 20, 5, 0x00, 0xF7}),
    Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 2, 11, 21, 6, 0x00, 0xF7}),
    Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 3, 12, 22, 7, 0x00, 0xF7}),
    Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 4, 13, 23, 8, 0x00, 0xF7}),
    Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 5, 15, 25, 9, 0x00, 0xF7}),
};

// clang-format off
const KeyCase kKeys[] = {
    {"Space while stopped plays", 0, 0, false, false, ' ', {}, {&S::MMC_Play}, "Command1_0", 1},
    {"Space while playing stops", 1, 0, false, false, ' ', {}, {&S::MMC_Stop}, "Command1_1", 0},
    {"Space while recording stops", 1, 1, false, false, ' ', {}, {&S::MMC_Stop}, "Command1_1", 0},
    {"Space while winding stops", 3, 0, false, false, ' ', {}, {&S::MMC_Stop}, "Command1_1", 0},
    {"Space while jogging leaves jog mode and stops", 7, 0, true, false, ' ', {}, {&S::MMC_JogOff, &S::MMC_Stop}, "Command1_1", 0},
    {"Space under the transport lock only moves the focus", 0, 0, false, true, ' ', {}, {}, "Command1_0", 0},
    {"w rewinds", 1, 0, false, false, 'w', {}, {&S::MMC_Rewind}, "Command1_3", 2},
    {"Percent rewinds", 0, 0, false, false, '%', {}, {&S::MMC_Rewind}, "Command1_3", 2},
    {"f fast forwards", 0, 0, false, false, 'f', {}, {&S::MMC_FF}, "Command1_2", 3},
    {"Apostrophe fast forwards", 1, 0, false, false, '\'', {}, {&S::MMC_FF}, "Command1_2", 3},
    {"r records", 1, 0, false, false, 'r', {}, {&S::MMC_RecStrobe}, "Command1_4", 1},
    {"r while recording punches out", 1, 1, false, false, 'r', {}, {&S::MMC_RecExit}, "Command1_4", 1},
    {"j while stopped switches jog on without moving the focus", 0, 0, false, false, 'j', {}, {&S::MMC_JogOn}, kStart, 4},
    {"j while jogging switches jog off", 6, 0, true, false, 'j', {}, {&S::MMC_JogOff}, kStart, 0},
    {"j while playing does nothing", 1, 0, false, false, 'j', {}, {}, kStart, 1},
    {"j while rewinding does nothing", 2, 0, false, false, 'j', {}, {}, kStart, 2},
    {"h while jogging steps back without moving the focus", 4, 0, true, false, 'h', {}, {&S::MMC_ShuttleRev}, kStart, 8},
    {"k while jogging steps forward", 4, 0, true, false, 'k', {}, {&S::MMC_ShuttleFwd}, kStart, 9},
    {"h outside jog mode sends nothing", 1, 0, false, false, 'h', {}, {}, kStart, 1},
    {"k outside jog mode sends nothing", 0, 0, false, false, 'k', {}, {}, kStart, 0},
    {"Upper-case W does nothing", 1, 0, false, false, 'W', {}, {}, kStart, 1},
    {"Upper-case F does nothing", 0, 0, false, false, 'F', {}, {}, kStart, 0},
    {"Upper-case R does nothing", 1, 0, false, false, 'R', {}, {}, kStart, 1},
    {"Upper-case J does nothing", 0, 0, false, false, 'J', {}, {}, kStart, 0},
    {"Another letter does nothing", 1, 0, false, false, 'x', {}, {}, kStart, 1},
    {"The left arrow key is not a percent sign", 0, 0, false, false, 0, Qt::Key_Left, {}, nullptr, 0},
    {"The right arrow key is not an apostrophe", 0, 0, false, false, 0, Qt::Key_Right, {}, nullptr, 0},
    {"REC under the transport lock moves the focus and sends nothing", 1, 0, false, true, 'r', {}, {}, "Command1_4", 1},
    {"1 while stopped locates to LOC 1", 0, 0, false, false, '1', {}, {}, "locate_0", 0, 1},
    {"3 while playing stops and locates to LOC 3", 1, 0, false, false, '3', {}, {}, "locate_2", 0, 3},
    {"4 while recording locates to LOC 4", 1, 1, false, false, '4', {}, {}, "locate_3", 0, 4},
    {"5 locates to the chosen LOC 5 entry", 3, 0, false, false, '5', {}, {}, "locate_4", 0, 5},
    {"2 while jogging leaves jog mode and locates", 6, 0, true, false, '2', {}, {&S::MMC_JogOff}, "locate_1", 0, 2},
    {"3 under the transport lock stops the state but sends nothing", 1, 0, false, true, '3', {}, {}, "locate_2", 0},
};
// clang-format on

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// The transport as a case has it before its key.
void SetTransport(ui::MainFrm& f, const KeyCase& c) {
    auto& st = f.st;
    st.TransportState = c.state;
    st.RecordActive = c.rec;
    st.TrackArmBlink = c.rec == 0;
    st.JogActive = c.jog;
    f.w.JogLamp->setVisible(c.jog);
    st.TransportLock = c.lock;
}

// What a case's key sends, in order.
std::vector<midi::Bytes> Expected(const ui::MainFrm& f, const KeyCase& c) {
    std::vector<midi::Bytes> expected;
    for (Prebuilt m : c.sends) expected.push_back(f.mmc.cmds.*m);
    if (c.locateTo) expected.push_back(kLocates[c.locateTo - 1]);
    return expected;
}

class HotKeyTable : public HotKeyWindow, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(HotKeyTable, RunsTheCommandAndMovesTheFocus) {
    const KeyCase& c = GetParam();
    auto& f = load();
    auto& st = f.st;
    SetTransport(f, c);
    setLocatePoints();
    focus(f.w.Track[0]);

    if (c.typed) type(c.typed);
    else key(c.key);

    EXPECT_EQ(backend->allSent(), Expected(f, c));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Arrow keys move the focus as they always do; only the hot keys are checked there.
    if (c.focusAfter) EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), c.focusAfter);
    EXPECT_EQ(st.TransportState, c.stateAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, HotKeyTable, ::testing::ValuesIn(kKeys), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// Lists that keep a choice, each with the focus, under every hot-key
// character: the character runs its hot key and is used up there, so the
// list keeps its entry and the next command still goes to the same port.
// Port names start with the hot-key characters, so a character that reached
// a port list would move it to another port; the LOC lists hold two-digit
// numbers that a digit would jump to.
struct FocusedList {
    const char* name;
    QWidget* (*control)(ui::Widgets&);
};

void PrintTo(const FocusedList& l, std::ostream* os) { *os << l.name; }

int Choice(const QWidget* list) {
    if (auto* combo = qobject_cast<const QComboBox*>(list)) return combo->currentIndex();
    return qobject_cast<const QListWidget*>(list)->currentRow();
}

// clang-format off
const FocusedList kFocusedLists[] = {
    {"InputPorts", [](ui::Widgets& w) -> QWidget* { return w.InputDevCombo; }},
    {"OutputPorts", [](ui::Widgets& w) -> QWidget* { return w.OutputDevCombo; }},
    {"MmcDeviceNumber", [](ui::Widgets& w) -> QWidget* { return w.MMCDevNumCombo; }},
    {"DeviceNumber1", [](ui::Widgets& w) -> QWidget* { return w.TrkDevNumCombo[0]; }},
    {"DeviceNumber2", [](ui::Widgets& w) -> QWidget* { return w.TrkDevNumCombo[1]; }},
    {"DeviceNumber3", [](ui::Widgets& w) -> QWidget* { return w.TrkDevNumCombo[2]; }},
    {"Loc1Hours", [](ui::Widgets& w) -> QWidget* { return w.hrs[0]; }},
    {"Loc1Minutes", [](ui::Widgets& w) -> QWidget* { return w.mins[0]; }},
    {"Loc2Seconds", [](ui::Widgets& w) -> QWidget* { return w.secs[1]; }},
    {"Loc2Frames", [](ui::Widgets& w) -> QWidget* { return w.frs[1]; }},
    {"Loc3Hours", [](ui::Widgets& w) -> QWidget* { return w.hrs[2]; }},
    {"Loc3Seconds", [](ui::Widgets& w) -> QWidget* { return w.secs[2]; }},
    {"Loc4Minutes", [](ui::Widgets& w) -> QWidget* { return w.mins[3]; }},
    {"Loc4Frames", [](ui::Widgets& w) -> QWidget* { return w.frs[3]; }},
    {"AutoPunchAdvance", [](ui::Widgets& w) -> QWidget* { return w.AutoPunchLeadTime; }},
};
// clang-format on

const std::vector<std::string> kPortNames{"Out A", "fader desk", "wave 2", "rec deck", "jam box", "hub",
                                          "key 2", "1 desk", "2 desk", "3 desk", "4 desk", "5 desk",
                                          "% bus", "' bus"};

// A list searches its entries for the characters typed into it, the later
// ones added to the earlier unless a pause (the keyboard input interval)
// comes between them. While this lives, 1 ms is such a pause.
class OwnSearches {
public:
    OwnSearches() : interval_(QApplication::keyboardInputInterval()) { QApplication::setKeyboardInputInterval(1); }
    ~OwnSearches() { QApplication::setKeyboardInputInterval(interval_); }
    OwnSearches(const OwnSearches&) = delete;
    OwnSearches& operator=(const OwnSearches&) = delete;

private:
    int interval_;
};

class HotKeyInFocusedList : public HotKeyWindow, public ::testing::WithParamInterface<FocusedList> {
protected:
    void SetUp() override {
        HotKeyWindow::SetUp();
        inputs = kPortNames;
        outputs = kPortNames;
    }
    OwnSearches searches;
};

TEST_P(HotKeyInFocusedList, RunsOnceOnTheChosenPortAndLeavesTheListAlone) {
    auto& f = load();
    setLocatePoints();
    f.w.OutputDevCombo->selectFromCode(1);  // "Out A" itself, not the default output
    pump();
    QWidget* list = GetParam().control(f.w);
    const int before = Choice(list);
    ASSERT_GE(before, 0);
    // One case of the table above for each hot-key character, in a state in
    // which it sends something.
    std::set<char> seen;
    for (const KeyCase& c : kKeys) {
        if (!c.typed || c.lock || (c.sends.empty() && !c.locateTo)) continue;
        if (!seen.insert(c.typed).second) continue;
        SCOPED_TRACE(c.name);
        SetTransport(f, c);
        focus(list);
        backend->clearSent();
        typeAlone(c.typed);
        EXPECT_EQ(backend->sent("Out A"), Expected(f, c));
        EXPECT_EQ(backend->allSent(), Expected(f, c));
        EXPECT_EQ(Choice(list), before);
    }
    const std::string hotKeys = " w%f'rjhk12345";
    EXPECT_EQ(seen, std::set<char>(hotKeys.begin(), hotKeys.end()));
    EXPECT_EQ(f.MIDIOutput1->PortName(), "Out A");
}

INSTANTIATE_TEST_SUITE_P(Table, HotKeyInFocusedList, ::testing::ValuesIn(kFocusedLists),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotKeyWindow, OtherCharactersAndAllTypingWhileTheHotKeysAreOffStillReachAList) {
    OwnSearches searches;
    outputs = kPortNames;
    auto& f = load();
    ui::ComboBox* ports = f.w.OutputDevCombo;
    ports->selectFromCode(1);
    pump();
    auto typeAt = [&](char c) {
        focus(ports);
        typeAlone(c);
        return ports->currentText().toStdString();
    };
    // No hot key: the list's own type-ahead picks the port.
    EXPECT_EQ(typeAt('H'), "hub");
    f.st.TransportState = 1;
    EXPECT_EQ(typeAt('j'), "jam box");  // "j" is no hot key while playing
    EXPECT_TRUE(backend->allSent().empty());

    // The track-label editor hides the time code: no character is a hot key.
    f.w.menuOptions[7]->trigger();
    ASSERT_TRUE(f.w.TimeCodeDisplay->isHidden());
    EXPECT_EQ(typeAt('f'), "fader desk");
    EXPECT_EQ(typeAt('3'), "3 desk");
    EXPECT_TRUE(backend->allSent().empty());
}

TEST_F(HotKeyWindow, CtrlWithADigitCapturesWithoutMovingAFocusedList) {
    outputs = kPortNames;
    auto& f = load();
    setLocatePoints();
    f.w.TimeDisplay->setCaption("01:02:03.04");
    f.w.OutputDevCombo->selectFromCode(1);
    focus(f.w.OutputDevCombo);
    QWidget* w = QApplication::focusWidget();
    QTest::keyPress(w, Qt::Key_Control);
    QTest::keyClick(w, Qt::Key_3, Qt::ControlModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Control);
    EXPECT_EQ(f.locate.LocPoint(2), (locate::LocTime{1, 2, 3, 4}));
    EXPECT_EQ(f.w.OutputDevCombo->currentIndex(), 1);
}

TEST_F(HotKeyWindow, TheSpaceNeverPressesTheFocusedButton) {
    auto& f = load();
    // With the focus already on the button the hot key presses, a space
    // that reached the button would press it a second time.
    focus(f.w.Command1[0]);
    type(' ');
    EXPECT_EQ(backend->allSent(), sent({&S::MMC_Play}));
    focus(f.w.Command1[1]);
    type(' ');
    EXPECT_EQ(backend->allSent(), sent({&S::MMC_Play, &S::MMC_Stop}));
    EXPECT_EQ(f.st.TransportState, 0);
}

TEST_F(HotKeyWindow, TypingInTheLoc5BoxFiresNoHotKeyFromTheFirstKeyOn) {
    auto& f = load();
    f.w.hmsf->lineEdit()->setText("");
    focus(f.w.hmsf);
    // The first "1" of a time is text, not LOC 1; the space and the
    // letters arrive as text too.
    for (char c : std::string("10:00 fr")) type(c);
    EXPECT_EQ(f.w.hmsf->currentText(), "10:00 fr");
    EXPECT_TRUE(backend->allSent().empty());
    EXPECT_EQ(f.st.TransportState, 0);
}

TEST_F(HotKeyWindow, TypingATrackLabelFiresNoHotKey) {
    auto& f = load();
    f.w.TrackLabels->setEnabled(true);
    f.w.TrackLabels->setVisible(true);
    focus(f.w.TrackLabelTxt);
    for (char c : std::string("jr 1")) type(c);
    EXPECT_EQ(f.w.TrackLabelTxt->text(), "jr 1");
    EXPECT_TRUE(backend->allSent().empty());
}

TEST_F(HotKeyWindow, NoKeyIsAHotKeyWhileTheTrackLabelEditorHidesTheTimeCode) {
    auto& f = load();
    f.w.menuOptions[7]->trigger();  // Options > Track Labels
    ASSERT_TRUE(f.w.TimeCodeDisplay->isHidden());
    ASSERT_EQ(QApplication::focusWidget(), f.w.TrackLabelTxt);
    for (char c : std::string("jr 1")) type(c);
    EXPECT_EQ(f.w.TrackLabelTxt->text(), "jr 1");

    focus(f.w.Track[0]);  // anywhere else in the window
    for (char c : std::string("wf3")) type(c);
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Control);
    EXPECT_FALSE(f.st.CtrlKeyDown);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Control);
    EXPECT_TRUE(backend->allSent().empty());
    EXPECT_EQ(QApplication::focusWidget(), f.w.Track[0]);

    QTest::mouseClick(f.w.TrkLblExit, Qt::LeftButton);  // "Done"
    ASSERT_FALSE(f.w.TimeCodeDisplay->isHidden());
    focus(f.w.Track[0]);
    type('f');
    EXPECT_EQ(backend->allSent(), sent({&S::MMC_FF}));
}

TEST_F(HotKeyWindow, HeldStepKeysStepOncePerRepeat) {
    auto& f = load();
    f.transport.Command1_Click(5);
    backend->clearSent();
    focus(f.w.Track[0]);
    QWidget* w = QApplication::focusWidget();
    QTest::keyPress(w, Qt::Key_K);
    for (int i = 0; i < 3; ++i) QTest::sendKeyEvent(QTest::Press, w, Qt::Key_K, "k", Qt::NoModifier, -1);
    QTest::keyRelease(w, Qt::Key_K);
    EXPECT_EQ(backend->allSent(),
              sent({&S::MMC_ShuttleFwd, &S::MMC_ShuttleFwd, &S::MMC_ShuttleFwd, &S::MMC_ShuttleFwd}));
}

TEST_F(HotKeyWindow, CtrlIsHeldFromItsPressToItsRelease) {
    auto& f = load();
    focus(f.w.Track[0]);
    QWidget* w = QApplication::focusWidget();
    QTest::keyPress(w, Qt::Key_Control);
    EXPECT_TRUE(f.st.CtrlKeyDown);
    QTest::keyPress(w, Qt::Key_Control, Qt::ControlModifier);  // auto-repeat of a held Ctrl
    EXPECT_TRUE(f.st.CtrlKeyDown);
    QTest::keyRelease(w, Qt::Key_Control);
    EXPECT_FALSE(f.st.CtrlKeyDown);
}

TEST_F(HotKeyWindow, CtrlWithADigitCapturesTheShownTimeAndSendsNothing) {
    auto& f = load();
    setLocatePoints();
    f.st.TransportState = 1;
    f.w.TimeDisplay->setCaption("01:02:03.04");
    focus(f.w.Track[0]);
    QWidget* w = QApplication::focusWidget();
    QTest::keyPress(w, Qt::Key_Control);
    QTest::keyClick(w, Qt::Key_3, Qt::ControlModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Control);
    EXPECT_EQ(f.locate.LocPoint(2), (locate::LocTime{1, 2, 3, 4}));
    EXPECT_EQ(f.locate.LocPoint(1), (locate::LocTime{2, 11, 21, 6}));
    // The "3" it types is no locate key: nothing stops, nothing is sent.
    EXPECT_EQ(QApplication::focusWidget(), f.w.locate[2]);
    EXPECT_EQ(f.st.TransportState, 1);
    EXPECT_TRUE(backend->allSent().empty());
    EXPECT_FALSE(f.st.CtrlKeyDown);
}

TEST_F(HotKeyWindow, CtrlFiveHeldDownAddsOneEntryPerRepeat) {
    auto& f = load();
    f.w.TimeDisplay->setCaption("00:10:00.00");
    focus(f.w.Track[0]);
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Control);
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_5, Qt::ControlModifier);
    for (int i = 0; i < 2; ++i)  // the capture has moved the focus into the LOC 5 box
        QTest::sendKeyEvent(QTest::Press, QApplication::focusWidget(), Qt::Key_5, "5", Qt::ControlModifier, -1);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_5, Qt::ControlModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Control);
    EXPECT_EQ(loc5(), QStringList({"00:10:00.00", "00:10:00.00", "00:10:00.00"}));
    EXPECT_TRUE(backend->allSent().empty());
}

TEST_F(HotKeyWindow, DeleteRemovesTheChosenLoc5EntryAndTheHotKeysLiveOn) {
    auto& f = load();
    setLocatePoints();
    chooseLoc5(1);
    focus(f.w.Track[0]);
    key(Qt::Key_Delete);
    EXPECT_EQ(loc5(), QStringList({"05:15:25.09 chorus"}));
    EXPECT_EQ(f.w.hmsf->currentText(), "");
    // The box's text changed while it did not have the focus: no typing
    // state silences the keys.
    EXPECT_FALSE(f.st.LocateEventEditing);
    type('f');
    EXPECT_EQ(backend->allSent(), sent({&S::MMC_FF}));
}

TEST_F(HotKeyWindow, TheHotKeysLiveOnAfterLocateClearEmptiesTheLoc5Box) {
    auto& f = load();
    setLocatePoints();
    focus(f.w.Track[0]);
    f.w.menuLocateClear[4]->trigger();
    f.w.menuLocateClear[5]->trigger();
    ASSERT_TRUE(loc5().isEmpty());
    focus(f.w.Track[0]);
    type(' ');
    EXPECT_EQ(backend->allSent(), sent({&S::MMC_Play}));
}

TEST_F(HotKeyWindow, WhileTypingInTheLoc5BoxDeleteAndCtrlDigitStillWork) {
    auto& f = load();
    setLocatePoints();
    f.w.TimeDisplay->setCaption("07:08:09.10");
    focus(f.w.hmsf);
    chooseLoc5(1);
    f.w.hmsf->lineEdit()->setCursorPosition(2);
    type('.');  // the period key is no Delete key
    EXPECT_EQ(loc5(), QStringList({"05:15:25.09 chorus", "06:00:00.00"}));
    EXPECT_TRUE(f.st.LocateEventEditing);

    key(Qt::Key_Delete);
    EXPECT_EQ(loc5(), QStringList({"05:15:25.09 chorus"}));

    focus(f.w.hmsf);
    QTest::keyPress(f.w.hmsf, Qt::Key_Control);
    QTest::keyClick(f.w.hmsf, Qt::Key_1, Qt::ControlModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Control);
    EXPECT_EQ(f.locate.LocPoint(0), (locate::LocTime{7, 8, 9, 10}));
    EXPECT_TRUE(backend->allSent().empty());
}

// Ctrl goes down in the main window, then another window takes the keyboard.
class CtrlElsewhere : public HotKeyWindow {
protected:
    ui::MainFrm& ctrlDownThenSwitchTo(QWidget& other) {
        auto& f = load();
        focus(f.w.Track[0]);
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Control);
        EXPECT_TRUE(f.st.CtrlKeyDown);
        other.show();
        other.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
        return f;
    }
    static void backTo(ui::MainFrm& f) {
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    }
};

TEST_F(CtrlElsewhere, ACtrlReleasedInAnotherWindowIsForgottenWhenTheWindowIsActiveAgain) {
    QWidget other;
    auto& f = ctrlDownThenSwitchTo(other);
    QTest::keyRelease(&other, Qt::Key_Control);
    EXPECT_TRUE(f.st.CtrlKeyDown);  // the main window never saw it
    backTo(f);
    EXPECT_FALSE(f.st.CtrlKeyDown);

    // A click on LOC 1 locates there instead of overwriting it.
    setLocatePoints();
    f.w.TimeDisplay->setCaption("09:09:09.09");
    backend->clearSent();
    QTest::mouseClick(f.w.locate[0], Qt::LeftButton);
    EXPECT_EQ(backend->allSent(), std::vector<midi::Bytes>{kLocates[0]});
    EXPECT_EQ(f.locate.LocPoint(0), (locate::LocTime{1, 10, 20, 5}));
}

TEST_F(CtrlElsewhere, ACtrlStillHeldWhenTheWindowIsActiveAgainStaysHeld) {
    QWidget other;
    auto& f = ctrlDownThenSwitchTo(other);
    QTest::keyPress(&other, Qt::Key_A, Qt::ControlModifier);  // Ctrl still down there
    backTo(f);
    EXPECT_TRUE(f.st.CtrlKeyDown);
}

TEST_F(HotKeyWindow, ACtrlReleasedWhileTheTimeCodeFrameIsHiddenIsReleased) {
    auto& f = load();
    focus(f.w.Track[0]);
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Control);
    f.w.TimeCodeDisplay->setVisible(false);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Control);
    EXPECT_FALSE(f.st.CtrlKeyDown);
}

} // namespace
} // namespace vt::test
