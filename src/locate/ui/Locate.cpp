/*
 * Runs the four locate points, the LOC 5 box and the automatic punch and loop controls on the main
 * window's widgets. Each point is the selected rows of four lists filled with zero-padded numbers,
 * so a row number is the field's value. Locate buttons send an MMC locate; with Ctrl held they
 * capture the shown time instead. List, lead-time and arming clicks recompute the triggers in
 * SharedState. BeforeQuarterFrame, AutoActionCheck and LateLoopCheck run the locate tests for a
 * piece and press transport buttons through their own handlers, and the loop timer then steps
 * through Stop, LOC 1 and Play.
 */
#include "locate/ui/Locate.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/Spoken.h"
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "locate/AutoAction.h"

namespace vt::ui {

namespace {
// Indices into Command1 for the transport buttons that the automation presses.
constexpr int16_t kPlayButton = 0;
constexpr int16_t kStopButton = 1;
constexpr int16_t kRecButton = 4;
constexpr int16_t kLoc5 = 4;
constexpr int kMiscOption = 2;

QStringList TwoDigits(int count) {
    QStringList out;
    // Row i holds the text of i padded to two digits, which is what lets Row read a value back.
    for (int i = 0; i < count; ++i) out << QString("%1").arg(i, 2, 10, QChar('0'));
    return out;
}

std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

// A list with no current row (-1) reads as 0.
int16_t Row(const ListBox* list) { return static_cast<int16_t>(std::max(0, list->currentRow())); }

void SetLabelColour(QLabel* label, const QColor& colour) {
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, colour);
    label->setPalette(p);
}
} // namespace

locate::LocTime Locate::LocPoint(int n) const {
    const auto& w = f_.w;
    return {Row(w.hrs[n]), Row(w.mins[n]), Row(w.secs[n]), Row(w.frs[n])};
}

void Locate::selectPoint(int n, const locate::LocTime& t) {
    auto& w = f_.w;
    w.hrs[n]->selectFromCode(t.hr);
    w.mins[n]->selectFromCode(t.mn);
    w.secs[n]->selectFromCode(t.sc);
    w.frs[n]->selectFromCode(t.fr);
}

// Each of the four points starts at 00:00:00.00.
void Locate::MMC_LocatorInit() {
    auto& w = f_.w;
    const QStringList hours = TwoDigits(24), sixty = TwoDigits(60), frames = TwoDigits(30);
    for (int n = 0; n < 4; ++n) {
        w.hrs[n]->fill(hours);
        w.mins[n]->fill(sixty);
        w.secs[n]->fill(sixty);
        w.frs[n]->fill(frames);
        selectPoint(n, {});
    }
}

// ---- Locating and capturing ------------------------------------------------

void Locate::locate_Click(int16_t Index) {
    // Index 0..3 are LOC 1..4 and 4 is LOC 5; anything else is ignored.
    if (Index < 0 || Index > kLoc5) return;
    auto& st = f_.st;
    auto& w = f_.w;
    // Ctrl turns the click into a capture, which sends nothing.
    if (st.CtrlKeyDown) {
        f_.access.Explain({});
        capture(Index);
        return;
    }
    if (st.TransportLock) {
        f_.access.Explain(spoken::Locked("LOC " + std::to_string(Index + 1)));
        return;
    }
    // Jog is switched off and its lamp hidden before the locate command is sent.
    if (st.JogActive) {
        f_.mmc.MMC_Out(f_.mmc.cmds.MMC_JogOff);
        st.JogActive = false;
        st.JogLampBlink = false;
        w.JogLamp->setVisible(false);
    }
    st.TransportState = 0;

    locate::LocTime target;
    if (Index < kLoc5) {
        target = LocPoint(Index);
    } else {
        // LOC 5 is the entry chosen in the box; none chosen, none sent.
        const auto t = locate::LocateEventTime(w.hmsf->itemText(w.hmsf->currentIndex()).toStdString());
        // With no entry chosen, itemText(-1) gives an empty text, which is shorter than 11
        // characters and so yields no time.
        if (!t) {
            f_.access.Explain(w.hmsf->count() == 0 ? "LOC 5 is empty" : "LOC 5: no entry chosen");
            return;
        }
        target = *t;
    }
    f_.access.Explain({});
    f_.mmc.MMC_Out(f_.mmc.MMC_BuildLocate(target.hr, target.mn, target.sc, target.fr));
    f_.transport.ClearRecordState();
    w.MessageDisplay->setText(QString("MMC Locate %1").arg(Index + 1));
    // The display shows the target before the recorder reports its time.
    w.TimeDisplay->setCaption(QString::fromStdString(locate::TimeText(target)));
}

