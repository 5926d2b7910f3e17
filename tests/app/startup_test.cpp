/*
 * Drives the main window through start-up, shutdown and its list controls, and checks the exact
 * effects on the fixture's fake MIDI backend, its port log and its message-box recorder. Most
 * tests call loadWindow for a fully started window. Tests that watch start-up itself call
 * makeWindow, enable the port log and then call Form_Load, whose boolean result and exitCode show
 * failure. Expected logs are built from literal strings with Repeat and Concat, so long runs of
 * identical state reads stay readable. The log is cleared before a later step so that only that
 * step's entries are compared.
 */
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/ui/Controls.h"
#include "support/WindowFixture.h"

using vt::test::WindowFixture;
using Strings = std::vector<std::string>;

namespace {
// Collects every item text of a combo in order, so a whole list can be compared with an expected
// QStringList in one assertion; an empty combo gives an empty list.
QStringList Entries(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

// Builds n copies of one log entry; for example, Repeat("in PortState 0", 4097) stands for the
// polling run in the start-up sequence.
Strings Repeat(const std::string& s, int n) { return Strings(n, s); }

// Joins groups of expected entries in the order given; the grouping only aids reading, since the
// comparison sees one flat sequence.
Strings Concat(std::initializer_list<Strings> parts) {
    Strings out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Tests set the fixture's inputs, outputs, backend and boxes before makeWindow to shape what
// start-up finds and to record what it shows.
class StartupTest : public WindowFixture {};
} // namespace

// Expects 128 entries on each list: " 1" through " 127" with a leading space, then "All" last.
TEST_F(StartupTest, DeviceNumberListsHoldOneToOneTwentySevenThenAllOnTheFirstEntry) {
    auto& f = loadWindow();
    QStringList expected;
    for (int n = 1; n <= 127; ++n) expected << QString(" %1").arg(n);
    expected << "All";
    for (auto* c : {f.w.MMCDevNumCombo, f.w.TrkDevNumCombo[0], f.w.TrkDevNumCombo[1], f.w.TrkDevNumCombo[2]}) {
        EXPECT_EQ(Entries(c), expected) << c->objectName().toStdString();
        // The list index and the stored ID match (index 9 gives MidiDevID 9 further down), so ID 0
        // is the entry " 1".
        EXPECT_EQ(c->currentIndex(), 0) << c->objectName().toStdString();
    }
    EXPECT_EQ(f.st.MidiDevID, (std::array<int16_t, 3>{0, 0, 0}));
}

TEST_F(StartupTest, PortListsAreFilledAndTheFirstInputIsOpenedAndStarted) {
    auto& f = loadWindow();
    EXPECT_EQ(Entries(f.w.InputDevCombo), (QStringList{"In A", "In B"}));
    EXPECT_EQ(f.w.InputDevCombo->currentIndex(), 0);
    // One more output entry than devices: the default output comes first,
    // named so that it is not taken for the port it stands for.
    EXPECT_EQ(Entries(f.w.OutputDevCombo), (QStringList{"Default (Out A)", "Out A", "Out B"}));
    EXPECT_EQ(f.w.OutputDevCombo->currentIndex(), 0);
    // The default entry sits at list index 0 and leaves the output at device index -1, so no
    // particular port is picked at start-up.
    EXPECT_EQ(f.MIDIOutput1->DeviceIndex(), -1);
    EXPECT_EQ(f.MIDIInput1->PortState(), vt::midi::Started);
    EXPECT_EQ(f.MIDIInput1->DeviceIndex(), 0);
    // Only the first input is opened, not one port per listed device.
    EXPECT_EQ(backend->openInputCount(), 1);
    EXPECT_TRUE(f.isVisible());
    // A normal start shows no message box.
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(StartupTest, PortCommandsAndStateReadsAtStartupAndShutdownFollowTheFixedSequence) {
    auto& f = makeWindow();
    f.portLog.setEnabled(true);
    ASSERT_TRUE(f.Form_Load());
    // The input port is still closed when the first entry is chosen, so the
    // wait for "stopped" costs its full 4097 reads.
    const Strings startup = Concat({
        {"in DeviceCount 2", "in DeviceIndex 0", "in DeviceIndex 1", "in Stop"},
        Repeat("in PortState 0", 4097),
        {"in Close", "in PortState 0", "in DeviceIndex 0", "in Open", "in Start", "in DeviceIndex 0"},
        {"out DeviceCount 2", "out DeviceIndex -1", "out DeviceIndex 0", "out DeviceIndex 1", "out DeviceIndex -1",
         "out DeviceIndex -1"},
    });
    // The comparison is exact and ordered, so any added, dropped or reordered port call fails
    // here. The output side only reads and never opens.
    EXPECT_EQ(f.portLog.entries(), startup);

    // Clearing keeps the start-up entries out of the shutdown comparison.
    f.portLog.clear();
    f.Form_Unload();
    // The input state is read twice, the port is stopped, read again and closed. The output is
    // only read, because start-up never opened it.
    const Strings shutdown{"in PortState 2", "in PortState 2", "in Stop", "in PortState 3", "in Close",
                           "out PortState 0"};
    EXPECT_EQ(f.portLog.entries(), shutdown);
    // After shutdown the backend holds no open input.
    EXPECT_EQ(backend->openInputCount(), 0);
}

TEST_F(StartupTest, ShutdownClosesAnOutputLeftOpen) {
    auto& f = loadWindow();
    // Opening the output by hand gives shutdown something to close, and its Close must be the last
    // logged call.
    f.MIDIOutput1->PortCommand(vt::midi::Open);
    f.portLog.setEnabled(true);
    f.Form_Unload();
    EXPECT_EQ(f.portLog.entries().back(), "out Close");
}

TEST_F(StartupTest, WithoutDevicesEachSideWarnsOnceAndStartupFinishes) {
    // Emptying the fixture's device lists before makeWindow makes both port enumerations come back
    // empty.
    inputs.clear();
    outputs.clear();
    auto& f = makeWindow();
    f.portLog.setEnabled(true);
    ASSERT_TRUE(f.Form_Load());
    // Exactly two boxes appear, input first and output second, and start-up still finishes.
    ASSERT_EQ(boxes->shown.size(), 2u);
    EXPECT_EQ(boxes->shown[0].text, "No MIDI input device detected!");
    EXPECT_EQ(boxes->shown[1].text, "No MIDI output device detected!");
    for (auto& b : boxes->shown) {
        EXPECT_EQ(b.title, "MIDI device error");
        EXPECT_EQ(b.icon, vt::ui::BoxIcon::Exclamation);
        EXPECT_EQ(b.buttons, vt::ui::BoxButtons::Ok);
    }
    EXPECT_EQ(f.w.InputDevCombo->count(), 0);
    EXPECT_EQ(f.w.OutputDevCombo->count(), 0);
    EXPECT_TRUE(f.isVisible());
    // Shutdown with nothing ever opened reads the states and commands nothing.
    f.portLog.clear();
    f.Form_Unload();
    // With nothing open, shutdown issues no Stop or Close, only state reads.
    const Strings shutdown{"in PortState 0", "in PortState 0", "in PortState 0", "out PortState 0"};
    EXPECT_EQ(f.portLog.entries(), shutdown);
}

TEST_F(StartupTest, AFailingStepIsReportedAndStartupGoesOn) {
    auto& f = makeWindow();
    // Makes the backend's inputNames call fail with code 5 and the given text.
    backend->failCall("inputNames", 5, "Driver failure");
    ASSERT_TRUE(f.Form_Load());
    ASSERT_EQ(boxes->shown.size(), 1u);
    // The text joins the step name, "Error: ", the code and two spaces before the description, and
    // the title names the object that failed.
    EXPECT_EQ(boxes->shown[0].text, "velotrak load Error: 5  Driver failure");
    EXPECT_EQ(boxes->shown[0].title, "MIDIInput");
    EXPECT_EQ(f.w.OutputDevCombo->count(), 3);  // the next steps ran
    EXPECT_TRUE(f.isVisible());
    // Settings applied late in start-up still take effect, such as the checked second record-lock
    // entry.
    EXPECT_EQ(f.w.menuRecordLock[1]->isChecked(), true);
}

TEST_F(StartupTest, AFailingVersionQueryShowsOneBoxAndEndsWithAFailureStatus) {
    auto& f = makeWindow();
    // A version query that returns false makes start-up stop before any port is touched or the
    // window is shown.
    f.QueryVersion = [](std::string&) { return false; };
    f.portLog.setEnabled(true);
    EXPECT_FALSE(f.Form_Load());
    EXPECT_NE(f.exitCode(), 0);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].text, "Error Getting Version Information");
    // This box has an empty title, unlike the MIDI error boxes.
    EXPECT_EQ(boxes->shown[0].title, "");
    EXPECT_EQ(boxes->shown[0].buttons, vt::ui::BoxButtons::Ok);
    // Nothing else of start-up ran.
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(f.portLog.entries().empty());
    EXPECT_EQ(f.w.InputDevCombo->count(), 0);
}

TEST_F(StartupTest, ProgramTextsAndDedicationAreSet) {
    auto& f = loadWindow();
    EXPECT_EQ(f.st.ProgramTitle, "Velotrak");
    EXPECT_EQ(f.st.ProgramVersion, "0.69b");
    EXPECT_EQ(f.st.ProgramDate, "2002.10.16");
    // The dedication breaks its lines with CR LF, giving the three lines that
    // TheLongestTextsFitTheirLabels checks do not wrap.
    EXPECT_EQ(f.w.ProductLabel->text(), "Custom crafted for\r\nthe working studio\r\nby the Velotrak developers");
    EXPECT_EQ(f.windowTitle(), "Velotrak");
}

TEST_F(StartupTest, TraceControlsButTheMtcBoxAreHiddenAfterStartup) {
    auto& f = loadWindow();
    EXPECT_TRUE(f.w.TraceBuffer->isHidden());
    EXPECT_TRUE(f.w.TraceBufferClear->isHidden());
    EXPECT_TRUE(f.w.TraceBufferSave->isHidden());
    EXPECT_TRUE(f.w.MidiReset->isHidden());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.w.TraceOptions[i]->isHidden());
    // Of the four trace options, only the fourth stays visible.
    EXPECT_FALSE(f.w.TraceOptions[3]->isHidden());
    EXPECT_TRUE(f.w.JogLamp->isHidden());
    EXPECT_TRUE(f.w.TrackLabels->isHidden());
    // The track labels are both hidden and disabled.
    EXPECT_FALSE(f.w.TrackLabels->isEnabled());
    EXPECT_FALSE(f.w.TimeCodeDisplay->isHidden());
}

