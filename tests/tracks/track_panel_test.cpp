/*
 * Drives the real main window's track buttons and track-label editor with mouse and key events,
 * then checks what reaches the fake MIDI backend, the shared state and the widgets. TrackPanel
 * covers arming: which machine and device byte a click goes to, the button colour and message
 * label, how the track-count and device-type menus change the message and the device lists, and
 * when a track is not ready. TrackLabels covers the editor that replaces the time code. Enter
 * stores the text as the track button's tool tip and moves on to the next track, the number box
 * chooses the track, and labels keep their exact characters on screen, in the editor and in the
 * saved file.
 */
#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QHelpEvent>
#include <QToolTip>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/ui/Controls.h"
#include "support/TestText.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

class TrackPanel : public WindowFixture {
protected:
    ui::MainFrm& load() {
        auto& f = loadWindow();
        f.w.Timer1->stop();  // colours stay as the handlers leave them
        return f;
    }
    // Tracks are 1-based here and in red(), while w.Track holds them from index 0.
    void click(int track) { QTest::mouseClick(frm->w.Track[static_cast<std::size_t>(track - 1)], Qt::LeftButton); }
    bool red(int track) const {
        return ui::BackColour(frm->w.Track[static_cast<std::size_t>(track - 1)]) == ui::RedColour();
    }
    std::string label() const { return frm->w.MessageDisplay->text().toStdString(); }
    // The bytes sent since the last call, as hex lines.
    std::vector<std::string> sent() {
        std::vector<std::string> lines;
        for (const auto& m : backend->allSent()) lines.push_back(Hex(m));
        // Draining on every call lets a test check only what one action sent; a first call throws
        // away whatever start-up and setup sent.
        backend->clearSent();
        return lines;
    }
    // Chooses a device number (1..127) in a device-number list, as the user would.
    static void chooseNumber(ui::ComboBox* list, int number) {
        // Entry number-1 holds device number n. Setting the index alone emits no activated signal,
        // so the signal is emitted by hand to run the window's handler.
        list->setCurrentIndex(number - 1);
        emit list->activated(number - 1);
    }
};

TEST_F(TrackPanel, StartsInEightTrackModeWithTypeOneAndEveryDeviceListShown) {
    // Start-up leaves mode 1 (8 tracks) and device type 0, which match the first entry of each
    // menu.
    auto& f = load();
    EXPECT_EQ(f.st.MDM_TrkMode, 1);
    EXPECT_EQ(f.st.MDM_DevType, 0);
    EXPECT_TRUE(f.w.menuMDMTrackCount[0]->isChecked());
    EXPECT_FALSE(f.w.menuMDMTrackCount[1]->isChecked());
    EXPECT_TRUE(f.w.menuMDMDeviceType[0]->isChecked());
    EXPECT_FALSE(f.w.menuMDMDeviceType[1]->isChecked());
    for (auto* list : f.w.TrkDevNumCombo) EXPECT_FALSE(list->isHidden());
}