// "MTC jam": the shown time becomes the locate point. Nothing is sent.
void Locate::capture(int16_t Index) {
    auto& w = f_.w;
    // Reads the time display as it stands; fields that cannot be read become 0 and are clamped.
    const locate::LocTime t = locate::ReadTime(w.TimeDisplay->text().toStdString());
    if (Index < kLoc5) {
        selectPoint(Index, t);  // each list's Click recomputes the automation
        return;
    }
    const QString entry = QString::fromStdString(locate::TimeText(t));
    const int at = AddLocateEvent(entry);
    // The new entry becomes the one being edited, so a following Enter overwrites it rather than
    // adding another.
    f_.st.LocateEventNdx = static_cast<int16_t>(at);
    if (f_.st.CommandFromOutside) {
        // Chosen, but nobody at the window is typing a label.
        showLocateEvent(at, entry);
        return;
    }
    // Ready for a label: the text, a blank, the caret at the end.
    showLocateEvent(at, entry + ' ');
    w.hmsf->setFocus();
    if (QLineEdit* edit = w.hmsf->lineEdit()) {
        edit->deselect();
        edit->setCursorPosition(static_cast<int>(edit->text().size()));
    }
}

// Only points 0..3 have lists. Focus moves only when a user made the click, then the trigger for
// that point is recomputed.
void Locate::listClick(int16_t Index) {
    if (Index < 0 || Index > 3) return;
    if (!f_.st.CommandFromOutside) f_.w.locate[Index]->setFocus();
    SetAutoActionTime(Index);
}

void Locate::hrs_Click(int16_t Index) { listClick(Index); }
void Locate::mins_Click(int16_t Index) { listClick(Index); }
void Locate::secs_Click(int16_t Index) { listClick(Index); }
void Locate::frs_Click(int16_t Index) { listClick(Index); }

// ---- The LOC 5 box -------------------------------------------------------

bool Locate::hmsfHasFocus() const {
    const QWidget* focus = f_.focusWidget();
    return focus && (focus == f_.w.hmsf || f_.w.hmsf->isAncestorOf(focus));
}

// Only the user's editing counts: text that the program sets while the
// focus is elsewhere leaves the hot keys alone.
void Locate::hmsf_Change() {
    if (hmsfHasFocus()) f_.st.LocateEventEditing = true;
}

void Locate::hmsf_LostFocus() { f_.st.LocateEventEditing = false; }

void Locate::hmsf_Click() { f_.st.LocateEventNdx = static_cast<int16_t>(f_.w.hmsf->currentIndex()); }

// Chooses entry `select` (-1: none) and shows `text`, which may differ from
// the entry. A change of the text runs hmsf_Change as any change does.
void Locate::showLocateEvent(int select, const QString& text) {
    // Inside the blocker, the index changes silently and the old text is put back. The last
    // setEditText, outside the blocker, emits the one change signal.
    ComboBox* box = f_.w.hmsf;
    {
        QSignalBlocker block(box);
        const QString before = box->currentText();
        box->setCurrentIndex(select);
        box->setEditText(before);
    }
    box->setEditText(text);
}