TEST_F(StartupTest, TheLongestTextsFitTheirLabels) {
    auto& f = loadWindow();
    struct Case { QLabel* label; QString text; };
    for (Case c : {Case{f.w.TimeDisplay, "00:00:00.00"}, Case{f.w.MessageDisplay, "MMC Shuttle FWD"}}) {
        QFontMetrics fm(c.label->font());
        // Width is measured by advance and height by the tight ink box, so the check is on the
        // drawn glyphs rather than on the font's full line height.
        EXPECT_LE(fm.horizontalAdvance(c.text), c.label->contentsRect().width()) << c.text.toStdString();
        EXPECT_LE(fm.tightBoundingRect(c.text).height(), c.label->contentsRect().height()) << c.text.toStdString();
    }
    // Frame captions fit along their frames' top lines.
    for (auto* frame : f.findChildren<QGroupBox*>()) {
        QFontMetrics fm(frame->font());
        // Eight pixels are added to the caption, so a caption with an advance of 100 needs a frame
        // at least 108 wide.
        EXPECT_LE(fm.horizontalAdvance(frame->title()) + 8, frame->width()) << frame->title().toStdString();
    }
    // The dedication keeps its three lines (no line wraps) inside the label.
    QLabel* product = f.w.ProductLabel;
    // If the height at the label's own width equals the height at unlimited width, no line
    // wrapped; the next check keeps those lines inside the label.
    const int height = product->heightForWidth(product->contentsRect().width());
    EXPECT_EQ(height, product->heightForWidth(QWIDGETSIZE_MAX));
    EXPECT_LE(height, product->contentsRect().height());
    // The serif the window asks for is the one it gets (or its metric twin).
    const QString family = QFontInfo(f.w.TimeDisplay->font()).family();
    EXPECT_TRUE(family == "Times New Roman" || family == "Liberation Serif") << family.toStdString();
}

