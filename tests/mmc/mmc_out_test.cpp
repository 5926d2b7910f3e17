/*
 * Drives MMC_Out, the window's path for sending a machine-control message, through a loaded window
 * whose MIDI backend records every send and can be told to fail a named call. The tests check that
 * a message leaves whole on the default output and the order of port commands. They also check
 * when trace lines appear, how failures are reported in and out of debug mode, and that the
 * prebuilt command set follows the device number only when it is rebuilt. The helpers switch debug
 * mode through the trace object and tick the trace option checkbox at index 1.
 */
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/ui/Controls.h"
#include "mmc/MmcMessages.h"
#include "support/WindowFixture.h"
#include "support/TestText.h"

using vt::test::WindowFixture;

namespace {

using vt::test::Hex;
using vt::test::Lines;
// Each test gets its own loaded window from WindowFixture, so settings changed in one test do not
// carry into the next.
class MmcOutTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        loadWindow();
    }
    void setDebug(bool on) { frm->trace.DbgModeSetup(on); }
    // The option is set through the checkbox itself, so anything connected to it runs as it would
    // for the user.
    void setOutputOption(bool on) { frm->w.TraceOptions[1]->setChecked(on); }
};
} // namespace

TEST_F(MmcOutTest, SendsTheMessageWholeAndReportsSuccess) {
    EXPECT_TRUE(frm->mmc.MMC_Out(frm->mmc.cmds.MMC_Play));
    ASSERT_EQ(backend->allSent().size(), 1u);
    // Hex writes a space before each byte, which is why the expected text starts with one.
    EXPECT_EQ(Hex(backend->allSent()[0]), " F0 7F 0 6 3 F7");
    // Sent on the default output, which is the first system port.
    EXPECT_EQ(backend->sent("Out A").size(), 1u);
}

TEST_F(MmcOutTest, HandsOverWithOpenSendTextStatusSendClose) {
    // The port log records each command handed to the output object, so the expected list fixes
    // both which commands run and their order.
    frm->portLog.setEnabled(true);
    frm->mmc.MMC_Out(frm->mmc.cmds.MMC_Stop);
    std::vector<std::string> expected{"out Open", "out Send", "out Close"};
    EXPECT_EQ(frm->portLog.entries(), expected);
}

TEST_F(MmcOutTest, EmptyMessageSendsNothingAndTracesNothing) {
    setDebug(true);
    setOutputOption(true);
    // An empty message returns false before anything reaches the backend or the trace, even with
    // both trace switches on.
    EXPECT_FALSE(frm->mmc.MMC_Out(""));
    EXPECT_TRUE(backend->allSent().empty());
    EXPECT_EQ(frm->w.TraceBuffer->count(), 0);
}

TEST_F(MmcOutTest, TracesOnlyWithTheOutputOptionInDebugMode) {
    struct Case { bool debug; bool option; bool traced; };
    // These are all four debug and option pairs. Only both on gives the T> line, and the send
    // succeeds in every case, so tracing never changes the result.
    for (Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}, Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "debug " << c.debug << " option " << c.option);
        // The buffer is cleared for each case so that a line left from an earlier case cannot pass
        // or spoil this one.
        frm->w.TraceBuffer->clear();
        setDebug(c.debug);
        setOutputOption(c.option);
        EXPECT_TRUE(frm->mmc.MMC_Out(frm->mmc.cmds.MMC_Play));
        if (c.traced)
            EXPECT_EQ(Lines(frm->w.TraceBuffer), QStringList{"T> F0 7F 0 6 3 F7"});
        else
            EXPECT_EQ(frm->w.TraceBuffer->count(), 0);
    }
}

