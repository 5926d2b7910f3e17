// The window against a raw MIDI device, the closest thing to a cable to a
// USB interface: snd-virmidi's device appears as a sequencer port, as a
// USB interface does. The recorder's bytes are written to the raw device;
// Velotrak's are read from it.
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "support/AlsaPeer.h"
#include "support/ScriptedBoxes.h"
#include "support/TestText.h"
#include "support/TimeCode.h"

namespace {

using vt::test::Bytes;
using vt::test::Hex;

TEST(VirtualMidiCable, TheWindowsMmcLeavesTheRawDeviceByteForByteAndTheRecordersBytesReachTheWindow) {
    VT_REQUIRE_VIRTUAL_MIDI();
    auto devices = vt::test::VirtualMidiDevice::All();
    auto& device = devices.front();
    ASSERT_TRUE(device.open()) << device.rawName();

    auto boxes = std::make_shared<vt::test::ScriptedBoxes>();
    auto frm = std::make_unique<vt::ui::MainFrm>(vt::midi::SystemBackend::platform(), boxes);
    ASSERT_TRUE(frm->Form_Load());
    auto& f = *frm;
    f.w.Timer1->stop();
    for (auto* list : {f.w.InputDevCombo, f.w.OutputDevCombo}) {
        const int entry = list->findText(QString::fromStdString(device.portName()));
        ASSERT_GE(entry, 0) << device.portName() << " is not listed";
        list->selectFromCode(entry);
    }
    // The interface is the first port listed: start-up chose it already.
    EXPECT_EQ(f.MIDIInput1->DeviceName(), device.portName());
    QApplication::processEvents();

    // Out: transport, locate and a track, as the bytes on the cable.
    const auto& c = f.mmc.cmds;
    QTest::mouseClick(f.w.Command1[0], Qt::LeftButton);  // Play
    QTest::mouseClick(f.w.Command1[1], Qt::LeftButton);  // Stop
    ASSERT_TRUE(f.mmc.MMC_Out(f.mmc.MMC_BuildLocate(1, 2, 3, 4)));
    QTest::mouseClick(f.w.Track[0], Qt::LeftButton);  // 8-track machine 1, whole bitmap
    const std::string expected = c.MMC_Play + c.MMC_Stop + f.mmc.MMC_BuildLocate(1, 2, 3, 4) +
                                 Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x04, 0x4F, 0x02, 0x20, 0x00, 0xF7});
    ASSERT_TRUE(device.waitForBytes(expected.size(), std::chrono::seconds(5))) << Hex(device.read());
    EXPECT_EQ(Hex(device.read()), Hex(expected));

    // In: the recorder rolls from 01:00:00.00 and reports track 2 armed,
    // with a long System Exclusive message of another maker in between
    // (the sequencer brings it in pieces; the window traces it whole).
    f.display.SetProgDisplayMode(3);
    f.w.TraceOptions[0]->setChecked(true);  // "Input"
    std::string cable;
    for (const auto& qf : vt::test::Rolling(vt::test::Frame(1, 0, 0, 0), vt::test::Frame(1, 0, 0, 10))) cable += qf.message;
    std::string foreign(700, '\x11');
    foreign.front() = static_cast<char>(0xF0);
    foreign[1] = 0x7D;
    foreign.back() = static_cast<char>(0xF7);
    cable += foreign;
    cable += Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x40, 0x40, 0xF7});
    ASSERT_TRUE(device.write(cable));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.st.TrackArmed[1]; }, 5000));
    EXPECT_EQ(f.w.TimeDisplay->text(), "01:00:00.09");
    EXPECT_EQ(f.st.TimeCodeValue, 1000009);
    const QStringList trace = vt::test::Lines(f.w.TraceBuffer);
    EXPECT_TRUE(trace.contains(QString::fromStdString("R>" + Hex(foreign)))) << trace.join("\n").toStdString();
    EXPECT_EQ(f.MIDIInput1->droppedCount(), 0u);
    EXPECT_TRUE(boxes->shown.empty());

    f.Form_Unload();
    frm.reset();
}

// A footswitch on a second raw device, as a pedal's USB interface appears:
// the controller port chosen by name, its presses on "Control in" send the
// recorder RECORD STROBE, then RECORD EXIT.
TEST(VirtualMidiCable, AFootswitchOnItsOwnDevicePunchesInAndOut) {
    VT_REQUIRE_VIRTUAL_MIDI();
    auto devices = vt::test::VirtualMidiDevice::All();
    ASSERT_GE(devices.size(), 2u);
    auto& recorder = devices[0];
    auto& pedal = devices[1];
    ASSERT_TRUE(recorder.open()) << recorder.rawName();
    ASSERT_TRUE(pedal.open()) << pedal.rawName();

    auto boxes = std::make_shared<vt::test::ScriptedBoxes>();
    auto frm = std::make_unique<vt::ui::MainFrm>(vt::midi::SystemBackend::platform(), boxes);
    ASSERT_TRUE(frm->Form_Load());
    auto& f = *frm;
    f.w.Timer1->stop();
    for (auto* list : {f.w.InputDevCombo, f.w.OutputDevCombo})
        list->selectFromCode(list->findText(QString::fromStdString(recorder.portName())));
    ASSERT_EQ(f.MIDIInput1->DeviceName(), recorder.portName());
    f.controller.ChoosePort(pedal.portName());
    f.controller.Bind({vt::control::Action::PunchToggle}, {vt::control::EventKind::CC, 64, 1});
    ASSERT_TRUE(f.controller.portConnected()) << pedal.portName();
    QApplication::processEvents();

    const auto& c = f.mmc.cmds;
    // The window handles the presses: wait with its events running.
    auto received = [&](std::size_t n) { return QTest::qWaitFor([&] { return recorder.read().size() >= n; }, 5000); };
    ASSERT_TRUE(pedal.write(Bytes({0xB0, 0x40, 0x7F, 0xB0, 0x40, 0x00})));
    ASSERT_TRUE(received(c.MMC_RecStrobe.size())) << Hex(recorder.read());
    ASSERT_TRUE(pedal.write(Bytes({0xB0, 0x40, 0x7F, 0xB0, 0x40, 0x00})));
    ASSERT_TRUE(received(c.MMC_RecStrobe.size() + c.MMC_RecExit.size())) << Hex(recorder.read());
    EXPECT_EQ(Hex(recorder.read()), Hex(c.MMC_RecStrobe + c.MMC_RecExit));
    // The pedal's bytes never reached the time code's input.
    EXPECT_EQ(f.MIDIInput1->receivedCount(), 0u);

    f.Form_Unload();
    frm.reset();
}

} // namespace
