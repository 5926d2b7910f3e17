/*
 * Drives the config file chooser through the main window's File menu and checks what Open, Save,
 * Delete and Exit do to the working directory, the settings, the pointer file and the message
 * boxes. Each test calls loadWindow, picks a menu item with choose, fills the name box with type
 * and presses OK with ok; a null chooser() means the window has closed. The boxes recorder keeps
 * every message shown, and a test queues answers in boxes->answers before ok; once the queue is
 * used up, later questions are answered OK. Failure cases wrap ok in scoped helpers that make the
 * system refuse part of a save: a file size limit, a read-only folder, or another user's file
 * modes.
 */
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ConfigFixture.h"
#include "support/FileSizeLimit.h"
#include "support/OtherUser.h"
#include "support/ReadOnlyFolder.h"

namespace vt::test {
namespace {

using ui::BoxAnswer;
using Strings = std::vector<std::string>;

// The header line exactly as required, plus ProgDisplayMode=1. The window shows 2 after loadWindow
// in these tests, so a value of 1 proves that the file was applied.
const char* const kGood = "[Velotrak]\r\nProgDisplayMode=1\r\n";

class Chooser : public ConfigFixture {
protected:
    // Null whenever no chooser window is open; the tests rely on this to see that the window has
    // closed.
    ui::FileFrm* chooser() { return frm->config.chooser(); }
    // File menu item i, as the user chooses it.
    ui::FileFrm& choose(int i) {
        // Triggering the action goes through the same path as a menu click. Items 0, 1, 3 and 5
        // are Open, Save, Delete and Exit in these tests, and the return value is the open
        // chooser.
        frm->w.menuFile[i]->trigger();
        EXPECT_NE(chooser(), nullptr);
        return *chooser();
    }
    // Sets the whole box at once, with no key events. Compare keyClicks further down, which goes
    // through the box's key handling.
    void type(const QString& name) { chooser()->Text1->setText(name); }
    // Response[1] is OK and Response[0] is Cancel, as the first test checks from their captions.
    void ok() { QTest::mouseClick(chooser()->Response[1], Qt::LeftButton); }
    // Reads the File1 rows in display order, so a test can compare both the contents and the sort
    // order.
    QStringList listed() {
        QStringList names;
        for (int i = 0; i < chooser()->File1->count(); ++i) names << chooser()->File1->item(i)->text();
        return names;
    }
};

// Of the five entries created, only A.ini and b.ini may appear: a .txt file, a hidden .ini and a
// folder named like an .ini are all left out.
TEST_F(Chooser, MenuItemsSetModeAndCaptionAndTheWindowListsIniFilesOnly) {
    Put("b.ini", kGood);
    Put("A.ini", kGood);
    Put("notes.txt", "x");
    Put(".hidden.ini", kGood);
    QDir().mkdir("folder.ini");
    auto& f = loadWindow();
    // All three modes are chosen one after another while the chooser stays open, so each case
    // retags the same window.
    struct Case { int item; const char* tag; const char* caption; };
    for (Case c : {Case{0, "FOpen", "MMC Open Config File"}, Case{1, "FSave", "MMC Save Config File"},
                   Case{3, "FDelete", "MMC Delete Config File"}}) {
        auto& c1 = choose(c.item);
        EXPECT_EQ(c1.Tag, c.tag);
        EXPECT_EQ(c1.windowTitle(), c.caption);
        EXPECT_TRUE(c1.isVisible());
        EXPECT_FALSE(c1.isModal());
    }
    // Checked after the last mode, so the list holds whatever the mode switches left in it.
    EXPECT_EQ(listed(), (QStringList{"A.ini", "b.ini"}));
    EXPECT_EQ(chooser()->Response[0]->text(), "Cancel");
    EXPECT_EQ(chooser()->Response[1]->text(), "OK");
    // The main window stays usable.
    f.w.menuFeatureDisplay[0]->trigger();
    // The chooser is not modal, so the main window's menu still acts: the mode becomes 0 and no
    // box appears.
    EXPECT_EQ(f.st.ProgDisplayMode, 0);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(Chooser, OpeningAValidFileAppliesItClosesAndRemembersTheName) {
    Put("good.ini", kGood);
    auto& f = loadWindow();
    choose(0);
    // The directory is fresh, so no name has been remembered yet and the box starts empty.
    EXPECT_EQ(chooser()->Text1->text(), "");
    type("good.ini");
    ok();
    EXPECT_EQ(f.st.ProgDisplayMode, 1);
    EXPECT_EQ(chooser(), nullptr);
    // The pointer file holds the opened name plus CR LF; the Save test below reads it back as the
    // name the box offers.
    EXPECT_EQ(Slurp(QString::fromStdString(pointerFile())), "good.ini\r\n");
    EXPECT_TRUE(boxes->shown.empty());
    // Next time the name box offers it again.
    EXPECT_EQ(choose(1).Text1->text(), "good.ini");
}

TEST_F(Chooser, AFileWithAWrongFirstLineGivesBothMessagesAndKeepsTheChooserOpen) {
    // The header has a trailing space, so the first line fails the exact comparison.
    Put("bad.ini", "[Velotrak] \r\nProgDisplayMode=1\r\n");
    auto& f = loadWindow();
    choose(0);
    type("bad.ini");
    ok();
    // Two boxes follow each other: one naming the file, with its CR LF breaks, then the general
    // read error.
    EXPECT_EQ(boxTexts(), (Strings{"bad.ini\r\n not Velotrak format\r\nconfiguration file", "Error reading config file."}));
    EXPECT_EQ(boxes->shown[0].title, "Read Config");
    EXPECT_EQ(boxes->shown[1].title, "MMC Config File Error");
    EXPECT_NE(chooser(), nullptr);
    // A failed open leaves the settings at 2 and does not write the pointer file.
    EXPECT_EQ(f.st.ProgDisplayMode, 2);
    EXPECT_FALSE(Exists(QString::fromStdString(pointerFile())));
}

// An empty name does nothing in all three modes. A missing file does nothing only for Open and
// Delete, because Save with a new name creates the file (see the new-name test).
TEST_F(Chooser, OkDoesNothingForAnEmptyNameOrAMissingFile) {
    loadWindow();
    for (int item : {0, 1, 3}) {
        choose(item);
        type("");
        ok();
        EXPECT_NE(chooser(), nullptr) << item;
    }
    for (int item : {0, 3}) {
        choose(item);
        type("missing.ini");
        ok();
        EXPECT_NE(chooser(), nullptr) << item;
    }
    EXPECT_TRUE(boxes->shown.empty());
    // OK on a missing name must not create it.
    EXPECT_FALSE(Exists("missing.ini"));
}

// Saving over an existing file asks first. Cancel shows the save error as a second box and leaves
// the file and the chooser as they were.
TEST_F(Chooser, SavingOverAFileAsksAndCancelLeavesItUntouched) {
    Put("session.ini", kGood);
    loadWindow();
    choose(1);
    type("session.ini");
    boxes->answers = {BoxAnswer::Cancel};
    ok();
    ASSERT_EQ(boxes->shown.size(), 2u);
    EXPECT_EQ(boxes->shown[0].text,
              "You are about to update \r\nsession.ini\r\nto the current MMC configuration.\r\n\r\n"
              "                Update,  or Cancel?");
    EXPECT_EQ(boxes->shown[0].title, "Save MMC Configuration");
    EXPECT_EQ(boxes->shown[0].buttons, ui::BoxButtons::OkCancel);
    EXPECT_EQ(boxes->shown[1].text, "Error saving config file.");
    EXPECT_EQ(boxes->shown[1].title, "MMC Config File Error");
    // The file is compared byte for byte, so even a rewrite with the same content would be caught.
    EXPECT_EQ(Slurp("session.ini"), kGood);
    EXPECT_NE(chooser(), nullptr);

    // Answered OK, the file is replaced and the chooser closes.
    boxes->shown.clear();
    // The single queued Cancel was used up, so this question is answered OK, and the question is
    // the only box shown.
    ok();
    EXPECT_EQ(boxes->shown.size(), 1u);
    // The new content starts in the order that WriteLines produces: header, Version, then [main].
    EXPECT_TRUE(Slurp("session.ini").startsWith("[Velotrak]\r\nVersion=0.69b\r\n[main]\r\n"));
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(Slurp(QString::fromStdString(pointerFile())), "session.ini\r\n");
}

TEST_F(Chooser, SavingUnderANewNameAsksNothingListsTheFileAndCloses) {
    loadWindow();
    auto& c = choose(1);
    // The spy shows below that the window is destroyed, not just hidden.
    QSignalSpy destroyed(&c, &QObject::destroyed);
    type("new.ini");
    ok();
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_TRUE(Slurp("new.ini").startsWith("[Velotrak]\r\n"));
    EXPECT_EQ(chooser(), nullptr);
    // The window is gone, not merely hidden; the next choice loads it afresh
    // with the file listed.
    EXPECT_TRUE(destroyed.wait(1000));
    // A new chooser reads the directory again, so the file saved a moment ago is listed.
    choose(1);
    EXPECT_EQ(listed(), QStringList{"new.ini"});
}

TEST_F(Chooser, AFailedSaveIsReportedAndLeavesTheOldFileByteForByte) {
    Put("session.ini", kGood);
    loadWindow();
    // The system fails after the new file was written in full.
    frm->config.saveFault = [](config::SaveStep step) { return step == config::SaveStep::Rename; };
    // saveFault is asked at each save step and fails the step it returns true for. Here only
    // Rename fails, after the temporary copy was written in full.
    choose(1);
    type("session.ini");
    ok();
    ASSERT_EQ(boxes->shown.size(), 2u);
    EXPECT_EQ(boxes->shown[0].title, "Save MMC Configuration");
    EXPECT_EQ(boxes->shown[1].text, "Error saving config file.");
    EXPECT_EQ(Slurp("session.ini"), kGood);
    // Hidden files are listed too, so a temporary copy left behind would show up here.
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"session.ini"});
    EXPECT_NE(chooser(), nullptr);
}

TEST_F(Chooser, ASaveThatRunsOutOfDiskIsReportedAndChangesNothing) {
    Put("session.ini", kGood);
    Put("velotrak_lastcfg.txt", "other.ini\r\n");
    loadWindow();
    // Gives the setup a track label, so its saved form is more than the defaults.
    frm->w.Track[0]->setToolTip("Kick");
    // This reference save goes straight through config, outside the chooser, and gives the bytes
    // to compare against at the end.
    ASSERT_TRUE(frm->config.SaveConfig("before.ini"));
    choose(1);
    type("session.ini");
    {
        FileSizeLimit fullDisk(64);  // the set-up takes about 600 bytes
        // The limit applies only inside this block, so the reference save above and the one below
        // are not cut short.
        ok();
    }
    ASSERT_EQ(boxes->shown.size(), 2u);
    EXPECT_EQ(boxes->shown[0].title, "Save MMC Configuration");
    EXPECT_EQ(boxes->shown[1].text, "Error saving config file.");
    EXPECT_EQ(Slurp("session.ini"), kGood);
    // A failed save must not move the pointer away from its old name.
    EXPECT_EQ(Slurp("velotrak_lastcfg.txt"), "other.ini\r\n");
    // The two saved files, the target and the pointer are all that remain; no temporary file is
    // left.
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden),
              (QStringList{"before.ini", "session.ini", "velotrak_lastcfg.txt"}));
    EXPECT_NE(chooser(), nullptr);
    // The set-up itself is as it was: saved now, it gives the same file.
    ASSERT_TRUE(frm->config.SaveConfig("after.ini"));
    EXPECT_EQ(Slurp("after.ini"), Slurp("before.ini"));
}