int Locate::AddLocateEvent(const QString& entry) {
    ComboBox* box = f_.w.hmsf;
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(box->count()));
    // A copy of the current entry texts, in box order, for LocateEventPosition.
    for (int i = 0; i < box->count(); ++i) entries.push_back(box->itemText(i).toStdString());
    const int at = locate::LocateEventPosition(entries, entry.toStdString());
    {
        // Qt makes the first entry of an empty box current; keep the chosen
        // entry and the text as they were.
        QSignalBlocker block(box);
        const QString text = box->currentText();
        const int current = box->currentIndex();
        box->insertItem(at, entry);
        // Example: current 2 with insert at 1 becomes 3; current 0 with insert at 1 stays 0; -1
        // stays -1.
        box->setCurrentIndex(current < 0 ? -1 : current >= at ? current + 1 : current);
        box->setEditText(text);
    }
    // The entry being edited keeps its meaning when another lands before it.
    auto& ndx = f_.st.LocateEventNdx;
    // An index of -1 is never at or after a position of 0 or more, so "none" stays none.
    if (ndx >= at) ++ndx;
    return at;
}

void Locate::DeleteLocateEvent() {
    ComboBox* box = f_.w.hmsf;
    const int ndx = f_.st.LocateEventNdx;
    // An edit index outside the list deletes nothing.
    if (box->count() == 0 || ndx < 0 || ndx >= box->count()) return;
    {
        QSignalBlocker block(box);
        box->removeItem(ndx);
    }
    f_.st.LocateEventNdx = -1;
    showLocateEvent(-1, QString());
}

void Locate::ClearLocateEvents() {
    {
        QSignalBlocker block(f_.w.hmsf);
        f_.w.hmsf->clear();
    }
    f_.st.LocateEventNdx = -1;
    showLocateEvent(-1, QString());
}

void Locate::hmsf_KeyPress(int& KeyAscii) {
    // Only Enter (13) stores an entry; other keys pass through unchanged.
    if (KeyAscii != 13) return;
    auto& st = f_.st;
    ComboBox* box = f_.w.hmsf;
    const QString typed = box->currentText();
    const auto stored = locate::NormaliseTypedEntry(typed.toStdString());
    if (!stored) {
        // Kept for mending, unless it starts with a blank.
        if (typed.startsWith(' ')) showLocateEvent(-1, QString());
        return;
    }
    const QString entry = QString::fromStdString(*stored);
    const int ndx = st.LocateEventNdx;
    // With no entry being edited the text is added in sorted place; otherwise it replaces that
    // entry.
    if (ndx < 0) {
        AddLocateEvent(entry);
        showLocateEvent(-1, QString());
    } else if (box->count() > 0 && ndx < box->count()) {
        // Overwritten where it stands; the list is not sorted again.
        {
            QSignalBlocker block(box);
            box->setItemText(ndx, entry);
        }
        st.LocateEventNdx = -1;
        showLocateEvent(ndx, entry);
    } else {
        return;
    }
    // Focus leaves the box once an entry is stored.
    f_.w.locate[3]->setFocus();
}

void Locate::menuLocateClear_Click(int16_t Index) {
    auto& st = f_.st;
    auto& w = f_.w;
    // Index 0..3 clears one point, 4 clears LOC 5 and 5 clears everything.
    if (Index < 0 || Index > 5) return;
    if (Index < 4) {
        selectPoint(Index, {});
        // Clearing LOC 2, 3 or 4 also disarms the punch-in, the punch-out or the loop that uses
        // it; clearing the loop point also stops a running sequence.
        if (Index == 1) {
            w.AutoPunch[0]->setChecked(false);
            st.AutoPunchInEnabled = false;
        } else if (Index == 2) {
            w.AutoPunch[1]->setChecked(false);
            st.AutoPunchOutEnabled = false;
        } else if (Index == 3) {
            w.AutoLoop->setChecked(false);
            st.AutoLoopEnabled = 0;
            w.AutoLoopDelayTimer->stop();
        }
        return;
    }
    if (Index == kLoc5) {
        ClearLocateEvents();
        return;
    }
    for (int n = 0; n < 4; ++n) selectPoint(n, {});
    ClearLocateEvents();
    w.AutoPunch[0]->setChecked(false);
    w.AutoPunch[1]->setChecked(false);
    st.AutoPunchInEnabled = false;
    st.AutoPunchOutEnabled = false;
    w.AutoLoop->setChecked(false);
    st.AutoLoopEnabled = 0;
    w.AutoLoopDelayTimer->stop();
}

// ---- Automation ------------------------------------------------------------