TEST_F(TrackPanel, ClicksSendToTheTracksMachineColourTheButtonAndNameTheTrack) {
    auto& f = load();
    chooseNumber(f.w.TrkDevNumCombo[1], 3);  // machine 2 is device byte 02
    f.w.menuMDMDeviceType[1]->trigger();     // Type 2: one bit at a time
    // Throws away whatever start-up and the two settings sent.
    sent();

    // Track 11 is machine 2's third track: n 01, mask 01 and data 01 when armed, sent to device
    // byte 02.
    click(11);
    EXPECT_EQ(sent(), std::vector<std::string>{Hex(Bytes({0xF0, 0x7F, 0x02, 0x06, 0x41, 0x04, 0x4F, 0x01, 0x01, 0x01, 0xF7}))});
    EXPECT_TRUE(f.st.TrackArmed[10]);
    EXPECT_TRUE(red(11));
    EXPECT_EQ(label(), "MMC Track 11 On");

    click(11);
    EXPECT_EQ(sent(), std::vector<std::string>{Hex(Bytes({0xF0, 0x7F, 0x02, 0x06, 0x41, 0x04, 0x4F, 0x01, 0x01, 0x00, 0xF7}))});
    EXPECT_FALSE(f.st.TrackArmed[10]);
    EXPECT_FALSE(red(11));
    EXPECT_EQ(label(), "MMC Track 11 Off");

    // Type 1 on the 24-track machine: the whole bitmap to machine 1.
    f.w.menuMDMDeviceType[0]->trigger();
    f.w.menuMDMTrackCount[1]->trigger();
    EXPECT_TRUE(sent().empty()) << "changing a setting sends nothing";
    // Each click sends the whole bitmap to device 00, since list 1 still shows number 1. The
    // second message therefore keeps track 1's 0x20 beside track 10's 0x01 in byte 2.
    click(1);
    click(10);
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          Hex(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x07, 0x4F, 0x05, 0x20, 0x00, 0x00, 0x00, 0x00, 0xF7})),
                          Hex(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x07, 0x4F, 0x05, 0x20, 0x00, 0x01, 0x00, 0x00, 0xF7})),
                      }));
}