TEST_F(Chooser, ASaveIntoAFolderThatRefusesItLeavesTheOldFile) {
    Put("session.ini", kGood);
    loadWindow();
    choose(1);
    type("session.ini");
    {
        // The folder refuses writes only inside this block, so everything checked afterwards reads
        // it normally.
        ReadOnlyFolder folder(QDir::currentPath().toStdString());
        ok();
    }
    // The last box is the error; the question asked before it is not checked here.
    EXPECT_EQ(boxTexts().back(), "Error saving config file.");
    EXPECT_EQ(Slurp("session.ini"), kGood);
    // The refused save writes no pointer file either.
    EXPECT_FALSE(Exists(QString::fromStdString(pointerFile())));
}

// The user's own folder, with a file of the user's own in it.
class ChooserAsUser : public Chooser {
protected:
    // Gives the folder (0700) and the named file, with the given mode, to the other user, so the
    // file's mode bits decide what that user may do.
    void own(const QString& name, mode_t mode) {
        AsOtherUser::Give(QDir::currentPath().toStdString(), 0700);
        AsOtherUser::Give(name.toStdString(), mode);
    }
    // Presses OK while acting as the other user, so the save runs under that user's permissions.
    void okAsUser() {
        AsOtherUser user;
        ok();
    }
};

