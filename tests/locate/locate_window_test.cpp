// The locate points in the window: locating and capturing, the LOC 5 box,
// Locate Clear, and arming the automation.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/ui/Controls.h"
#include "locate/LocateTime.h"
#include "support/TestText.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

using locate::LocTime;
using ui::BackColour;
using ui::ButtonFace;
using ui::ListBox;
using ui::RedColour;
using ui::SetBackColour;

// LOCATE to hh:mm:ss.ff on device 0.
std::string LocateMsg(int h, int m, int s, int f) {
    // The target's hours, minutes, seconds and frames go in as one byte each, in that order,
    // between fixed bytes, so each field must fit in a byte.
    return Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, h, m, s, f, 0x00, 0xF7});
}

// The fixture loads the window and stops its lamp timer. It makes the window active so focus can
// be checked, and starts every test with an empty list of sent messages.
class LocateWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        loadWindow();
        frm->w.Timer1->stop();  // no lamp ticks repainting the REC button
        // Focus changes reach the controls only in the active window.
        frm->activateWindow();
        // If activation never arrives, the ASSERT ends the test here instead of letting the focus
        // checks fail later for an unrelated reason.
        ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
        // Clears whatever loading sent, so that allSent in a test holds only what that test
        // caused.
        backend->clearSent();
    }
    // Sets LOC n+1 (n from 0 to 3) through its four field lists. The triggers are expected to
    // follow, as the capture and advance tests check.
    void setPoint(int n, LocTime t) {
        auto& w = frm->w;
        w.hrs[n]->selectFromCode(t.hr);
        w.mins[n]->selectFromCode(t.mn);
        w.secs[n]->selectFromCode(t.sc);
        w.frs[n]->selectFromCode(t.fr);
    }
    // Reads the point back through the locate code, not from the lists.
    LocTime point(int n) const { return frm->locate.LocPoint(n); }
    QStringList entries() const {
        QStringList out;
        // The entries in box order, which AddLocateEvent keeps sorted.
        for (int i = 0; i < frm->w.hmsf->count(); ++i) out << frm->w.hmsf->itemText(i);
        return out;
    }
    // Each entry goes through AddLocateEvent, so the box order is the sorted order, not the order
    // of the list given.
    void addEntries(const QStringList& list) {
        for (const QString& e : list) frm->locate.AddLocateEvent(e);
    }
    // The user picks entry i from the drop-down list.
    void choose(int i) {
        frm->w.hmsf->setCurrentIndex(i);
        // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice.
        // Emitting it by hand makes the program see the choice as the user's.
        emit frm->w.hmsf->activated(i);
    }
    // The user clicks into the box, empties it and types.
    void type(const QString& text) {
        // The box is emptied by key events, not by setText, so the typing counts as the user's and
        // sets LocateEventEditing.
        frm->w.hmsf->setFocus();
        frm->w.hmsf->lineEdit()->selectAll();
        QTest::keyClick(frm->w.hmsf, Qt::Key_Backspace);
        QTest::keyClicks(frm->w.hmsf, text);
    }
    void enter() { QTest::keyClick(frm->w.hmsf, Qt::Key_Return); }
    QString text() const { return frm->w.hmsf->currentText(); }
    // The window's focus widget, used to see where the program moved the focus.
    QWidget* focus() const { return frm->focusWidget(); }
    void jogOn() {
        // Presses transport button 5 in code, which the jog cases use to switch jog on. What it
        // sends is cleared so it does not mix with the locate's output.
        frm->transport.Command1_Click(5);
        backend->clearSent();
    }
};

// At start-up the hour list has 24 rows, the field lists start at 00, and the advance list runs 00
// to 29. Every list is on row 0, advance 0 gives phase 2, and nothing is chosen in the LOC 5 box.
TEST_F(LocateWindow, StartUpFillsTheLocateListsAndTheAdvanceOnZero) {
    auto& w = frm->w;
    EXPECT_EQ(Lines(w.hrs[3]).size(), 24);
    EXPECT_EQ(Lines(w.mins[0]).last(), "59");
    EXPECT_EQ(Lines(w.secs[2]).size(), 60);
    EXPECT_EQ(Lines(w.frs[1]).first(), "00");
    EXPECT_EQ(Lines(w.frs[1]).last(), "29");
    for (int n = 0; n < 4; ++n)
        for (ListBox* l : {w.hrs[n], w.mins[n], w.secs[n], w.frs[n]}) EXPECT_EQ(l->currentRow(), 0);
    QStringList advances;
    // Builds "00" to "29", padded to two digits with zeros, to compare with the advance list's
    // rows.
    for (int a = 0; a < 30; ++a) advances << QString("%1").arg(a, 2, 10, QChar('0'));
    EXPECT_EQ(Lines(w.AutoPunchLeadTime), advances);
    EXPECT_EQ(w.AutoPunchLeadTime->currentRow(), 0);
    EXPECT_EQ(frm->st.AutoActionPhase, 2);
    EXPECT_EQ(frm->st.LocateEventNdx, -1);
    // With NoInsert, Qt does not add the typed text itself on Enter; the program stores entries
    // through its own code.
    EXPECT_EQ(w.hmsf->insertPolicy(), QComboBox::NoInsert);
}

