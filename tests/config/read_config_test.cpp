/*
 * Tests how a settings file is read into the main window, both by a direct read and at start-up.
 * Each test builds a window through ConfigFixture, writes a file with Put or PutLines, reads it,
 * then checks the settings in st, the widgets in w, the locate points, and the message boxes the
 * fixture records in boxes->shown. The large table test gives each case a fresh window with known
 * settings, so every case shows which of them a file keeps, replaces or limits. The start-up tests
 * cover the pointer file that names the settings file to read, and the fall-back to the default
 * file.
 */
#include <QAction>
#include <QListWidget>
#include <QPushButton>

#include "ConfigFixture.h"
#include "app/ui/Controls.h"

namespace vt::test {
namespace {

using Strings = std::vector<std::string>;
using Check = std::function<void(ui::MainFrm&)>;

// Track labels are kept in the tooltips of the track widgets; i is zero-based, so track 24 is
// index 23.
QString Label(ui::MainFrm& f, int i) { return f.w.Track[i]->toolTip(); }

class ReadConfig : public ConfigFixture {
protected:
    // Labels on tracks 1 and 2, both Miscellaneous items checked, LOC 5
    // with one entry: what a file may keep or replace.
    ui::MainFrm& loadWithSettings() {
        auto& f = loadWindow();
        f.w.Track[0]->setToolTip("Kick");
        f.w.Track[1]->setToolTip("Snare");
        f.w.menuMisc[0]->trigger();
        f.w.menuMisc[1]->trigger();
        // Gives LOC 5 one entry and selects it, so a case can show whether the file empties the
        // list and drops the selection to -1.
        f.locate.AddLocateEvent("00:00:05.00 old");
        f.st.LocateEventNdx = 0;
        // Loading may already have shown boxes; clearing them leaves only the ones the read itself
        // shows for the case to compare.
        boxes->shown.clear();
        return f;
    }
    // Calls ReadConfig inside frm->Handle and captures its flag by reference, because the lambda
    // handed to Handle returns nothing.
    bool read(const std::string& name) {
        bool result = false;
        frm->Handle("test", [&] { result = frm->config.ReadConfig(name); });
        return result;
    }
};

// One row of the table below: the file's bytes, the flag ReadConfig should return, the box texts
// it should show, and an optional check run on the window afterwards, which is skipped when it is
// null.
struct BadInput {
    const char* name;
    std::string bytes;         // the whole file
    bool result;
    Strings boxes;             // texts of the boxes shown, in order
    Check check;
};

TEST_F(ReadConfig, HandEditedAndDamagedFilesGiveTheirResults) {
    // The title must match this line byte for byte: another letter case, a blank on either side or
    // an empty line before it rejects the file with the notConfig box, and nothing from a rejected
    // file is applied.
    const std::string title = "[Velotrak]\r\n";
    // Box text expected for a rejected title; it names the file and is split over lines by CRLF.
    const std::string notConfig = "f.ini\r\n not Velotrak format\r\nconfiguration file";
    const BadInput cases[] = {
        {"title in other letter case", "[velotrak]\r\nProgDisplayMode=0\r\n", false, {notConfig},
         [](ui::MainFrm& f) { EXPECT_EQ(f.st.ProgDisplayMode, 2); }},
        {"blank after the title", "[Velotrak] \r\nProgDisplayMode=0\r\n", false, {notConfig}, nullptr},
        {"blank before the title", " [Velotrak]\r\nProgDisplayMode=0\r\n", false, {notConfig}, nullptr},
        {"empty first line", "\r\n[Velotrak]\r\n", false, {notConfig}, nullptr},
        {"blank before the equals sign", title + "MDM_TrkMode = 3\r\nProgDisplayMode =0\r\nprogdisplaymode=1\r\n", true,
         {},
         [](ui::MainFrm& f) {
             // Keys are matched exactly, so a blank before '=' or another letter case makes a line
             // unknown. Unknown lines are skipped without error, so both values keep their start
             // values and the read still returns true.
             EXPECT_EQ(f.st.MDM_TrkMode, 1);
             EXPECT_EQ(f.st.ProgDisplayMode, 2);
         }},
        {"values beyond their range are limited",
         title + "MDM_TrkMode=7\r\nMDM_DevType=-2\r\nProgDisplayMode=9\r\nMidiDevID(5)=200\r\nMidiDevID(-4)=-9\r\n" +
             "ScrubSensitivityNdx=9\r\nAutoPunchLeadTime=-3\r\n",
         true, {},
         [](ui::MainFrm& f) {
             // Each value is limited to its range instead of failing the read: ScrubSensitivityNdx
             // 9 becomes 4, and AutoPunchLeadTime -3 becomes row 0.
             EXPECT_EQ(f.st.ScrubSensitivityNdx, 4);
             EXPECT_TRUE(f.w.menuScrubSensitivity[4]->isChecked());
             EXPECT_EQ(f.w.AutoPunchLeadTime->currentRow(), 0);
             // MDM_TrkMode 7 is limited to 3 and MDM_DevType -2 to 0, and the checked menu items
             // follow the limited values.
             EXPECT_EQ(f.st.MDM_TrkMode, 3);
             EXPECT_TRUE(f.w.menuMDMTrackCount[1]->isChecked());
             EXPECT_EQ(f.st.MDM_DevType, 0);
             EXPECT_TRUE(f.w.menuMDMDeviceType[0]->isChecked());
             EXPECT_EQ(f.st.ProgDisplayMode, 3);
             EXPECT_TRUE(f.w.menuFeatureDisplay[3]->isChecked());
             // The index 5 is limited to 2 and -4 to 0; the values 200 and -9 are limited to 127
             // and 0, which gives {0, 0, 127}.
             EXPECT_EQ(f.st.MidiDevID, (std::array<int16_t, 3>{0, 0, 127}));
             EXPECT_EQ(f.w.TrkDevNumCombo[2]->currentIndex(), 127);
         }},
        {"a track count only a file can give", title + "MDM_DevType=1\r\nMDM_TrkMode=2\r\n", true, {},
         [](ui::MainFrm& f) {
             // Mode 2 is in range, but no track-count menu item stands for it, so the value is
             // kept while both items end up unchecked.
             EXPECT_EQ(f.st.MDM_TrkMode, 2);
             EXPECT_FALSE(f.w.menuMDMTrackCount[0]->isChecked());
             EXPECT_FALSE(f.w.menuMDMTrackCount[1]->isChecked());
             EXPECT_EQ(f.st.MDM_DevType, 1);
             EXPECT_TRUE(f.w.menuMDMDeviceType[1]->isChecked());
         }},
        {"the first device number moves its twin list and the messages", title + "MidiDevID(0)=9.5\r\n", true, {},
         [](ui::MainFrm& f) {
             // 9.5 becomes 10. Device 0 also sets the MMC device list and byte 2 of the Play
             // message.
             EXPECT_EQ(f.st.MidiDevID[0], 10);
             EXPECT_EQ(f.w.MMCDevNumCombo->currentIndex(), 10);
             EXPECT_EQ(static_cast<unsigned char>(f.mmc.cmds.MMC_Play[2]), 10);
         }},
        {"Track(30) labels track 24, Track() is ignored", title + "Track(30)=Bass\r\nTrack()=X\r\n", true, {},
         [](ui::MainFrm& f) {
             // Index 30 is limited to 23, the last track. A line with an empty index sets nothing,
             // and every label the file does not name is emptied.
             EXPECT_EQ(Label(f, 23), "Bass");
             for (int i = 0; i < 23; ++i) EXPECT_EQ(Label(f, i), "") << i;
         }},
        {"one Track line replaces all labels", title + "Track(3)=Gtr=L\r\n", true, {},
         [](ui::MainFrm& f) {
             // Only the first '=' splits the key from the value, so the label keeps its own '='.
             // The labels set before the read are cleared.
             EXPECT_EQ(Label(f, 0), "");
             EXPECT_EQ(Label(f, 1), "");
             EXPECT_EQ(Label(f, 3), "Gtr=L");
         }},
        {"no Track line keeps the labels", title + "ProgDisplayMode=1\r\n; Track(0)=x\r\n[Track_Labels]\r\n", true, {},
         [](ui::MainFrm& f) {
             // A commented-out line and a section header do not count as Track lines, so the
             // labels set by loadWithSettings stay.
             EXPECT_EQ(Label(f, 0), "Kick");
             EXPECT_EQ(Label(f, 1), "Snare");
         }},
        {"only the exact word True is true", title + "OneTouchRecord=Yes\r\nAlwaysOnTop=true\r\nMidiDevIDLock=-1\r\n", true,
         {},
         [](ui::MainFrm& f) {
             // Yes, true and -1 all read as false. A false value unchecks the items that
             // loadWithSettings had turned on and clears the window's stay-on-top flag.
             EXPECT_FALSE(f.w.menuMisc[0]->isChecked());
             EXPECT_FALSE(f.st.OneTouchRecord);
             EXPECT_FALSE(f.w.menuMisc[1]->isChecked());
             EXPECT_FALSE(f.windowFlags() & Qt::WindowStaysOnTopHint);
             EXPECT_FALSE(f.st.MidiDevIDLock);
         }},
        {"MidiInDev beyond the list takes the last port", title + "MidiInDev=3\r\nMidiOutDev=-7\r\n", true, {},
         [](ui::MainFrm& f) {
             // The fixture lists two input ports, so 3 is limited to index 1 and that port is
             // opened and started; -7 is limited to output entry 0.
             EXPECT_EQ(f.w.InputDevCombo->currentIndex(), 1);
             EXPECT_EQ(f.MIDIInput1->DeviceName(), "In B");
             EXPECT_EQ(f.MIDIInput1->PortState(), midi::Started);
             EXPECT_EQ(f.w.OutputDevCombo->currentIndex(), 0);
         }},
        {"a Locate line sets its point, limited field by field",
         title + "Locate(2)=01:02:03.04\r\nLocate(7)=99:99:99.99\r\nLocate(0)=05-06-07:08 is ignored\r\n", true, {},
         [](ui::MainFrm& f) {
             // The index 7 is limited to 3, and each field to its own maximum. Separators are not
             // checked, so 05-06-07:08 still sets 5, 6, 7 and 8, and the words after it are
             // dropped.
             EXPECT_EQ(f.locate.LocPoint(2), (locate::LocTime{1, 2, 3, 4}));
             EXPECT_EQ(f.locate.LocPoint(3), (locate::LocTime{23, 59, 59, 29}));
             EXPECT_EQ(f.locate.LocPoint(0), (locate::LocTime{5, 6, 7, 8}));
             // 1020304 packs 01:02:03.04 as 1·1000000 + 2·10000 + 3·100 + 4. LOC 3 is index 2.
             EXPECT_EQ(f.st.PunchOutTrigger, 1020304);  // the automation follows LOC 3
         }},
        {"a Locate line stops at its first field that is no number", title + "Locate(1)=01:02:x3.04\r\n", false,
         {"ReadConfig Error: 13  Type mismatch"},
         [](ui::MainFrm& f) { EXPECT_EQ(f.locate.LocPoint(1), (locate::LocTime{1, 2, 0, 0})); }},
        {"a Locate value too short for its frames", title + "Locate(1)=01:02:03.\r\n", false,
         {"ReadConfig Error: 13  Type mismatch"},
         [](ui::MainFrm& f) { EXPECT_EQ(f.locate.LocPoint(1), (locate::LocTime{1, 2, 3, 0})); }},
        {"LOC 5 holds the file's events in time order",
         title + "Locate_Event(0)=02:00:00.00 b=c\r\nLocate_Event(0)=01:00:00.00 a\r\n", true, {},
         [](ui::MainFrm& f) {
             // Both lines carry index 0, yet both are kept. The list is rebuilt from the file's
             // events in time order, an '=' inside an event stays, and the earlier selection drops
             // to -1.
             ASSERT_EQ(f.w.hmsf->count(), 2);
             EXPECT_EQ(f.w.hmsf->itemText(0), "01:00:00.00 a");
             EXPECT_EQ(f.w.hmsf->itemText(1), "02:00:00.00 b=c");
             EXPECT_EQ(f.st.LocateEventNdx, -1);
         }},
        {"no Locate_Event line empties LOC 5", title + "AutoPunchLeadTime=5\r\n", true, {},
         [](ui::MainFrm& f) {
             // Unlike Track lines, a file with no Locate_Event line empties the list instead of
             // keeping it.
             EXPECT_EQ(f.w.hmsf->count(), 0);
             EXPECT_EQ(f.st.LocateEventNdx, -1);
             EXPECT_EQ(f.w.AutoPunchLeadTime->currentRow(), 5);
         }},
        {"a Locate value that is no time is a read error after the lines before it",
         title + "ProgDisplayMode=1\r\nTrack(5)=Vox\r\nLocate(2)=1:2:3.4\r\nProgDisplayMode=0\r\nTrack(6)=Gtr\r\n", false,
         {"ReadConfig Error: 13  Type mismatch"},
         [](ui::MainFrm& f) {
             // After a read error, ReadConfig returns false and shows the error box. Lines before
             // the bad one stay applied, and lines after it are not read. A Locate field that is
             // no number sets the fields before it and leaves the rest at 0, as the two cases
             // above this one show. An empty value gives error 13, and a number or index past 16
             // signed bits, such as 40000 or 99999, gives error 6.
             EXPECT_EQ(f.st.ProgDisplayMode, 1);
             EXPECT_EQ(Label(f, 5), "Vox");
             EXPECT_EQ(Label(f, 6), "");
         }},
        {"an empty value is a read error", title + "ProgDisplayMode=\r\n", false, {"ReadConfig Error: 13  Type mismatch"},
         nullptr},
        {"a number beyond 16 bits is a read error", title + "AutoPunchLeadTime=40000\r\n", false,
         {"ReadConfig Error: 6  Overflow"}, nullptr},
        {"an index beyond 16 bits is a read error", title + "Track(99999)=x\r\n", false, {"ReadConfig Error: 6  Overflow"},
         nullptr},
        {"Windows-1252 letters", title + "Track(0)=Caf\xE9 \x80\r\nHelpFile=\xE9\r\n", true, {},
         [](ui::MainFrm& f) {
             // Bytes that are not valid UTF-8 are taken as Windows-1252 and stored as UTF-8, both
             // in the label and in HelpFile.
             EXPECT_EQ(Label(f, 0), QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"));
             EXPECT_EQ(f.config.HelpFile, "\xC3\xA9");
         }},
        {"LF line ends", "[Velotrak]\nProgDisplayMode=0\nTrack(2)=Keys\n", true, {},
         [](ui::MainFrm& f) {
             // Bare LF line ends read the same as CRLF. In the next case a UTF-8 byte-order mark
             // is skipped before the title is matched, and an empty file returns false without a
             // box.
             EXPECT_EQ(f.st.ProgDisplayMode, 0);
             EXPECT_EQ(Label(f, 2), "Keys");
         }},
        {"a UTF-8 file with a byte-order mark", "\xEF\xBB\xBF[Velotrak]\r\nTrack(0)=\xC3\x9C\r\n", true, {},
         [](ui::MainFrm& f) { EXPECT_EQ(Label(f, 0), QString::fromUtf8("\xC3\x9C")); }},
        {"an empty file", "", false, {}, nullptr},
    };
    // Each case starts from a fresh window made by loadWithSettings, and the window is unloaded
    // and dropped at the end, so no case sees another case's settings or boxes.
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        auto& f = loadWithSettings();
        Put("f.ini", QByteArray::fromStdString(c.bytes));
        EXPECT_EQ(read("f.ini"), c.result);
        EXPECT_EQ(boxTexts(), c.boxes);
        for (const auto& box : boxes->shown)
            EXPECT_EQ(box.title, box.text.rfind("ReadConfig", 0) == 0 ? "Velotrak" : "Read Config");
        if (c.check) c.check(f);
        frm->Form_Unload();
        frm.reset();
        boxes->shown.clear();
    }
}

// A missing file and an empty name both return false and show nothing.
TEST_F(ReadConfig, AMissingFileIsFalseWithoutAMessage) {
    loadWindow();
    EXPECT_FALSE(read("missing.ini"));
    EXPECT_FALSE(read(""));
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(ReadConfig, InDebugModeAReadErrorGoesToTheTrace) {
    auto& f = loadWindow();
    PutLines("f.ini", {"[Velotrak]", "ProgDisplayMode=3", "MidiDevID(0)=x"});
    EXPECT_FALSE(read("f.ini"));
    EXPECT_TRUE(boxes->shown.empty());
    ASSERT_GT(f.w.TraceBuffer->count(), 0);
    // Here the error text is written as the last line of the trace list, and no box is shown.
    EXPECT_EQ(f.w.TraceBuffer->item(f.w.TraceBuffer->count() - 1)->text(), "ReadConfig Error: 13  Type mismatch");
}

TEST_F(ReadConfig, WithoutInputPortsTheInputSelectionStaysNone) {
    // Clearing the port list before loadWindow builds a window with no input ports, so neither the
    // index nor the name can select one.
    inputs.clear();
    auto& f = loadWindow();
    // Drops any box shown while loading, so the check below covers only the read.
    boxes->shown.clear();
    PutLines("f.ini", {"[Velotrak]", "MidiInDev=3", "MidiInPort=In A", "MidiOutDev=1"});
    EXPECT_TRUE(read("f.ini"));
    EXPECT_EQ(f.w.InputDevCombo->currentIndex(), -1);
    EXPECT_EQ(f.w.OutputDevCombo->currentIndex(), 1);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(ReadConfig, APortIsFoundByItsNameWhenTheSystemListsPortsInAnotherOrder) {
    auto& f = loadWindow();
    f.w.InputDevCombo->selectFromCode(1);   // In B
    f.w.OutputDevCombo->selectFromCode(2);  // Out B
    ASSERT_TRUE(f.config.SaveConfig("ports.ini"));
    // The save writes each port both as its index and as its name.
    EXPECT_TRUE(Slurp("ports.ini").contains("MidiInDev=1\r\nMidiInPort=In B\r\nMidiOutDev=2\r\nMidiOutPort=Out B\r\n"));
    frm->Form_Unload();
    frm.reset();

    // Next session: another port came first.
    inputs = {"In C", "In A", "In B"};
    outputs = {"Out B", "Out C", "Out A"};
    auto& g = loadWindow();
    // Logging starts after loading, so only the opens the read makes are counted.
    g.portLog.setEnabled(true);
    EXPECT_TRUE(read("ports.ini"));
    EXPECT_EQ(g.w.InputDevCombo->currentText(), "In B");
    EXPECT_EQ(g.MIDIInput1->DeviceName(), "In B");
    EXPECT_EQ(g.MIDIInput1->PortState(), midi::Started);
    // One restart, straight onto the named port.
    EXPECT_EQ(std::count(g.portLog.entries().begin(), g.portLog.entries().end(), "in Open"), 1);
    EXPECT_EQ(g.w.OutputDevCombo->currentText(), "Out B");
    // One MMC Stop must reach Out B, which shows the output was matched by its name too.
    g.mmc.MMC_Out(g.mmc.cmds.MMC_Stop);
    EXPECT_EQ(backend->sent("Out B").size(), 1u);

    // A port that is gone falls back to the position.
    frm->Form_Unload();
    frm.reset();
    // None of the saved input names is listed any more, so MidiInDev=1 decides.
    inputs = {"In X", "In Y", "In Z"};
    auto& h = loadWindow();
    EXPECT_TRUE(read("ports.ini"));
    EXPECT_EQ(h.w.InputDevCombo->currentIndex(), 1);
}

TEST_F(ReadConfig, TheDefaultOutputIsSavedAndFoundUnderItsPortsOwnName) {
    auto& f = loadWindow();
    // Entry 0, the default output, stands for the port of entry 1, "Out A".
    ASSERT_EQ(f.w.OutputDevCombo->itemText(0), "Default (Out A)");
    ASSERT_EQ(f.w.OutputDevCombo->itemText(1), "Out A");
    ASSERT_TRUE(f.config.SaveConfig("default.ini"));
    EXPECT_TRUE(Slurp("default.ini").contains("MidiOutDev=0\r\nMidiOutPort=Out A\r\n"));
    // Entry 1 is saved under the same port name, so only MidiOutDev tells the two files apart.
    f.w.OutputDevCombo->selectFromCode(1);
    ASSERT_TRUE(f.config.SaveConfig("port.ini"));
    EXPECT_TRUE(Slurp("port.ini").contains("MidiOutDev=1\r\nMidiOutPort=Out A\r\n"));

    // Each file, older ones too, brings back its own entry.
    struct Case { const char* file; int entry; };
    for (Case c : {Case{"default.ini", 0}, Case{"port.ini", 1}}) {
        // Selecting entry 2 first means each read must change the selection for the check to pass.
        f.w.OutputDevCombo->selectFromCode(2);
        EXPECT_TRUE(read(c.file));
        EXPECT_EQ(f.w.OutputDevCombo->currentIndex(), c.entry) << c.file;
    }
    // A file whose place is another port's finds the port itself, not the
    // default output that stands for it.
    PutLines("moved.ini", {"[Velotrak]", "MidiOutDev=2", "MidiOutPort=Out A"});
    EXPECT_TRUE(read("moved.ini"));
    // The name wins over index 2. Of the two entries that stand for that port, the real one, 1, is
    // chosen over the default, 0.
    EXPECT_EQ(f.w.OutputDevCombo->currentIndex(), 1);
    EXPECT_TRUE(boxes->shown.empty());
}

// --- Start-up ---------------------------------------------------------------

TEST_F(ReadConfig, StartupReadsTheFileThePointerNames) {
    PutLines("mine.ini", {"[Velotrak]", "ProgDisplayMode=1"});
    PutLines("velotrak_cfgdef.ini", {"[Velotrak]", "ProgDisplayMode=0"});
    // The pointer file's first line names the settings file to read at start-up, ahead of the
    // default file.
    Put("velotrak_lastcfg.txt", "mine.ini\r\n");
    auto& f = loadWindow();
    EXPECT_EQ(f.st.ProgDisplayMode, 1);
    // The pointer's location is kept as an absolute path in the current directory.
    EXPECT_EQ(f.st.LastCfgPointerFile, QDir::current().filePath("velotrak_lastcfg.txt").toStdString());
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(Slurp("velotrak_lastcfg.txt"), "mine.ini\r\n");  // start-up writes no pointer
}

TEST_F(ReadConfig, StartupFallsBackToTheDefaultFileWithoutAMessage) {
    PutLines("velotrak_cfgdef.ini", {"[Velotrak]", "ProgDisplayMode=0"});
    // A pointer to a missing file, a pointer whose first line is empty, and no pointer at all each
    // fall back to the default file without a box.
    for (const QByteArray& pointer : {QByteArray("gone.ini\r\n"), QByteArray("\r\nmine.ini\r\n"), QByteArray()}) {
        SCOPED_TRACE(pointer.toStdString());
        // A default-built QByteArray is null, and that marks the case where the pointer file is
        // removed.
        if (pointer.isNull()) QFile::remove("velotrak_lastcfg.txt");
        else Put("velotrak_lastcfg.txt", pointer);
        auto& f = loadWindow();
        EXPECT_EQ(f.st.ProgDisplayMode, 0);
        EXPECT_TRUE(boxes->shown.empty());
        frm->Form_Unload();
        frm.reset();
    }
    // Without any file the built-in set-up stays.
    QFile::remove("velotrak_cfgdef.ini");
    auto& f = loadWindow();
    EXPECT_EQ(f.st.ProgDisplayMode, 2);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(ReadConfig, StartupReportsABadFileAndKeepsWhatItApplied) {
    PutLines("velotrak_cfgdef.ini", {"[Velotrak]", "ProgDisplayMode=1", "MidiDevID(0)=lots"});
    auto& f = loadWindow();
    // A bad file at start-up shows the read error and then a second box, titled MMC Config File
    // Error and without an icon.
    EXPECT_EQ(boxTexts(), (Strings{"ReadConfig Error: 13  Type mismatch", "Hey Davi, the config file is AFU!"}));
    EXPECT_EQ(boxes->shown[1].title, "MMC Config File Error");
    EXPECT_EQ(boxes->shown[1].icon, ui::BoxIcon::None);
    // The settings read before the bad line stay, and the window is still shown with its input
    // port started.
    EXPECT_EQ(f.st.ProgDisplayMode, 1);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.MIDIInput1->PortState(), midi::Started);
}

} // namespace
} // namespace vt::test