// For modes 0444 and 0000 the save is refused before any question: the error is the only box, and
// the bytes, the mode and the folder listing all stay as they were.
TEST_F(ChooserAsUser, AWriteProtectedFileIsRefusedBeforeAnythingIsAskedAndKeepsItsBytesAndMode) {
    // 0000: not even readable, yet there all the same.
    for (mode_t mode : {0444, 0000}) {
        SCOPED_TRACE(mode);
        Put("session.ini", kGood);
        // The window is loaded only on the first pass; the second pass reuses it and clears the
        // boxes from the first.
        if (!frm) loadWindow();
        own("session.ini", mode);
        boxes->shown.clear();
        choose(1);
        type("session.ini");
        okAsUser();
        EXPECT_EQ(boxTexts(), Strings{"Error saving config file."});
        EXPECT_EQ(Slurp("session.ini"), kGood);
        EXPECT_EQ(ModeOf("session.ini"), static_cast<int>(mode));
        EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"session.ini"});
        EXPECT_NE(chooser(), nullptr);
    }
}

// Mode 0200 allows writing but not reading. The file still counts as present, so the question
// comes first, and after OK the replaced file keeps mode 0200.
TEST_F(ChooserAsUser, AFileThatCannotBeReadIsAskedAboutBeforeItIsReplaced) {
    Put("session.ini", kGood);
    loadWindow();
    own("session.ini", 0200);
    choose(1);
    type("session.ini");
    boxes->answers = {BoxAnswer::Cancel};
    okAsUser();
    ASSERT_EQ(boxes->shown.size(), 2u);
    EXPECT_EQ(boxes->shown[0].title, "Save MMC Configuration");
    EXPECT_EQ(boxes->shown[1].text, "Error saving config file.");
    EXPECT_EQ(Slurp("session.ini"), kGood);

    boxes->shown.clear();
    okAsUser();  // answered OK
    EXPECT_EQ(boxTexts().size(), 1u);
    EXPECT_TRUE(Slurp("session.ini").startsWith("[Velotrak]\r\n"));
    EXPECT_EQ(ModeOf("session.ini"), 0200);
    EXPECT_EQ(chooser(), nullptr);
}