// One locate click, the state around it and what must follow.
struct LocateCase {
    const char* name;
    int16_t index;
    bool jog = false;
    bool lock = false;
    QStringList loc5;  // entries of the LOC 5 box; the first is chosen
    std::vector<std::string> sent;
    QString label;     // MessageDisplay afterwards
    QString shown;     // TimeDisplay afterwards
    int16_t transportAfter = 0;
};

// Names each case by its name in test output instead of dumping its fields.
void PrintTo(const LocateCase& c, std::ostream* os) { *os << c.name; }

class Locating : public LocateWindow, public ::testing::WithParamInterface<LocateCase> {};

// Every point LOC 1..4 stands at 01:02:03.04 + its index in frames.
TEST_P(Locating, SendsTheTargetAndShowsItAtOnce) {
    const LocateCase& c = GetParam();
    auto& st = frm->st;
    auto& w = frm->w;
    // LOC 1 to LOC 4 sit at frames 04 to 07 of 01:02:03, so each LOCATE in the cases tells which
    // point was used.
    for (int n = 0; n < 4; ++n) setPoint(n, {1, 2, 3, static_cast<int16_t>(4 + n)});
    addEntries(c.loc5);
    if (!c.loc5.isEmpty()) choose(0);
    if (c.jog) jogOn();
    // The transport state before the click: 4 with jog on, 1 otherwise.
    st.TransportState = c.jog ? 4 : 1;
    // Recording, the blink flag and a red REC button are set so the test can see a locate clear
    // all three and a refused one keep them.
    st.RecordActive = 1;
    st.TrackArmBlink = false;
    st.AutoPunchState = 2;
    SetBackColour(w.Command1[4], RedColour());
    st.TransportLock = c.lock;
    w.MessageDisplay->setText("MMC Play");
    w.TimeDisplay->setCaption("00:00:30.00");
    // Jog survives the click only under the lock, and only if it was on before.
    const bool jogBefore = st.JogActive;

    QTest::mouseClick(w.locate[c.index], Qt::LeftButton);

    EXPECT_EQ(backend->allSent(), c.sent);
    EXPECT_EQ(w.MessageDisplay->text(), c.label);
    EXPECT_EQ(w.TimeDisplay->text(), c.shown);
    EXPECT_EQ(st.TransportState, c.transportAfter);
    EXPECT_EQ(st.JogActive, c.lock && jogBefore);
    EXPECT_EQ(w.JogLamp->isVisible(), c.lock && jogBefore);
    // Whether the click located is read from the label, since both refused and accepted cases are
    // in one table.
    const bool located = c.label.startsWith("MMC Locate");
    EXPECT_EQ(st.RecordActive, located ? 0 : 1);
    EXPECT_EQ(st.TrackArmBlink, located);
    EXPECT_EQ(BackColour(w.Command1[4]), located ? ButtonFace() : RedColour());
    EXPECT_EQ(st.AutoPunchState, 2);  // locating leaves the automation alone
}

const std::string kJogOff = Bytes({0xF0, 0x7F, 0x00, 0x06, 0x21, 0xF7});