void Locate::SetAutoActionTime(int16_t Index) {
    auto& st = f_.st;
    auto& w = f_.w;
    // The advance is the selected row of the lead-time list, which also sets the phase of the
    // tested pieces.
    const int16_t advance = Row(w.AutoPunchLeadTime);
    st.AutoActionPhase = locate::ActionPhase(advance);
    switch (Index) {
    case 1:
        st.PunchInTrigger = locate::TriggerTime(LocPoint(1), advance);
        break;
    case 2:
        st.PunchOutTrigger = locate::TriggerTime(LocPoint(2), advance);
        // The punch-out moved to or before the punch-in: the punch-in is
        // disarmed (its Click follows the box).
        if (locate::PunchOutNotAfterIn(st) && w.AutoPunch[0]->isChecked() && w.AutoPunch[1]->isChecked())
            w.AutoPunch[0]->setChecked(false);
        break;
    case 3:
        st.LoopTrigger = locate::TriggerTime(LocPoint(3), advance);
        // LOC 1 is read here, so its time reaches LoopReturnTime only when the loop trigger is
        // recomputed.
        st.LoopReturnTime = locate::TimeNumber(LocPoint(0));
        break;
    default:
        break;  // LOC 1 alone moves no trigger
    }
}

void Locate::AutoPunch_Click(int16_t Index) {
    auto& st = f_.st;
    auto& w = f_.w;
    QCheckBox* in = w.AutoPunch[0];
    QCheckBox* out = w.AutoPunch[1];
    if (Index == 0) {
        // A partly checked state leaves the enabled flags as they are.
        if (in->checkState() == Qt::Unchecked) {
            st.AutoPunchInEnabled = false;
        } else if (in->checkState() == Qt::Checked) {
            // A punch-in at or after the armed punch-out is refused.
            if (locate::PunchOutNotAfterIn(st) && out->isChecked()) {
                in->setChecked(false);
                st.AutoPunchInEnabled = false;
            } else {
                st.AutoPunchInEnabled = true;
            }
        }
    } else if (Index == 1) {
        if (out->checkState() == Qt::Unchecked) st.AutoPunchOutEnabled = false;
        else if (out->checkState() == Qt::Checked) st.AutoPunchOutEnabled = true;
    } else {
        return;
    }
    // The label is red while either punch is armed.
    SetLabelColour(w.AutoPunchLbl, in->isChecked() || out->isChecked() ? RedColour() : ButtonFace());
}

void Locate::AutoLoop_Click() {
    auto& st = f_.st;
    st.AutoLoopEnabled = f_.w.AutoLoop->isChecked() ? 1 : 0;
    // Arming recomputes the loop trigger, so changes to the points made while disarmed take
    // effect.
    if (st.AutoLoopEnabled != 0) SetAutoActionTime(3);
}

void Locate::AutoPunchLeadTime_Click() {
    // The lead time shifts all three triggers, so each is recomputed.
    SetAutoActionTime(1);
    SetAutoActionTime(2);
    SetAutoActionTime(3);
}

// Typed characters never move the advance; the arrow keys still do.
void Locate::AutoPunchLeadTime_KeyPress(int& KeyAscii) { KeyAscii = 0; }

void Locate::tracePiece(int16_t p, const char* what) {
    if (!f_.trace.option(kMiscOption)) return;
    f_.trace.DebugTrace(f_.input.mtc.TimeText + "-" + std::to_string(p) + what);
}

bool Locate::tracingLoop() const { return f_.trace.debugMode() && f_.trace.option(kMiscOption); }

void Locate::traceLoop(const std::string& line) { f_.trace.DebugTrace(line); }

// The JACK cycle log, when the MIDI system runs in cycles.
std::string Locate::cycleText() const {
    midi::CycleCounts c;
    // Without a backend, or without cycle counts, the trace gets no JACK text.
    if (!f_.backend || !f_.backend->cycleCounts(c)) return {};
    return "; JACK " + std::to_string(c.run) + " cycles run, " + std::to_string(c.missed) + " missed, " +
           std::to_string(c.runTwice) + " run twice";
}

// Seconds since the last loop start, for the step trace.
double Locate::sinceLoop() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStartedAt_).count();
}