// A pointer file the user may not write does not stop the save: no box appears, and the pointer
// keeps its bytes and its 0444 mode.
TEST_F(ChooserAsUser, AWriteProtectedPointerFileIsLeftAsItWas) {
    Put("velotrak_lastcfg.txt", "other.ini\r\n");
    loadWindow();
    own("velotrak_lastcfg.txt", 0444);
    choose(1);
    type("new.ini");
    okAsUser();
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_TRUE(Slurp("new.ini").startsWith("[Velotrak]\r\n"));
    EXPECT_EQ(chooser(), nullptr);  // the save itself went through
    EXPECT_EQ(Slurp("velotrak_lastcfg.txt"), "other.ini\r\n");
    EXPECT_EQ(ModeOf("velotrak_lastcfg.txt"), 0444);
}

// The delete question uses OkCancel with an exclamation icon and button 1 as default. The name box
// is emptied whether the answer is Cancel or OK.
TEST_F(Chooser, DeleteAsksWithCancelAsDefaultAndEmptiesTheNameBoxEitherWay) {
    Put("old.ini", kGood);
    Put("keep.ini", kGood);
    loadWindow();
    choose(3);
    type("old.ini");
    boxes->answers = {BoxAnswer::Cancel};
    ok();
    ASSERT_EQ(boxes->shown.size(), 1u);
    const auto& ask = boxes->shown[0];
    EXPECT_EQ(ask.text, "DELETING old.ini");
    EXPECT_EQ(ask.title, "MMC Config File Verification");
    EXPECT_EQ(ask.buttons, ui::BoxButtons::OkCancel);
    EXPECT_EQ(ask.icon, ui::BoxIcon::Exclamation);
    EXPECT_EQ(ask.defaultButton, 1);
    EXPECT_TRUE(Exists("old.ini"));
    EXPECT_EQ(chooser()->Text1->text(), "");
    EXPECT_NE(chooser(), nullptr);

    type("old.ini");
    ok();
    EXPECT_FALSE(Exists("old.ini"));
    // After a deletion the list is read again, so only keep.ini is left.
    EXPECT_EQ(listed(), QStringList{"keep.ini"});
    EXPECT_EQ(chooser()->Text1->text(), "");
    EXPECT_NE(chooser(), nullptr);
}