// Every case but the last expects transport state 0, even those that send no LOCATE. The locked
// case keeps state 4 and sends nothing, not even the jog-off.
INSTANTIATE_TEST_SUITE_P(
    LocatePoints, Locating,
    ::testing::Values(
        LocateCase{"LOC 1", 0, false, false, {}, {LocateMsg(1, 2, 3, 4)}, "MMC Locate 1", "01:02:03.04"},
        LocateCase{"LOC 4", 3, false, false, {}, {LocateMsg(1, 2, 3, 7)}, "MMC Locate 4", "01:02:03.07"},
        LocateCase{"LOC 2 in jog mode switches jog off first", 1, true, false, {},
                   {kJogOff, LocateMsg(1, 2, 3, 5)}, "MMC Locate 2", "01:02:03.05"},
        LocateCase{"LOC 5 goes to the chosen entry", 4, false, false, {"00:10:00.00 take 2", "00:20:00.00"},
                   {LocateMsg(0, 10, 0, 0)}, "MMC Locate 5", "00:10:00.00"},
        LocateCase{"LOC 5 reads a hand-edited entry's fields as digits or 0, clamped", 4, false, false,
                   {"ab:99:3x.45 odd"}, {LocateMsg(0, 59, 0, 29)}, "MMC Locate 5", "00:59:00.29"},
        LocateCase{"LOC 5 with an empty box switches jog off and sends nothing else", 4, true, false, {},
                   {kJogOff}, "MMC Play", "00:00:30.00"},
        LocateCase{"LOC 5 with an entry too short sends nothing", 4, false, false, {"12:00"}, {}, "MMC Play",
                   "00:00:30.00"},
        LocateCase{"the transport lock blocks locating", 2, true, true, {}, {}, "MMC Play", "00:00:30.00", 4}));

// With Ctrl held, a LOC button captures the shown time instead of locating. It works under the
// lock, sends nothing and keeps the transport. LOC 3 is the punch-out point, so 00:10:20.15 with
// advance 0 gives a PunchOutTrigger of 102015.
TEST_F(LocateWindow, CtrlCapturesTheShownTimeIntoLoc1To4EvenUnderTheLockAndTheTriggersFollow) {
    auto& st = frm->st;
    auto& w = frm->w;
    st.TransportLock = true;
    st.CtrlKeyDown = true;
    st.TransportState = 1;
    w.TimeDisplay->setCaption("00:10:20.15");
    // The button's click() is used, and the capture still leaves the focus on that button.
    w.locate[2]->click();
    EXPECT_EQ(point(2), (LocTime{0, 10, 20, 15}));
    EXPECT_EQ(st.PunchOutTrigger, 102015);
    EXPECT_EQ(focus(), w.locate[2]);
    EXPECT_TRUE(backend->allSent().empty());
    EXPECT_EQ(st.TransportState, 1);
}

TEST_F(LocateWindow, CtrlLoc5AddsTheShownTimeSortedAndALabelTypedAfterItOverwritesThatEntry) {
    auto& st = frm->st;
    auto& w = frm->w;
    // Added out of order; the box shows them sorted.
    addEntries({"00:20:00.00", "00:05:00.00"});
    EXPECT_EQ(entries(), (QStringList{"00:05:00.00", "00:20:00.00"}));
    w.TimeDisplay->setCaption("00:10:00.00");
    // The focus starts elsewhere, so moving it into the box is the program's doing.
    w.Command1[0]->setFocus();
    st.CtrlKeyDown = true;
    // The Ctrl flag is set only around the call, so the later LOC 5 click locates instead of
    // capturing.
    frm->locate.locate_Click(4);
    st.CtrlKeyDown = false;

    EXPECT_EQ(entries(), (QStringList{"00:05:00.00", "00:10:00.00", "00:20:00.00"}));
    EXPECT_EQ(st.LocateEventNdx, 1);
    // The captured text ends in a blank for a label. The cursor sits after it at 12, which is 11
    // characters of time plus the blank.
    EXPECT_EQ(text(), "00:10:00.00 ");
    EXPECT_EQ(focus(), w.hmsf);
    EXPECT_EQ(w.hmsf->lineEdit()->cursorPosition(), 12);
    EXPECT_FALSE(w.hmsf->lineEdit()->hasSelectedText());
    EXPECT_FALSE(st.LocateEventEditing);  // the program's text, set before the box had the focus
    EXPECT_TRUE(backend->allSent().empty());

    // Typed keys mark the entry as being edited. Enter then overwrites entry 1, the one just
    // added, since LocateEventNdx still points at it.
    QTest::keyClicks(w.hmsf, "take 2");
    EXPECT_TRUE(st.LocateEventEditing);
    enter();
    EXPECT_EQ(entries(), (QStringList{"00:05:00.00", "00:10:00.00 take 2", "00:20:00.00"}));
    EXPECT_EQ(st.LocateEventNdx, -1);
    EXPECT_EQ(focus(), w.locate[3]);
    EXPECT_FALSE(st.LocateEventEditing);

    // The labelled entry locates by its time fields alone.
    w.locate[4]->click();
    EXPECT_EQ(backend->allSent(), std::vector<std::string>{LocateMsg(0, 10, 0, 0)});
}