TEST_F(StartupTest, ControlsSitWhereTheWindowDesignPutsThem) {
    auto& f = loadWindow();
    using vt::ui::Tw;
    struct Case { QWidget* w; int l, t, wd, h; };
    // Each case gives left, top, width and height as passed to Tw, and the widget's geometry must
    // equal the resulting rectangle exactly. Track[23] is given as 120 + 600 * 7 = 4320 left and
    // 360 + 720 = 1080 top.
    for (Case c : {Case{f.w.TimeCodeDisplay, 120, 120, 4932, 1332}, Case{f.w.Command1[3], 120, 240, 732, 372},
                   Case{f.w.Command1[4], 3600, 240, 612, 372}, Case{f.w.Track[23], 120 + 600 * 7, 360 + 720, 372, 252},
                   Case{f.w.TrkDevNumCombo[2], 120, 1080, 1815, 315}, Case{f.w.TraceOptions[3], 3360, 5400, 975, 255},
                   Case{f.w.MidiReset, 3000, 5760, 1335, 375}, Case{f.w.hrs[3], 1200, 1440, 615, 255}}) {
        EXPECT_EQ(c.w->geometry(), QRect(Tw(c.l), Tw(c.t), Tw(c.wd), Tw(c.h))) << c.w->objectName().toStdString();
    }
    // Texts keep their ampersands, which mark the menu access keys.
    EXPECT_EQ(f.w.Command1[0]->text(), "Play");
    EXPECT_EQ(f.w.menuOptions[9]->text(), "&Scrub Resolution");
    EXPECT_EQ(f.w.menuHelp[8]->text(), "&About");
    EXPECT_EQ(f.w.menuMDMDeviceType[0]->text(), "Type &1 (Tascam, Yamaha, etc.)");
    // Controls from arrays are also found by names of the form array_index, such as "Command1_4"
    // and "secs_2".
    EXPECT_NE(f.findChild<QPushButton*>("Command1_4"), nullptr);
    EXPECT_NE(f.findChild<QListWidget*>("secs_2"), nullptr);
}