TEST_F(Chooser, ADeletionTheSystemRefusesNamesFileAndReasonAndKeepsTheChooserOpen) {
    Put("locked.ini", kGood);
    loadWindow();
    choose(3);
    type("locked.ini");
    {
        ReadOnlyFolder folder(QDir::currentPath().toStdString());
        ok();
    }
    // The second box joins "Cannot delete", the name and, after CR LF, the reason the system
    // gives.
    EXPECT_EQ(boxTexts(), (Strings{"DELETING locked.ini", "Cannot delete locked.ini\r\nPermission denied"}));
    EXPECT_EQ(boxes->shown[1].title, "MMC Config File Error");
    EXPECT_TRUE(Exists("locked.ini"));
    EXPECT_NE(chooser(), nullptr);
    EXPECT_EQ(listed(), QStringList{"locked.ini"});
}

TEST_F(Chooser, DoubleClickingAFileInOpenModeOpensItAtOnce) {
    Put("a.ini", "[Velotrak]\r\nProgDisplayMode=0\r\n");
    Put("b.ini", kGood);
    auto& f = loadWindow();
    choose(0);
    QListWidget* list = chooser()->File1;
    QListWidgetItem* item = list->item(1);
    ASSERT_EQ(item->text(), "b.ini");
    const QPoint at = list->visualItemRect(item).center();
    // Clicks the centre of row 1 in the viewport, where QTest must send list mouse events.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(chooser()->Text1->text(), "b.ini");
    EXPECT_EQ(f.st.ProgDisplayMode, 2);  // a single click only picks
    // A double click in Open mode runs the open at once, as OK would.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(f.st.ProgDisplayMode, 1);
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(Slurp(QString::fromStdString(pointerFile())), "b.ini\r\n");
}

TEST_F(Chooser, EnterInTheNameBoxRunsOkAndEscapeOrCloseEndsWithoutAnyEffect) {
    Put("a.ini", kGood);
    auto& f = loadWindow();
    choose(0);
    type("a.ini");
    // Escape in the name box closes the chooser without applying the typed name.
    QTest::keyClick(chooser()->Text1, Qt::Key_Escape);
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(f.st.ProgDisplayMode, 2);

    choose(0);
    // In a fresh chooser Down moves to the first row, and that row's name fills the box.
    QTest::keyClick(chooser()->File1, Qt::Key_Down);  // arrow keys pick, too
    EXPECT_EQ(chooser()->Text1->text(), "a.ini");
    QTest::keyClick(chooser()->File1, Qt::Key_Escape);
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(f.st.ProgDisplayMode, 2);

    choose(0);
    type("a.ini");
    chooser()->close();  // the window's close button is Cancel
    EXPECT_EQ(chooser(), nullptr);

    choose(0);
    type("a.ini");
    // Return in the name box runs the same open as OK: the file is applied and remembered.
    QTest::keyClick(chooser()->Text1, Qt::Key_Return);
    EXPECT_EQ(f.st.ProgDisplayMode, 1);
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(Slurp(QString::fromStdString(pointerFile())), "a.ini\r\n");
    // Keys typed in the chooser never reach the main window's hot keys.
    EXPECT_TRUE(backend->allSent().empty());
}