struct TypedCase {
    const char* name;
    QStringList before;
    int16_t editing;  // LocateEventNdx when Enter is pressed (an entry chosen, or -1)
    QString typed;
    QStringList after;
    QString textAfter;
    bool toLoc4;      // the focus moves on to LOC 4
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedEntries : public LocateWindow, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedEntries, AreStoredNormalisedOverwriteTheChosenEntryOrAreKept) {
    const TypedCase& c = GetParam();
    auto& st = frm->st;
    addEntries(c.before);
    // An index inside the list is chosen as a user would. One outside it, such as 5 with a single
    // entry, is written straight to the state to stand for an entry that has gone.
    if (c.editing >= 0 && c.editing < c.before.size()) choose(c.editing);
    else st.LocateEventNdx = c.editing;
    type(c.typed);
    enter();
    EXPECT_EQ(entries(), c.after);
    EXPECT_EQ(text(), c.textAfter);
    // A stored entry sends the focus on to LOC 4. A refused entry leaves it in the box with
    // editing still on.
    EXPECT_EQ(focus(), c.toLoc4 ? static_cast<QWidget*>(frm->w.locate[3]) : frm->w.hmsf);
    EXPECT_EQ(st.LocateEventNdx, c.toLoc4 ? -1 : c.editing);
    EXPECT_EQ(st.LocateEventEditing, !c.toLoc4);
}

// A well-formed entry is stored clamped and sorted, or written over the chosen one, and the box
// then shows "" or the overwritten entry. Short fields are refused and kept as typed; text
// starting with a blank is refused and cleared.
INSTANTIATE_TEST_SUITE_P(
    Loc5Box, TypedEntries,
    ::testing::Values(
        TypedCase{"out of range clamps", {}, -1, "99:99:99.99", {"23:59:59.29"}, "", true},
        TypedCase{"a labelled entry is sorted in and the box emptied",
                  {"00:00:01.00", "02:00:00.00"}, -1, "01:02:03.04 verse",
                  {"00:00:01.00", "01:02:03.04 verse", "02:00:00.00"}, "", true},
        TypedCase{"the start of a listed entry is stored as typed, not completed",
                  {"00:01:00.00 verse"}, -1, "00:01:00.00", {"00:01:00.00", "00:01:00.00 verse"}, "", true},
        TypedCase{"the chosen entry is overwritten in place",
                  {"00:01:00.00", "00:02:00.00"}, 1, "00:00:30.00 intro",
                  {"00:01:00.00", "00:00:30.00 intro"}, "00:00:30.00 intro", true},
        TypedCase{"short fields are kept as typed", {}, -1, "1:2:3.4", {}, "1:2:3.4", false},
        TypedCase{"text starting with a blank is cleared", {"00:01:00.00"}, -1, " abc", {"00:01:00.00"}, "",
                  false},
        TypedCase{"an edited entry that is gone stores nothing and Qt picks no entry by its text",
                  {"00:01:00.00"}, 5, "00:01:00.00", {"00:01:00.00"}, "00:01:00.00", false}));

TEST_F(LocateWindow, TheEditingStateFollowsTheUsersTypingNotTheProgramsText) {
    auto& st = frm->st;
    auto& w = frm->w;
    w.hmsf->setFocus();
    QTest::keyClick(w.hmsf, Qt::Key_1);
    EXPECT_TRUE(st.LocateEventEditing) << "from the first key";
    // Moving the focus out of the box ends the editing state.
    w.locate[0]->setFocus();
    EXPECT_FALSE(st.LocateEventEditing);

    // Text changed by the program while the focus is elsewhere.
    addEntries({"00:01:00.00", "00:02:00.00", "00:03:00.00"});
    choose(0);
    EXPECT_EQ(text(), "00:01:00.00");
    // Deleting the chosen entry also empties the box text.
    frm->locate.DeleteLocateEvent();
    EXPECT_EQ(text(), "");
    frm->locate.AddLocateEvent("00:04:00.00");
    // Item 4 of Locate Clear empties the LOC 5 box and puts the focus on LOC 1.
    w.menuLocateClear[4]->trigger();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(focus(), w.locate[0]);
    EXPECT_FALSE(st.LocateEventEditing);
}