TEST_F(MmcOutTest, FailingOutputGivesTwoErrorLinesAndFalseInDebugMode) {
    setDebug(true);
    setOutputOption(true);
    // The backend fails the send with code 7 and this text. MMC_Out returns false and writes a
    // length line, 6 bytes for Play, then the code and the text.
    backend->failCall("send", 7, "Port has gone away");
    EXPECT_FALSE(frm->mmc.MMC_Out(frm->mmc.cmds.MMC_Play));
    EXPECT_EQ(Lines(frm->w.TraceBuffer), (QStringList{"Error: MMC_Out - Len:6", "Error: 7 Port has gone away"}));
    // No box is shown: the error reaches the user only through the trace.
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(MmcOutTest, FailureLinesPassTheTraceLimit) {
    setDebug(true);
    // The buffer is first filled to its limit. The two error lines still land, giving kMaxLines +
    // 2, so the limit does not hold back these lines.
    for (int i = 0; i < vt::ui::Trace::kMaxLines; ++i) frm->trace.DebugTrace("x");
    backend->failCall("openOutput", 1, "No device");
    // The failure here comes from opening the output, not from sending on it.
    frm->MIDIOutput1->setDeviceIndex(0);  // forces a new connection
    EXPECT_FALSE(frm->mmc.MMC_Out(frm->mmc.cmds.MMC_Stop));
    EXPECT_EQ(frm->w.TraceBuffer->count(), vt::ui::Trace::kMaxLines + 2);
}

TEST_F(MmcOutTest, FailingOutputOutsideDebugModeShowsNothing) {
    // Outside debug mode the same failure still returns false but leaves no trace line and no box.
    backend->failCall("send");
    EXPECT_FALSE(frm->mmc.MMC_Out(frm->mmc.cmds.MMC_Play));
    EXPECT_EQ(frm->w.TraceBuffer->count(), 0);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(MmcOutTest, PrebuiltSetKeepsTheOldDeviceUntilRebuiltWhileLocateTakesTheNewOne) {
    // Changing MidiDevID alone leaves cmds alone: the prebuilt set keeps device 0 until
    // MMC_CmndInit runs. The window's builders read the current device, here 5, on every call.
    frm->st.MidiDevID[0] = 5;
    EXPECT_EQ(Hex(frm->mmc.cmds.MMC_Play), " F0 7F 0 6 3 F7");
    EXPECT_EQ(Hex(frm->mmc.MMC_BuildLocate(1, 2, 3, 4)), " F0 7F 5 6 44 6 1 1 2 3 4 0 F7");
    EXPECT_EQ(Hex(frm->mmc.MMC_BuildCmd(1)), " F0 7F 5 6 1 F7");
    frm->mmc.MMC_CmndInit();
    EXPECT_EQ(Hex(frm->mmc.cmds.MMC_Play), " F0 7F 5 6 3 F7");
}

TEST_F(MmcOutTest, ChoosingAllInTheDeviceListRebuildsEveryMessageForTheAllCall) {
    // Choosing 127 in the combo sets MidiDevID[0], shows All in the track combo and rebuilds cmds,
    // all without an explicit MMC_CmndInit.
    frm->w.MMCDevNumCombo->selectFromCode(127);
    EXPECT_EQ(frm->st.MidiDevID[0], 127);
    EXPECT_EQ(frm->w.TrkDevNumCombo[0]->currentText(), "All");
    EXPECT_EQ(Hex(frm->mmc.cmds.MMC_Stop), " F0 7F 7F 6 1 F7");
    EXPECT_EQ(Hex(frm->mmc.cmds.MMC_ShuttleFwd), " F0 7F 7F 6 48 1 2 F7");
    EXPECT_EQ(Hex(frm->mmc.MMC_BuildLocate(0, 0, 0, 0)), " F0 7F 7F 6 44 6 1 0 0 0 0 0 F7");
}

TEST_F(MmcOutTest, AfterAFailedSendAndChoosingTheOutputAgainTheNextMessageLeaves) {
    // The user's sequence: a send fails (the port stays open, as the failure
    // path skips Close), the device comes back, the user chooses the output
    // entry again to reconnect, then presses Play.
    setDebug(true);
    setOutputOption(true);
    backend->failCall("send", 7, "Port has gone away");
    // Command1[1] and Command1[0] are the buttons this test uses for Stop and Play; clicking them
    // goes through MMC_Out.
    QTest::mouseClick(frm->w.Command1[1], Qt::LeftButton);  // Stop
    EXPECT_EQ(Lines(frm->w.TraceBuffer), (QStringList{"Error: MMC_Out - Len:6", "Error: 7 Port has gone away"}));
    backend->clearFailures();
    frm->w.TraceBuffer->clear();
    // Emitting activated with the current index chooses the same entry again, which is the step
    // that reconnects the output here.
    emit frm->w.OutputDevCombo->activated(frm->w.OutputDevCombo->currentIndex());

    QTest::mouseClick(frm->w.Command1[0], Qt::LeftButton);  // Play
    ASSERT_EQ(backend->allSent().size(), 1u);
    EXPECT_EQ(Hex(backend->allSent()[0]), " F0 7F 0 6 3 F7");
    EXPECT_EQ(Lines(frm->w.TraceBuffer), QStringList{"T> F0 7F 0 6 3 F7"});
}

TEST_F(MmcOutTest, ASendThatReachesNoPortFailsInsteadOfReportingSuccess) {
    // Send on a port that was never opened hands nothing over: the call
    // fails, so MMC_Out's caller is never told that it went out.
    auto& out = *frm->MIDIOutput1;
    // The port commands are driven by hand: the text and status 240 are set, then Send runs on an
    // output that was never opened.
    out.SendText(frm->mmc.cmds.MMC_Play);
    out.SendStatus(240);
    EXPECT_THROW(out.PortCommand(vt::midi::Send), vt::RunTimeError);
    EXPECT_TRUE(backend->allSent().empty());
}
