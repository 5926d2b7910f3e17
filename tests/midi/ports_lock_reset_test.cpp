// The device lock, "MIDI Reset" and the error events of the MIDI components.
#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>

#include "app/ui/Controls.h"
#include "support/WindowFixture.h"
#include "support/TestText.h"

using vt::test::WindowFixture;

namespace {

using vt::test::Lines;

// Its helpers read frm, so a test calls makeWindow or loadWindow before using any of them.
class PortsLockResetTest : public WindowFixture {
protected:
    // The six widgets the device lock governs: the input and output lists, the MMC device number
    // list and the three track device number lists at indices 0 to 2.
    std::vector<QWidget*> lists() const {
        const auto& w = frm->w;
        return {w.InputDevCombo, w.OutputDevCombo, w.MMCDevNumCombo,
                w.TrkDevNumCombo[0], w.TrkDevNumCombo[1], w.TrkDevNumCombo[2]};
    }
    // The lock is kept in three places that must agree: menu item 5 is checked, st.MidiDevIDLock
    // is set, and each list is enabled exactly when unlocked; the object name tells which list
    // disagreed.
    void expectLocked(bool locked) {
        EXPECT_EQ(frm->w.menuOptions[5]->isChecked(), locked);
        EXPECT_EQ(frm->st.MidiDevIDLock, locked);
        for (QWidget* l : lists()) EXPECT_EQ(l->isEnabled(), !locked) << l->objectName().toStdString();
    }
    // Commands written to the ports, state reads left out.
    std::vector<std::string> commands() const {
        // Log order is kept, so a test can compare the exact sequence of commands, as the reset
        // test does with the five restart steps.
        std::vector<std::string> out;
        for (const auto& e : frm->portLog.entries())
            if (e.find("PortState") == std::string::npos) out.push_back(e);
        return out;
    }
};

TEST_F(PortsLockResetTest, StartupUnlocksTheLists) {
    makeWindow();
    // The lock is set before Form_Load, so the check after loading shows that loading turns it
    // off.
    frm->ports.SetMidiDevIDLock(true);
    ASSERT_TRUE(frm->Form_Load());
    expectLocked(false);
}

TEST_F(PortsLockResetTest, TheLockDisablesTheSixListsAndChangesNoPortOrNumber) {
    loadWindow();
    // The track list is moved before logging starts, so its own port traffic stays out of the log
    // checked below.
    frm->w.TrkDevNumCombo[1]->selectFromCode(5);
    frm->portLog.setEnabled(true);
    const auto ids = frm->st.MidiDevID;

    frm->ports.SetMidiDevIDLock(true);
    expectLocked(true);
    // An empty log after locking means the lock wrote no command to any port.
    EXPECT_TRUE(frm->portLog.entries().empty());
    EXPECT_EQ(frm->st.MidiDevID, ids);
    EXPECT_EQ(frm->w.InputDevCombo->currentIndex(), 0);
    // Locking keeps each selection as it was: index 5 chosen above, and index 0 for the input.
    EXPECT_EQ(frm->w.TrkDevNumCombo[1]->currentIndex(), 5);
    // The input port is still running under the lock.
    EXPECT_EQ(frm->MIDIInput1->PortState(), vt::midi::Started);

    frm->ports.SetMidiDevIDLock(false);
    expectLocked(false);
}

TEST_F(PortsLockResetTest, EachChoiceOfTheMenuItemTurnsTheLockOver) {
    loadWindow();
    QAction* item = frm->w.menuOptions[5];
    ASSERT_EQ(item->text(), "&Lock Midi Devices");
    // Each trigger flips the lock, so two triggers bring it back to unlocked.
    item->trigger();
    expectLocked(true);
    item->trigger();
    expectLocked(false);
}

TEST_F(PortsLockResetTest, MidiResetOutsideDebugModeDoesNothing) {
    loadWindow();
    backend->inject("In A", std::string("\xF1\x34", 2));  // piece 3: its event waits, unrun
    frm->portLog.setEnabled(true);
    frm->w.MidiReset->click();
    EXPECT_TRUE(frm->portLog.entries().empty());
    // The waiting message is still queued, so the click did not restart the input.
    EXPECT_EQ(frm->MIDIInput1->QueuedMessageCount(), 1);
    // Debug mode is switched on only to read the trace; an empty buffer means the click traced
    // nothing.
    frm->trace.DbgModeSetup(true);
    EXPECT_EQ(frm->w.TraceBuffer->count(), 0);
}

TEST_F(PortsLockResetTest, MidiResetReportsThePortsRestartsTheInputAndReportsAgain) {
    loadWindow();
    // Choosing code 1 is why the report below reads "Input DevID: 1".
    frm->w.InputDevCombo->selectFromCode(1);  // "In B"
    frm->trace.DbgModeSetup(true);
    backend->inject("In B", std::string("\xF1\x34", 2));  // piece 3: its event waits, unrun
    frm->portLog.setEnabled(true);

    frm->w.MidiReset->click();
    // The same four lines come before and after the restart, so the reopened input has the same
    // handle and state as before.
    const QStringList report{
        "Input DevID: 1  ProdID: 0  In B",
        "Input DevHandle: 2  State: 2",
        "Output DevID: -1  ProdID: 0  Default (Out A)",
        "Output DevHandle: 0  State: 0",
    };
    const QStringList traced{"Minput Stop", "Minput Close", "Minput Open", "Minput Reset", "Minput Start"};
    EXPECT_EQ(Lines(frm->w.TraceBuffer), report + traced + report);
    const std::vector<std::string> restart{"in Stop", "in Close", "in Open", "in Reset", "in Start"};
    EXPECT_EQ(commands(), restart);
    // The restart dropped the piece 3 message that was waiting in the queue.
    EXPECT_EQ(frm->MIDIInput1->QueuedMessageCount(), 0);
    EXPECT_TRUE(boxes->shown.empty());

    // The port listens again.
    backend->inject("In B", std::string("\xF1\x04", 2));
    EXPECT_EQ(frm->MIDIInput1->QueuedMessageCount(), 1);
}

TEST_F(PortsLockResetTest, AFailingCommandEndsMidiResetWithItsErrorLine) {
    loadWindow();
    frm->trace.DbgModeSetup(true);
    backend->failCall("openInput", 4, "Port busy");
    frm->w.MidiReset->click();
    const QStringList lines = Lines(frm->w.TraceBuffer);
    // Eight lines: the four report lines, three restart steps, then the error; no Reset or Start
    // follows, and no second report.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.mid(4), (QStringList{"Minput Stop", "Minput Close", "Minput Open",
                                         "MidiReset_Click Error: 4  Port busy"}));
    // Close succeeded and Open failed, so the input is left closed.
    EXPECT_EQ(frm->MIDIInput1->PortState(), vt::midi::Closed);
}