TEST_F(LocateWindow, AddingAnEntryKeepsTheTextTheChoiceAndTheEntryBeingEdited) {
    auto& st = frm->st;
    addEntries({"00:02:00.00", "00:04:00.00"});
    choose(1);
    EXPECT_EQ(st.LocateEventNdx, 1);
    // The new entry sorts first. The chosen entry and the one being edited both move from 1 to 2,
    // and the text stays.
    EXPECT_EQ(frm->locate.AddLocateEvent("00:01:00.00"), 0);
    EXPECT_EQ(st.LocateEventNdx, 2);
    EXPECT_EQ(frm->w.hmsf->currentIndex(), 2);
    EXPECT_EQ(text(), "00:04:00.00");
    // An empty box stays with nothing chosen and no text.
    frm->locate.ClearLocateEvents();
    // Adding to an empty box selects nothing, so a LOC 5 click then has no target.
    frm->locate.AddLocateEvent("00:03:00.00");
    EXPECT_EQ(frm->w.hmsf->currentIndex(), -1);
    EXPECT_EQ(text(), "");
    frm->w.locate[4]->click();
    EXPECT_TRUE(backend->allSent().empty()) << "nothing chosen, nothing located";
}

TEST_F(LocateWindow, DeleteRemovesTheChosenEntryTheFirstIncluded) {
    auto& st = frm->st;
    addEntries({"00:01:00.00", "00:02:00.00", "00:03:00.00"});
    // With no entry chosen (index -1), delete does nothing, not even to entry 0.
    frm->locate.DeleteLocateEvent();
    EXPECT_EQ(entries().size(), 3) << "no entry chosen: nothing removed";
    choose(0);
    frm->locate.DeleteLocateEvent();
    EXPECT_EQ(entries(), (QStringList{"00:02:00.00", "00:03:00.00"}));
    EXPECT_EQ(st.LocateEventNdx, -1);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(frm->w.hmsf->currentIndex(), -1);
}

struct ClearCase {
    int16_t item;
    // Items 0 to 3 clear LOC 1 to LOC 4, item 4 the LOC 5 box, and item 5 everything.
    std::array<bool, 4> cleared;  // LOC 1..4 back at 00:00:00.00
    bool in, out, loop;           // boxes still checked
    bool loc5Kept;
};

class LocateClear : public LocateWindow, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(LocateClear, ClearsItsPointsAndDisarmsWhatDependsOnThem) {
    const ClearCase& c = GetParam();
    auto& st = frm->st;
    auto& w = frm->w;
    const LocTime points[4] = {{0, 0, 5, 0}, {0, 0, 10, 0}, {0, 0, 20, 0}, {0, 0, 30, 0}};
    for (int n = 0; n < 4; ++n) setPoint(n, points[n]);
    w.AutoPunch[1]->setChecked(true);
    w.AutoPunch[0]->setChecked(true);
    w.AutoLoop->setChecked(true);
    addEntries({"00:01:00.00", "00:02:00.00"});
    choose(1);
    // The loop timer is running, so the test can see whether clearing stops it.
    w.AutoLoopDelayTimer->start();

    w.menuLocateClear[c.item]->trigger();

    for (int n = 0; n < 4; ++n) EXPECT_EQ(point(n), c.cleared[n] ? LocTime{} : points[n]) << "LOC " << n + 1;
    EXPECT_EQ(w.AutoPunch[0]->isChecked(), c.in);
    EXPECT_EQ(st.AutoPunchInEnabled, c.in);
    EXPECT_EQ(w.AutoPunch[1]->isChecked(), c.out);
    EXPECT_EQ(st.AutoPunchOutEnabled, c.out);
    EXPECT_EQ(w.AutoLoop->isChecked(), c.loop);
    EXPECT_EQ(st.AutoLoopEnabled, c.loop ? 1 : 0);
    // The sequence timer keeps running only if the loop stays armed.
    EXPECT_EQ(w.AutoLoopDelayTimer->isActive(), c.loop);
    EXPECT_EQ(entries().size(), c.loc5Kept ? 2 : 0);
    EXPECT_EQ(st.LocateEventNdx, c.loc5Kept ? 1 : -1);
    // The label is red while either punch box stays checked.
    EXPECT_EQ(w.AutoPunchLbl->palette().color(QPalette::Window),
              c.in || c.out ? RedColour() : ButtonFace());
}