// --- The Click rules of lists ---------------------------------------------

TEST_F(StartupTest, ChoosingTheInputAlreadyChosenRestartsThePort) {
    auto& f = loadWindow();
    f.portLog.setEnabled(true);
    emit f.w.InputDevCombo->activated(0);  // the user picks the same entry
    // Choosing the same entry still stops, closes, reopens and restarts the port, because
    // activated fires even when the index does not change.
    const Strings restart = Concat({{"in Stop", "in PortState 3", "in Close", "in PortState 0", "in DeviceIndex 0",
                                     "in Open", "in Start"}});
    EXPECT_EQ(f.portLog.entries(), restart);
    EXPECT_EQ(f.MIDIInput1->PortState(), vt::midi::Started);
}

TEST_F(StartupTest, SelectingTheChosenEntryFromCodeRunsNothingAndFillingRunsNothing) {
    auto& f = loadWindow();
    f.portLog.setEnabled(true);
    // Selecting, from code, the index that is already current runs no handler.
    f.w.InputDevCombo->selectFromCode(0);
    f.w.InputDevCombo->fill({"X", "Y"});
    // Refilling leaves no entry selected and also runs no handler, so the log stays empty.
    EXPECT_EQ(f.w.InputDevCombo->currentIndex(), -1);
    EXPECT_TRUE(f.portLog.entries().empty());
    f.w.InputDevCombo->selectFromCode(1);  // a real change from code runs it
    EXPECT_FALSE(f.portLog.entries().empty());
}

TEST_F(StartupTest, UserKeysOnAClosedComboChooseTheNextEntry) {
    auto& f = loadWindow();
    f.w.OutputDevCombo->setFocus();
    // The Down key on the focused, closed combo moves from the default entry to "Out A", which
    // selects device 0.
    QTest::keyClick(f.w.OutputDevCombo, Qt::Key_Down);
    EXPECT_EQ(f.MIDIOutput1->DeviceIndex(), 0);
}