TEST_F(PortsLockResetTest, OutputErrorsGoToTheTraceInDebugModeOtherwiseToABox) {
    loadWindow();
    // Sending one MMC command opens the output, so there is a port for the error to come from.
    frm->mmc.MMC_Out(frm->mmc.cmds.MMC_Stop);  // connects the output
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "debug mode" : "not in debug mode");
        // The trace is cleared with debug mode on and then set to the case's mode, so each pass
        // starts from an empty buffer.
        frm->trace.DbgModeSetup(true);
        frm->w.TraceBuffer->clear();
        frm->trace.DbgModeSetup(debug);
        boxes->shown.clear();

        backend->raiseOutputError(5, "Output port has gone away");
        // The error reaches the window only once pending events are processed.
        pump();
        // Debug mode is switched back on only to read the trace.
        frm->trace.DbgModeSetup(true);
        if (debug) {
            EXPECT_EQ(Lines(frm->w.TraceBuffer), QStringList{"OUT Output port has gone away"});
            EXPECT_TRUE(boxes->shown.empty());
        } else {
            EXPECT_EQ(frm->w.TraceBuffer->count(), 0);
            ASSERT_EQ(boxes->shown.size(), 1u);
            EXPECT_EQ(boxes->shown[0].text, "Output port has gone away");
            EXPECT_EQ(boxes->shown[0].title, "MMC Midi Output Error");
            EXPECT_EQ(boxes->shown[0].buttons, vt::ui::BoxButtons::Ok);
        }
    }
}

// Losses inside the MIDI system that the backend tells of later: a sent
// message that did not leave takes MMC_Out's failure path (its two lines in
// debug mode), input dropped before it was read gives a "MIDI Input Error"
// line in debug mode; outside debug mode neither shows anything, and
// neither is ever a box.
TEST_F(PortsLockResetTest, LossesInsideTheMidiSystemAreTracedInDebugModeAndNeverShownInABox) {
    loadWindow();
    frm->mmc.MMC_Out(frm->mmc.cmds.MMC_Stop);  // connects the output
    struct Case {
        const char* what;
        std::function<void()> raise;
        QStringList lines;
    } cases[] = {
        {"a refused MMC command", [&] { backend->raiseOutputLoss(13, 1, "MIDI message not delivered"); },
         {"Error: MMC_Out - Len:13", "Error: 1 MIDI message not delivered"}},
        {"an input overrun", [&] { backend->raiseInputLoss(1, "MIDI input overrun"); },
         {"MIDI Input Error: 1  MIDI input overrun"}},
    };
    for (auto& c : cases)
        for (bool debug : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (debug ? ", debug mode" : ", not in debug mode"));
            frm->trace.DbgModeSetup(true);
            frm->w.TraceBuffer->clear();
            frm->trace.DbgModeSetup(debug);
            c.raise();
            pump();
            frm->trace.DbgModeSetup(true);
            // Outside debug mode the trace must stay empty while no box is shown either.
            EXPECT_EQ(Lines(frm->w.TraceBuffer), debug ? c.lines : QStringList{});
            EXPECT_TRUE(boxes->shown.empty());
        }
}

TEST_F(PortsLockResetTest, InputErrorsAreIgnored) {
    loadWindow();
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "debug mode" : "not in debug mode");
        frm->trace.DbgModeSetup(debug);
        // Neither mode may trace this error or show a box for it.
        backend->raiseInputError(5, "Input port has gone away");
        pump();
        frm->trace.DbgModeSetup(true);
        EXPECT_EQ(frm->w.TraceBuffer->count(), 0);
        EXPECT_TRUE(boxes->shown.empty());
    }
}

} // namespace