TEST_F(TrackPanel, ATrackWhoseMachineSharesADeviceNumberIsNotReady) {
    auto& f = load();
    sent();
    // With the device lists as start-up leaves them, machines 2 and 3 share machine 1's number.
    // Their first tracks are therefore not ready: no flag is set, no colour changes and nothing is
    // sent.
    for (int track : {9, 17}) {
        click(track);
        EXPECT_EQ(label(), "Trk " + std::to_string(track) + " not ready");
        EXPECT_FALSE(f.st.TrackArmed[static_cast<std::size_t>(track - 1)]);
        EXPECT_FALSE(red(track));
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(TrackPanel, TheTrackCountShowsOrHidesTheSecondAndThirdDeviceLists) {
    auto& f = load();
    sent();
    // With 24 tracks only the first device list stays shown, because one device number addresses
    // all tracks in that mode.
    f.w.menuMDMTrackCount[1]->trigger();
    EXPECT_EQ(f.st.MDM_TrkMode, 3);
    EXPECT_FALSE(f.w.menuMDMTrackCount[0]->isChecked());
    EXPECT_TRUE(f.w.menuMDMTrackCount[1]->isChecked());
    EXPECT_FALSE(f.w.TrkDevNumCombo[0]->isHidden());
    EXPECT_TRUE(f.w.TrkDevNumCombo[1]->isHidden());
    EXPECT_TRUE(f.w.TrkDevNumCombo[2]->isHidden());

    f.w.menuMDMTrackCount[0]->trigger();
    EXPECT_EQ(f.st.MDM_TrkMode, 1);
    EXPECT_TRUE(f.w.menuMDMTrackCount[0]->isChecked());
    EXPECT_FALSE(f.w.menuMDMTrackCount[1]->isChecked());
    EXPECT_FALSE(f.w.TrkDevNumCombo[1]->isHidden());
    EXPECT_FALSE(f.w.TrkDevNumCombo[2]->isHidden());
    EXPECT_TRUE(sent().empty());
}

TEST_F(TrackPanel, ATrackModeOnlyAFileCanGiveLeavesEveryTrackNotReady) {
    auto& f = load();
    f.w.menuMDMTrackCount[1]->trigger();
    // Machine 2 gets a number distinct from machine 1's, so the not-ready result below comes from
    // mode 2 itself.
    chooseNumber(f.w.TrkDevNumCombo[1], 2);
    // Set directly, without a click, to show that the mode change keeps the flag.
    f.st.TrackArmed[12] = true;
    sent();

    int16_t mode = 2;
    // Mode 2 has no menu entry, so it is set through SetMDM_TrkMode.
    f.tracks.SetMDM_TrkMode(mode);
    EXPECT_EQ(f.st.MDM_TrkMode, 2);
    EXPECT_FALSE(f.w.menuMDMTrackCount[0]->isChecked());
    EXPECT_FALSE(f.w.menuMDMTrackCount[1]->isChecked());
    EXPECT_TRUE(f.w.TrkDevNumCombo[1]->isHidden()) << "the lists stay as they were";
    for (int track : {1, 13, 24}) {
        click(track);
        EXPECT_EQ(label(), "Trk " + std::to_string(track) + " not ready");
    }
    EXPECT_TRUE(f.st.TrackArmed[12]) << "a mode change leaves the flags alone";
    EXPECT_FALSE(f.st.TrackArmed[0]);
    EXPECT_TRUE(sent().empty());
}

class TrackLabels : public TrackPanel {
protected:
    // The window must be active for the focus checks to hold; menuOptions[7] opens the label
    // editor.
    ui::MainFrm& open() {
        auto& f = load();
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        f.w.menuOptions[7]->trigger();
        return f;
    }
    // A track's label is held as its button's tool tip.
    QString tip(int track) const { return frm->w.Track[static_cast<std::size_t>(track - 1)]->toolTip(); }
    void setTip(int track, const QString& text) {
        frm->w.Track[static_cast<std::size_t>(track - 1)]->setToolTip(text);
    }
    // Picks a track in the number box, as the user would.
    void pick(int track) {
        // As in chooseNumber, activated is emitted by hand, and entry track-1 holds track number
        // track.
        auto* num = frm->w.TrackLabelNum;
        num->setCurrentIndex(track - 1);
        emit num->activated(track - 1);
    }
    void typeLabel(const QString& text) {
        QTest::keyClicks(frm->w.TrackLabelTxt, text);
        // Return is the key that stores the label.
        QTest::keyClick(frm->w.TrackLabelTxt, Qt::Key_Return);
    }
    QStringList tips() const {
        QStringList all;
        for (auto* b : frm->w.Track) all << b->toolTip();
        return all;
    }
};

TEST_F(TrackLabels, TheMenuAndDoneOpenAndCloseTheEditorInPlaceOfTheTimeCode) {
    auto& f = open();
    EXPECT_TRUE(f.w.menuOptions[7]->isChecked());
    EXPECT_TRUE(f.w.TimeCodeDisplay->isHidden());
    EXPECT_FALSE(f.w.TrackLabels->isHidden());
    EXPECT_TRUE(f.w.TrackLabels->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), f.w.TrackLabelTxt);

    // Done undoes everything the menu entry did, including the entry's check mark. Triggering the
    // entry twice ends in the same state.
    QTest::mouseClick(f.w.TrkLblExit, Qt::LeftButton);
    EXPECT_FALSE(f.w.menuOptions[7]->isChecked());
    EXPECT_FALSE(f.w.TimeCodeDisplay->isHidden());
    EXPECT_TRUE(f.w.TrackLabels->isHidden());
    EXPECT_FALSE(f.w.TrackLabels->isEnabled());

    f.w.menuOptions[7]->trigger();
    EXPECT_TRUE(f.w.menuOptions[7]->isChecked());
    f.w.menuOptions[7]->trigger();
    EXPECT_FALSE(f.w.menuOptions[7]->isChecked());
    EXPECT_FALSE(f.w.TimeCodeDisplay->isHidden());
    EXPECT_TRUE(f.w.TrackLabels->isHidden());
    EXPECT_FALSE(f.w.TrackLabels->isEnabled());
}

TEST_F(TrackLabels, EnterStoresTheLabelAndMovesOnToTheNextTrack) {
    auto& f = open();
    // Set straight on the button, as a label already present before the editor opened.
    setTip(7, "Bass");
    pick(5);
    EXPECT_EQ(f.w.TrackLabelTxt->text(), "");
    // Enter stores the label on the picked track and advances to track 6, which has no label, so
    // the box empties.
    typeLabel("Chorus gtr");
    EXPECT_EQ(tip(5), "Chorus gtr");
    EXPECT_EQ(f.w.TrackLabelNum->currentText(), "6");
    EXPECT_EQ(f.w.TrackLabelTxt->text(), "") << "track 6 has no label";

    // Track 7's label comes up selected, so typing replaces it.
    typeLabel("Organ");
    EXPECT_EQ(f.w.TrackLabelNum->currentText(), "7");
    EXPECT_EQ(f.w.TrackLabelTxt->text(), "Bass");
    EXPECT_EQ(f.w.TrackLabelTxt->selectedText(), "Bass");
    typeLabel("Bass DI=left");
    EXPECT_EQ(tip(7), "Bass DI=left");

    // Picking a track shows its label; an empty box removes it.
    pick(5);
    EXPECT_EQ(f.w.TrackLabelTxt->text(), "Chorus gtr");
    // Enter with an empty box clears only the shown track's tip.
    f.w.TrackLabelTxt->clear();
    QTest::keyClick(f.w.TrackLabelTxt, Qt::Key_Return);
    EXPECT_EQ(tip(5), "");
    EXPECT_EQ(tip(6), "Organ");
    EXPECT_EQ(tip(7), "Bass DI=left");
}

TEST_F(TrackLabels, EnterOnTrack24GoesBackToTrack1) {
    auto& f = open();
    setTip(1, "Kick");
    // Enter on the last of the 24 entries wraps to index 0 and brings up track 1's label,
    // selected.
    pick(24);
    typeLabel("Room L");
    EXPECT_EQ(tip(24), "Room L");
    EXPECT_EQ(f.w.TrackLabelNum->currentIndex(), 0);
    EXPECT_EQ(f.w.TrackLabelTxt->selectedText(), "Kick");
}

TEST_F(TrackLabels, EnterWithNoTrackInTheNumberBoxStoresNothing) {
    auto& f = open();
    setTip(3, "Snare");
    pick(3);
    // Typing x into the number box's editable line adds no entry. With no entry matching that
    // text, Enter in the label box changes no tool tip, keeps x in the number box and leaves the
    // typed label in place.
    auto* numberEdit = f.w.TrackLabelNum->lineEdit();
    numberEdit->selectAll();
    QTest::keyClicks(numberEdit, "x");
    QTest::keyClick(numberEdit, Qt::Key_Return);  // typed text never becomes an entry
    EXPECT_EQ(f.w.TrackLabelNum->count(), 24);
    const QStringList before = tips();

    f.w.TrackLabelTxt->setFocus();
    f.w.TrackLabelTxt->clear();
    typeLabel("Lead vox");
    EXPECT_EQ(tips(), before);
    EXPECT_EQ(f.w.TrackLabelNum->currentText(), "x");
    EXPECT_EQ(f.w.TrackLabelTxt->text(), "Lead vox") << "the typed label is kept for a track to be chosen";
}

TEST_F(TrackLabels, ATrackNumberTypedIntoTheNumberBoxChoosesThatTrack) {
    auto& f = open();
    setTip(12, "Toms");
    // Return after 12 in the number box selects index 11 and loads its label.
    auto* numberEdit = f.w.TrackLabelNum->lineEdit();
    numberEdit->selectAll();
    QTest::keyClicks(numberEdit, "12");
    QTest::keyClick(numberEdit, Qt::Key_Return);
    EXPECT_EQ(f.w.TrackLabelNum->currentIndex(), 11);
    EXPECT_EQ(f.w.TrackLabelTxt->text(), "Toms");

    // Typed without Enter, it still names the track the label goes to.
    numberEdit->selectAll();
    // Text typed without Return still decides which track the next Enter stores to; the number box
    // then advances to 3.
    QTest::keyClicks(numberEdit, "2");
    f.w.TrackLabelTxt->setFocus();
    f.w.TrackLabelTxt->selectAll();
    typeLabel("Snare bottom");
    EXPECT_EQ(tip(2), "Snare bottom");
    EXPECT_EQ(tip(12), "Toms");
    EXPECT_EQ(f.w.TrackLabelNum->currentText(), "3");
}

// The text that the tool tip now on screen shows, as a reader of the screen
// gets it: markup is rendered, plain text taken as it is.
QString ShownToolTip() {
    // A tool tip is shown in a visible top-level QTipLabel. Its accessible name is the text as
    // displayed, so markup that was rendered loses its tags. The bracketed strings mark the cases
    // of no accessible interface and no tool tip.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->inherits("QTipLabel") || !w->isVisible()) continue;
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(w);
        return shown ? shown->text(QAccessible::Name) : QString("(no accessible text)");
    }
    return "(no tool tip)";
}