TEST_F(Chooser, SwitchingModeWhileOpenKeepsTheSameWindowAndItsNameBox) {
    loadWindow();
    // The address of the first window is kept so it can be compared with the one the next menu
    // choice returns.
    auto* first = &choose(0);
    type("typed.ini");
    auto& second = choose(1);
    // A mode switch retags and retitles the same window and keeps the typed name.
    EXPECT_EQ(&second, first);
    EXPECT_EQ(second.Tag, "FSave");
    EXPECT_EQ(second.windowTitle(), "MMC Save Config File");
    EXPECT_EQ(second.Text1->text(), "typed.ini");
    QTest::mouseClick(second.Response[0], Qt::LeftButton);  // Cancel
    EXPECT_EQ(chooser(), nullptr);
    // Cancel after a switch to Save writes nothing.
    EXPECT_FALSE(Exists("typed.ini"));
}

TEST_F(Chooser, TypingIntoTheNameBoxReplacesTheNameItOpensWithAndTheOneLeftBeforeAModeChange) {
    loadWindow();
    choose(1);
    type("session-drums.ini");
    ok();  // remembered: the next chooser opens with it
    ASSERT_EQ(chooser(), nullptr);

    choose(1);
    ASSERT_EQ(chooser()->Text1->text(), "session-drums.ini");
    // The box opens holding the remembered name, yet typing leaves only the typed text, so typing
    // replaces what was offered.
    QTest::keyClicks(chooser()->Text1, "session-vocals.ini");
    EXPECT_EQ(chooser()->Text1->text(), "session-vocals.ini");

    // Another mode while it is open: the name left in the box goes too.
    choose(0);
    // The same holds after a switch to Open: the name left in the box is replaced, and Return then
    // opens the file saved earlier with no box.
    QTest::keyClicks(chooser()->Text1, "session-drums.ini");
    EXPECT_EQ(chooser()->Text1->text(), "session-drums.ini");
    QTest::keyClick(chooser()->Text1, Qt::Key_Return);
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_TRUE(boxes->shown.empty());
}

// A full path is used as typed. The pointer file stores that path, and the list still shows only
// the working directory, which holds no .ini files.
TEST_F(Chooser, ANameWithAPathIsUsedAsTyped) {
    QTemporaryDir elsewhere;
    const QString name = elsewhere.filePath("away.ini");
    loadWindow();
    choose(1);
    type(name);
    ok();
    EXPECT_TRUE(Slurp(name).startsWith("[Velotrak]\r\n"));
    EXPECT_EQ(Slurp(QString::fromStdString(pointerFile())), name.toUtf8() + "\r\n");
    choose(1);
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(Chooser, ExitShutsThePortsAndEndsWithoutSavingOrAsking) {
    auto& f = loadWindow();
    bool ended = false;
    // Replacing EndProgram lets the test see that the program ends without actually ending it.
    f.config.EndProgram = [&] { ended = true; };
    choose(1);
    f.portLog.setEnabled(true);
    f.w.menuFile[5]->trigger();
    EXPECT_TRUE(ended);
    const Strings shutdown{"in PortState 2", "in PortState 2", "in Stop", "in PortState 3", "in Close",
                           "out PortState 0"};
    // The port log records the shutdown sequence in order, and afterwards no input stays open.
    EXPECT_EQ(f.portLog.entries(), shutdown);
    EXPECT_EQ(backend->openInputCount(), 0);
    EXPECT_TRUE(boxes->shown.empty());
    // Exit writes nothing, not even the pointer file.
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{});
}

} // namespace
} // namespace vt::test