void Locate::AutoActionCheck(int16_t p) {
    auto& st = f_.st;
    auto& w = f_.w;
    // The automatic actions press the buttons as a user does: focus first,
    // then the button's own handler, under the same rules (the lock too).
    switch (locate::PunchTest(st)) {
    case locate::Punch::In:
        w.Command1[kRecButton]->setFocus();
        f_.transport.Command1_Click(kRecButton);
        tracePiece(p, " Punch IN");
        break;
    case locate::Punch::Out:
        w.Command1[kRecButton]->setFocus();
        f_.transport.Command1_Click(kRecButton);
        tracePiece(p, " Punch OUT");
        break;
    case locate::Punch::None:
        break;
    }
    // The loop test always runs after the punch test on a tested piece.
    loopCheck(p, true);
}

void Locate::BeforeQuarterFrame(int16_t p) { locate::MissedTest(f_.st, p); }

void Locate::LateLoopCheck(int16_t p) { loopCheck(p, false); }

void Locate::loopCheck(int16_t p, bool tested) {
    auto& st = f_.st;
    QTimer* timer = f_.w.AutoLoopDelayTimer;
    // What the test saw, for the trace of the pass (text only when traced).
    const int32_t time = st.TimeCodeValue;
    const int16_t pieces = st.MtcPiecesSeen;
    auto saw = [&] {
        return f_.input.mtc.TimeText + "-" + std::to_string(p) + ": time " + std::to_string(time) + ", trigger " +
               std::to_string(st.LoopTrigger) + ", pieces " + std::to_string(pieces);
    };
    const locate::LoopStart start = locate::LoopTest(st, timer->isActive(), tested);
    switch (start) {
    case locate::LoopStart::OnTime:
    case locate::LoopStart::Late:
        tracePiece(p, start == locate::LoopStart::Late ? " Loop late" : " Loop");
        // loopPasses_ only numbers passes in the trace.
        ++loopPasses_;
        loopStartedAt_ = std::chrono::steady_clock::now();
        if (tracingLoop())
            traceLoop("Loop pass " + std::to_string(loopPasses_) + " at " + saw() + ", no sequence running" +
                      cycleText());
        // Each timer tick runs AutoLoopDelayTimer_Timer, which advances the sequence.
        timer->start();
        break;
    case locate::LoopStart::Held:
        if (tracingLoop())
            traceLoop("Loop held at " + saw() + ", the sequence still running at step " +
                      std::to_string(st.LoopDelayStep) + cycleText());
        break;
    case locate::LoopStart::None:
        break;
    }
}

void Locate::AutoLoopDelayTimer_Timer() {
    auto& w = f_.w;
    // A tick held back behind a handler that cancelled the sequence.
    if (!w.AutoLoopDelayTimer->isActive()) return;
    const locate::LoopAction action = locate::LoopTick(f_.st);
    if (tracingLoop())
        traceLoop("Loop step " + std::to_string(f_.st.LoopDelayStep) + " " + locate::LoopActionName(action) + ", " +
                  Seconds(sinceLoop()) + " after the loop");
    switch (action) {
    case locate::LoopAction::Stop: {
        w.Command1[kStopButton]->setFocus();
        f_.st.LoopSequenceStopping = true;
        // Done clears LoopSequenceStopping when the block is left, so the flag is set only while
        // the Stop click runs.
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{f_.st.LoopSequenceStopping};
        f_.transport.Command1_Click(kStopButton);
        break;
    }
    case locate::LoopAction::LocateLoc1:
        w.locate[0]->setFocus();
        locate_Click(0);
        // Called after locate_Click, so TimeCodeValue becomes LoopReturnTime rather than staying
        // as whatever the locate left.
        locate::LoopReturned(f_.st);
        break;
    case locate::LoopAction::Play:
        w.Command1[kPlayButton]->setFocus();
        f_.transport.Command1_Click(kPlayButton);
        break;
    case locate::LoopAction::End:
        // With the timer stopped, LoopTest no longer sees a running sequence, and the loop can
        // start on a later pass.
        w.AutoLoopDelayTimer->stop();
        break;
    }
}

} // namespace vt::ui
