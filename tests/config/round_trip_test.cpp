/*
 * Checks that every setting, changed the way a user changes it, is saved to the exact bytes of
 * kSaved and comes back whole at the next start. setUp drives the menus, lists and locate controls
 * of a fresh window. The test then saves through the file chooser and loads a new window, which
 * reads the saved file at start-up, and compares every setting. Finally it saves again and expects
 * the same bytes.
 */
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "ConfigFixture.h"
#include "app/ui/Controls.h"

namespace vt::test {
namespace {

// What the set-up below saves, line by line.
const char* const kSaved =
    "[Velotrak]\r\n"
    "Version=0.69b\r\n"
    "HelpFile=C:\\Velotrak\\velotrak.hlp\r\n"
    "[main]\r\n"
    "ProgDisplayMode=1\r\n"
    "MidiInDev=1\r\n"
    "MidiInPort=In B\r\n"
    "MidiOutDev=2\r\n"
    "MidiOutPort=Out B\r\n"
    "MidiDevID(0)=5\r\n"
    "MidiDevID(1)=126\r\n"
    "MidiDevID(2)=127\r\n"
    "MidiDevIDLock=True\r\n"
    "MDM_TrkMode=3\r\n"
    "MDM_DevType=1\r\n"
    "Locate(0)=00:01:30.00\r\n"
    "Locate(1)=00:02:00.15\r\n"
    "Locate(2)=01:02:03.04\r\n"
    "Locate(3)=23:59:59.29\r\n"
    "AutoPunchLeadTime=12\r\n"
    "[Track_Labels]\r\n"
    "Track(0)=Kick\r\n"
    "Track(3)=Gtr=L\r\n"
    "Track(23)=Ch\xC5\x93ur f\xC3\xBCr S\xC3\xA4nger\r\n"
    "[Internals]\r\n"
    "; Don't change the following settings unless\r\n"
    "; you really know what they do!\r\n"
    "ScrubSensitivityNdx=3\r\n"
    "OneTouchRecord=True\r\n"
    "AlwaysOnTop=True\r\n"
    "Program_Debug_Mode=True\r\n"
    "[Locate_Events]\r\n"
    "Locate_Event(0)=00:00:30.00 Intro = \xC3\x84\r\n"
    "Locate_Event(1)=00:10:00.00 take 2\r\n"
    "Locate_Event(2)=01:00:00.00\r\n";

class RoundTrip : public ConfigFixture {
protected:
    // Every setting away from its default, the way a user sets it.
    void setUp(ui::MainFrm& f) {
        auto& w = f.w;
        // The kept texts come only from a file.
        PutLines("kept.ini", {"[Velotrak]", "HelpFile=C:\\Velotrak\\velotrak.hlp", "Program_Debug_Mode=It is True"});
        ASSERT_TRUE(f.config.ReadConfig("kept.ini"));
        // Display item 1 gives ProgDisplayMode=1.
        w.menuFeatureDisplay[1]->trigger();
        w.InputDevCombo->selectFromCode(1);
        w.OutputDevCombo->selectFromCode(2);
        // The three device numbers are saved as MidiDevID(0) to MidiDevID(2).
        w.TrkDevNumCombo[0]->selectFromCode(5);
        w.TrkDevNumCombo[1]->selectFromCode(126);
        w.TrkDevNumCombo[2]->selectFromCode(127);
        // Options item 5 sets MidiDevIDLock, which also disables the input port list, as checked
        // after the restart.
        w.menuOptions[5]->trigger();
        // Track-count item 1 stands for MDM_TrkMode=3.
        w.menuMDMTrackCount[1]->trigger();
        w.menuMDMDeviceType[1]->trigger();
        // One row for each of LOC 1 to 4, as hours, minutes, seconds and frames; they are saved as
        // Locate(0) to Locate(3).
        const int points[4][4] = {{0, 1, 30, 0}, {0, 2, 0, 15}, {1, 2, 3, 4}, {23, 59, 59, 29}};
        for (int n = 0; n < 4; ++n) {
            w.hrs[n]->selectFromCode(points[n][0]);
            w.mins[n]->selectFromCode(points[n][1]);
            w.secs[n]->selectFromCode(points[n][2]);
            w.frs[n]->selectFromCode(points[n][3]);
        }
        w.AutoPunchLeadTime->selectFromCode(12);
        // Only tracks with a label are saved, so kSaved holds three Track lines, and the third
        // label is written as UTF-8.
        w.Track[0]->setToolTip("Kick");
        w.Track[3]->setToolTip("Gtr=L");
        w.Track[23]->setToolTip(QString::fromUtf8("Ch\xC5\x93ur f\xC3\xBCr S\xC3\xA4nger"));
        // The events are added out of time order; the save writes them sorted, as Locate_Event(0)
        // to Locate_Event(2).
        for (const char* e : {"00:10:00.00 take 2", "01:00:00.00", "00:00:30.00 Intro = \xC3\x84"})
            f.locate.AddLocateEvent(QString::fromUtf8(e));
        // Scrub item 3, OneTouchRecord and AlwaysOnTop all end up in the [Internals] section.
        w.menuScrubSensitivity[3]->trigger();
        w.menuMisc[0]->trigger();
        w.menuMisc[1]->trigger();
    }
};

TEST_F(RoundTrip, ASavedSetUpComesBackWholeAtTheNextStart) {
    auto& f = loadWindow();
    setUp(f);
    // Saved through the chooser, which remembers the name.
    f.w.menuFile[1]->trigger();
    f.config.chooser()->Text1->setText("session.ini");
    QTest::keyClick(f.config.chooser()->Text1, Qt::Key_Return);
    ASSERT_EQ(f.config.chooser(), nullptr);
    // The file must match byte for byte: CRLF line ends, sections in kSaved's order, and True for
    // set flags.
    EXPECT_EQ(Slurp("session.ini"), QByteArray(kSaved));
    EXPECT_TRUE(boxes->shown.empty());
    frm->Form_Unload();
    frm.reset();

    // The new window reads session.ini at start-up, and no box is shown.
    auto& g = loadWindow();
    const auto& w = g.w;
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(g.st.ProgDisplayMode, 1);
    EXPECT_TRUE(w.menuFeatureDisplay[1]->isChecked());
    EXPECT_EQ(w.InputDevCombo->currentIndex(), 1);
    EXPECT_EQ(g.MIDIInput1->DeviceName(), "In B");
    EXPECT_EQ(g.MIDIInput1->PortState(), midi::Started);
    EXPECT_EQ(w.OutputDevCombo->currentIndex(), 2);
    EXPECT_EQ(g.st.MidiDevID, (std::array<int16_t, 3>{5, 126, 127}));
    // Device 0 also sets the MMC device list and byte 2 of the Play message.
    EXPECT_EQ(w.MMCDevNumCombo->currentIndex(), 5);
    EXPECT_EQ(static_cast<unsigned char>(g.mmc.cmds.MMC_Play[2]), 5);
    EXPECT_TRUE(g.st.MidiDevIDLock);
    EXPECT_TRUE(w.menuOptions[5]->isChecked());
    // The device lock disables the input port list.
    EXPECT_FALSE(w.InputDevCombo->isEnabled());
    EXPECT_EQ(g.st.MDM_TrkMode, 3);
    EXPECT_TRUE(w.menuMDMTrackCount[1]->isChecked());
    EXPECT_EQ(g.st.MDM_DevType, 1);
    EXPECT_TRUE(w.menuMDMDeviceType[1]->isChecked());
    EXPECT_EQ(g.locate.LocPoint(0), (locate::LocTime{0, 1, 30, 0}));
    EXPECT_EQ(g.locate.LocPoint(1), (locate::LocTime{0, 2, 0, 15}));
    EXPECT_EQ(g.locate.LocPoint(2), (locate::LocTime{1, 2, 3, 4}));
    EXPECT_EQ(g.locate.LocPoint(3), (locate::LocTime{23, 59, 59, 29}));
    EXPECT_EQ(w.AutoPunchLeadTime->currentRow(), 12);
    EXPECT_NE(g.st.PunchInTrigger, 0);  // the automation follows the points read
    EXPECT_EQ(w.Track[0]->toolTip(), "Kick");
    EXPECT_EQ(w.Track[3]->toolTip(), "Gtr=L");
    EXPECT_EQ(w.Track[23]->toolTip(), QString::fromUtf8("Ch\xC5\x93ur f\xC3\xBCr S\xC3\xA4nger"));
    // After the read, the label text box shows track 0's label.
    EXPECT_EQ(w.TrackLabelTxt->text(), "Kick");
    ASSERT_EQ(w.hmsf->count(), 3);
    EXPECT_EQ(w.hmsf->itemText(0), QString::fromUtf8("00:00:30.00 Intro = \xC3\x84"));
    // The events come back in time order.
    EXPECT_EQ(w.hmsf->itemText(2), "01:00:00.00");
    EXPECT_EQ(g.st.ScrubSensitivityNdx, 3);
    EXPECT_TRUE(w.menuScrubSensitivity[3]->isChecked());
    EXPECT_TRUE(w.menuMisc[0]->isChecked());
    EXPECT_TRUE(g.st.OneTouchRecord);
    EXPECT_TRUE(w.menuMisc[1]->isChecked());
    EXPECT_TRUE(g.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(g.config.HelpFile, "C:\\Velotrak\\velotrak.hlp");
    EXPECT_TRUE(g.config.Program_Debug_Mode);

    // Saved again unchanged, it is the same file to the byte.
    ASSERT_TRUE(g.config.SaveConfig("again.ini"));
    // A second save of the window as read gives kSaved again.
    EXPECT_EQ(Slurp("again.ini"), QByteArray(kSaved));
}

} // namespace
} // namespace vt::test