// What the pointer resting on a track button brings up, once the tool tip
// shown before has gone.
QString HoverToolTip(QWidget* button) {
    QToolTip::hideText();  // fades out on a timer
    // Waits up to 500 times 10 ms, 5 s in all, so ShownToolTip cannot read the earlier tip.
    for (int i = 0; i < 500 && QToolTip::isVisible(); ++i) QTest::qWait(10);
    const QPoint at(4, 4);
    // The ToolTip help event at (4, 4) inside the button, given in widget and screen coordinates,
    // stands for the pointer resting there.
    QHelpEvent hover(QEvent::ToolTip, at, button->mapToGlobal(at));
    QApplication::sendEvent(button, &hover);
    return ShownToolTip();
}

TEST_F(TrackLabels, ALabelThatLooksLikeMarkupIsShownAsTypedAndStoredAsTyped) {
    auto& f = open();
    // The labels cover a stray tag, formatting tags with an ampersand, a paragraph with a double
    // space and an entity, with plain text last.
    for (const QString label : {"Gtr <B>", "<b>Vox</b> & <i>amp</i>", "<p>Lead  vox</p>", "Kick &amp; sub", "Bass"}) {
        const std::string typed = label.toStdString();
        SCOPED_TRACE(typed);
        pick(5);
        f.w.TrackLabelTxt->clear();
        typeLabel(label);
        // The stored tip, the text on screen, the editor after picking the track again and the
        // saved file must all hold exactly the typed characters.
        EXPECT_EQ(tip(5).toStdString(), typed);
        EXPECT_EQ(HoverToolTip(f.w.Track[4]).toStdString(), typed);
        pick(5);
        EXPECT_EQ(f.w.TrackLabelTxt->text().toStdString(), typed);
        // The file goes to the fixture's temporary working directory. The key is zero-based,
        // Track(4) for track 5, and the line is framed by CRLF line ends.
        ASSERT_TRUE(f.config.SaveConfig("labels.ini"));
        QFile saved("labels.ini");
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(saved.readAll().contains("\r\nTrack(4)=" + label.toUtf8() + "\r\n"));
        QFile::remove("labels.ini");
    }
    // Track 6 never got a label, so no tip appears for it.
    EXPECT_EQ(HoverToolTip(f.w.Track[5]).toStdString(), "(no tool tip)");  // a track without a label has none
}

TEST_F(TrackLabels, StartUpLeavesTrack1sLabelSelectedInTheEditor) {
    auto& f = makeWindow();
    // The tip is set between makeWindow and Form_Load, so start-up must pick up an existing tip.
    // It must fill the number box with 1..24, choose track 1 and select that track's label.
    f.w.Track[0]->setToolTip("Click track");
    ASSERT_TRUE(f.Form_Load());
    EXPECT_EQ(f.w.TrackLabelNum->count(), 24);
    EXPECT_EQ(f.w.TrackLabelNum->itemText(0), "1");
    EXPECT_EQ(f.w.TrackLabelNum->itemText(23), "24");
    EXPECT_EQ(f.w.TrackLabelNum->currentIndex(), 0);
    EXPECT_EQ(f.w.TrackLabelTxt->text(), "Click track");
    EXPECT_EQ(f.w.TrackLabelTxt->selectedText(), "Click track");
}

} // namespace
} // namespace vt::test