// Clearing LOC 2 disarms the punch-in, and clearing LOC 4 disarms the loop. Clearing LOC 1 disarms
// nothing, although LOC 1 is where the loop returns to.
INSTANTIATE_TEST_SUITE_P(
    Items, LocateClear,
    ::testing::Values(ClearCase{0, {true, false, false, false}, true, true, true, true},
                      ClearCase{1, {false, true, false, false}, false, true, true, true},
                      // LOC 3 at zero lies before LOC 2: the punch-in is disarmed with it.
                      ClearCase{2, {false, false, true, false}, false, false, true, true},
                      ClearCase{3, {false, false, false, true}, true, true, false, true},
                      ClearCase{4, {false, false, false, false}, true, true, true, false},
                      ClearCase{5, {true, true, true, true}, false, false, false, false}));

TEST_F(LocateWindow, PunchInIsRefusedOrDisarmedWhenThePunchOutIsNotAfterIt) {
    auto& st = frm->st;
    auto& w = frm->w;
    QCheckBox* in = w.AutoPunch[0];
    QCheckBox* out = w.AutoPunch[1];
    auto label = [&] { return w.AutoPunchLbl->palette().color(QPalette::Window); };
    setPoint(1, {0, 1, 0, 0});
    setPoint(2, {0, 1, 0, 0});

    out->setChecked(true);
    EXPECT_EQ(label(), RedColour());
    in->setChecked(true);
    EXPECT_FALSE(in->isChecked()) << "out at in: refused";
    EXPECT_FALSE(st.AutoPunchInEnabled);

    setPoint(2, {0, 2, 0, 0});
    in->setChecked(true);
    EXPECT_TRUE(st.AutoPunchInEnabled);
    setPoint(1, {0, 3, 0, 0});  // LOC 2 moved after LOC 3: no test
    EXPECT_TRUE(in->isChecked());
    setPoint(1, {0, 1, 0, 0});
    setPoint(2, {0, 0, 59, 29});  // LOC 3 moved before LOC 2
    EXPECT_FALSE(in->isChecked());
    EXPECT_FALSE(st.AutoPunchInEnabled);
    EXPECT_TRUE(out->isChecked());

    out->setChecked(false);
    EXPECT_EQ(label(), ButtonFace());
    in->setChecked(true);  // with "out" unchecked the order does not matter
    EXPECT_TRUE(st.AutoPunchInEnabled);
    EXPECT_EQ(label(), RedColour());
}

// Advance 8 moves every trigger two frames early. LOC 2 at 00:01:00.00 becomes 00:00:59.28, stored
// as 5928, and LOC 4 at 00:03:00.00 becomes 25928. The loop's return time stays 3000, which is LOC
// 1's 00:00:30.00.
TEST_F(LocateWindow, TheAdvanceMovesEveryTriggerAndTypedCharactersNeverMoveIt) {
    auto& st = frm->st;
    auto& w = frm->w;
    setPoint(0, {0, 0, 30, 0});
    setPoint(1, {0, 1, 0, 0});
    setPoint(2, {0, 2, 0, 0});
    setPoint(3, {0, 3, 0, 0});
    w.AutoLoop->setChecked(true);
    EXPECT_EQ(st.AutoLoopEnabled, 1);
    EXPECT_EQ(st.LoopTrigger, 30000);
    EXPECT_EQ(st.LoopReturnTime, 3000);

    w.AutoPunchLeadTime->setFocus();
    // The digit is sent to the list, yet the row stays 0: typed characters never pick an advance.
    QTest::keyClicks(w.AutoPunchLeadTime, "2");
    EXPECT_EQ(w.AutoPunchLeadTime->currentRow(), 0);
    // Each Down moves one row, so eight presses select advance 8, which still tests phase 2.
    for (int i = 0; i < 8; ++i) QTest::keyClick(w.AutoPunchLeadTime, Qt::Key_Down);
    EXPECT_EQ(w.AutoPunchLeadTime->currentRow(), 8);
    EXPECT_EQ(st.PunchInTrigger, 5928);
    EXPECT_EQ(st.PunchOutTrigger, 15928);
    EXPECT_EQ(st.LoopTrigger, 25928);
    EXPECT_EQ(st.AutoActionPhase, 2);
    // Advance 9 moves the test to phase 1, one piece earlier.
    QTest::keyClick(w.AutoPunchLeadTime, Qt::Key_Down);
    EXPECT_EQ(st.AutoActionPhase, 1);
}

} // namespace
} // namespace vt::test