TEST_F(StartupTest, DeviceNumberListsMirrorEachOtherOnce) {
    auto& f = loadWindow();
    {
        // The blocker stops setCurrentIndex from signalling, so only the activated emit below runs
        // the handler, as one user choice would.
        QSignalBlocker block(f.w.TrkDevNumCombo[0]);
        f.w.TrkDevNumCombo[0]->setCurrentIndex(9);  // the user's choice shows, then activates
    }
    emit f.w.TrkDevNumCombo[0]->activated(9);
    EXPECT_EQ(f.w.MMCDevNumCombo->currentIndex(), 9);
    EXPECT_EQ(f.st.MidiDevID[0], 9);
    // Byte 2 of the MMC Play command carries machine 1's number; the unsigned cast compares it as
    // a number.
    EXPECT_EQ(static_cast<unsigned char>(f.mmc.cmds.MMC_Play[2]), 9);
    // The second and third machines change only their own number.
    const auto before = f.mmc.cmds.MMC_Play;
    f.w.TrkDevNumCombo[1]->selectFromCode(4);
    EXPECT_EQ(f.st.MidiDevID[1], 4);
    EXPECT_EQ(f.w.MMCDevNumCombo->currentIndex(), 9);
    EXPECT_EQ(f.mmc.cmds.MMC_Play, before);
}

TEST_F(StartupTest, ChoosingAnOutputEntrySelectsTheDeviceOneBelowIt) {
    auto& f = loadWindow();
    // Entry 2 is "Out B". The default entry at index 0 shifts every port down by one, so this
    // selects device index 1.
    f.w.OutputDevCombo->selectFromCode(2);
    EXPECT_EQ(f.MIDIOutput1->DeviceIndex(), 1);
    f.mmc.MMC_Out(f.mmc.cmds.MMC_Stop);
    // One message arriving on "Out B" shows the port itself changed, not only the stored index.
    EXPECT_EQ(backend->sent("Out B").size(), 1u);
}

TEST_F(StartupTest, AFailingPortCommandInAListHandlerIsReportedAtItsEdge) {
    auto& f = loadWindow();
    // Makes opening an input fail with code 2, so the handler's Open step errors.
    backend->failCall("openInput", 2, "Port busy");
    f.w.InputDevCombo->selectFromCode(1);
    ASSERT_EQ(boxes->shown.size(), 1u);
    // An error inside a list handler is reported there, under the handler's Click name, with the
    // failing object as title.
    EXPECT_EQ(boxes->shown[0].text, "InputDevCombo_Click Error: 2  Port busy");
    EXPECT_EQ(boxes->shown[0].title, "MIDIInput");
}

// --- One handler at a time -------------------------------------------------

TEST_F(StartupTest, EventsWaitWhileAHandlersBoxIsOpen) {
    auto& f = loadWindow();
    std::vector<std::string> order;
    // The message handler runs through Deliver, so it can be ordered against the Handle call
    // below.
    f.MIDIInput1->Message = [&] { f.Deliver("probe", [&] { order.push_back("message"); }); };
    // The real lamp timer, ticking fast: its handler flips the blink phase.
    f.w.Timer1->start(1);
    int fired = 0;
    QObject::connect(f.w.Timer1, &QTimer::timeout, [&] { ++fired; });
    const bool phaseBefore = f.st.BlinkPhase;
    int ticksWhileOpen = 0;
    // whileOpen runs while the box opened by MsgBox is up, and events are pumped in it.
    boxes->whileOpen = [&](const vt::ui::BoxRequest&) {
        backend->inject("In A", "\xF8");
        // Events are processed while the box is open: the message arrives
        // and the timer fires, twice.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fired >= 2; }, 5000));
        // A flipped phase here would mean the timer's handler ran while the box was open.
        if (f.st.BlinkPhase != phaseBefore) ++ticksWhileOpen;
        order.push_back("box answered");
    };
    // The lambda runs as one handler; the message and timer handlers must wait until it returns.
    f.Handle("test", [&] {
        f.MsgBox("text", "title");
        order.push_back("handler end");
    });
    f.w.Timer1->stop();
    EXPECT_EQ(ticksWhileOpen, 0);
    // The ticks held back ran afterwards, as one.
    EXPECT_NE(f.st.BlinkPhase, phaseBefore);
    // The injected message ran only after the box was answered and the handler had ended.
    EXPECT_EQ(order, (Strings{"box answered", "handler end", "message"}));
}
