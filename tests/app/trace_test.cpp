/*
 * Tests the main window's trace list. Lines go in through trace.DebugTrace, the Clear button
 * empties the list, and the Save button writes it to Velotrak_Trace.txt in the current directory.
 * Each save test checks the exact bytes written and the box shown on failure. It also checks that
 * the list and any earlier file survive a failed save.
 */
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "support/FileSizeLimit.h"
#include "support/OtherUser.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

class TraceBuffer : public WindowFixture {
protected:
    // Switches to display mode 3, the mode in which DebugTrace lines reach the list.
    ui::MainFrm& debugWindow() {
        auto& f = loadWindow();
        f.display.SetProgDisplayMode(3);
        return f;
    }
    // Reads the file by its relative name; a file that cannot be opened fails the check and yields
    // empty bytes.
    static QByteArray savedBytes() {
        QFile file("Velotrak_Trace.txt");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Clicks the Save button, so the save runs through the button's own handler.
    void save() { QTest::mouseClick(frm->w.TraceBufferSave, Qt::LeftButton); }
    // A trace saved before.
    static void putOldTrace(const QByteArray& bytes) {
        QFile file("Velotrak_Trace.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(TraceBuffer, TakesLineTenThousandAndDropsTheNextUntilCleared) {
    auto& f = debugWindow();
    for (int i = 0; i < 9999; ++i) f.trace.DebugTrace("line");
    ASSERT_EQ(f.w.TraceBuffer->count(), 9999);
    f.trace.DebugTrace("last");
    // The limit is 10000: the 10000th line is taken, the 10001st is dropped, and "last" stays at
    // index 9999.
    EXPECT_EQ(f.w.TraceBuffer->count(), 10000);
    f.trace.DebugTrace("dropped");
    EXPECT_EQ(f.w.TraceBuffer->count(), 10000);
    EXPECT_EQ(f.w.TraceBuffer->item(9999)->text(), "last");

    // Clearing frees the whole list, so lines are taken again.
    QTest::mouseClick(f.w.TraceBufferClear, Qt::LeftButton);
    EXPECT_EQ(f.w.TraceBuffer->count(), 0);
    f.trace.DebugTrace("room again");
    EXPECT_EQ(f.w.TraceBuffer->count(), 1);
}

TEST_F(TraceBuffer, LinesGivenOutsideDebugModeAreLost) {
    auto& f = loadWindow();  // Advanced
    f.trace.DebugTrace("lost");
    // Switching to mode 3 afterwards shows that the earlier line was not kept anywhere to appear
    // later.
    f.w.menuFeatureDisplay[3]->trigger();
    EXPECT_EQ(f.w.TraceBuffer->count(), 0);
}

TEST_F(TraceBuffer, SaveWritesEveryLineWithCrLfAsUtf8AndKeepsTheList) {
    auto& f = debugWindow();
    for (const char* line : {"T> F0 7F 0 6 3 F7", "", "Spur \xC3\xBC"}) f.trace.DebugTrace(line);
    save();
    // Each line, the empty one too, ends in CR LF, and the non-ASCII bytes go out as given.
    EXPECT_EQ(savedBytes(), QByteArray("T> F0 7F 0 6 3 F7\r\n\r\nSpur \xC3\xBC\r\n"));
    EXPECT_EQ(f.w.TraceBuffer->count(), 3);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(TraceBuffer, ASecondSaveOverwritesWithTheListAsItIsThen) {
    auto& f = debugWindow();
    f.trace.DebugTrace("a rather long first line");
    f.trace.DebugTrace("and another");
    save();
    QTest::mouseClick(f.w.TraceBufferClear, Qt::LeftButton);
    f.trace.DebugTrace("new");
    save();
    // The second save replaces the file whole; no tail of the longer first contents remains.
    EXPECT_EQ(savedBytes(), QByteArray("new\r\n"));
}

TEST_F(TraceBuffer, SavingAnEmptyListWritesAnEmptyFile) {
    debugWindow();
    QFile old("Velotrak_Trace.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older contents\r\n");
    old.close();
    save();
    EXPECT_TRUE(QFile::exists("Velotrak_Trace.txt"));
    // An empty list still leaves the older file at zero bytes rather than untouched.
    EXPECT_EQ(savedBytes(), QByteArray());
}

TEST_F(TraceBuffer, ASaveThatCannotWriteTellsWhyAndKeepsTheList) {
    auto& f = debugWindow();
    // A directory with the trace file's name makes the save fail.
    ASSERT_TRUE(QDir().mkdir("Velotrak_Trace.txt"));
    f.trace.DebugTrace("keep me");
    save();
    ASSERT_EQ(boxes->shown.size(), 1u);
    const auto& box = boxes->shown[0];
    EXPECT_EQ(box.title, "Velotrak");
    const std::string name =
        QDir::toNativeSeparators(QDir::current().absoluteFilePath("Velotrak_Trace.txt")).toStdString();
    ASSERT_GT(box.text.size(), name.size() + 2);
    // The box text starts with the native absolute path and CR LF, and the reason follows.
    EXPECT_EQ(box.text.substr(0, name.size() + 2), name + "\r\n");
    EXPECT_EQ(f.w.TraceBuffer->count(), 1);
    EXPECT_TRUE(f.trace.debugMode());
}

TEST_F(TraceBuffer, AWriteProtectedTraceFileKeepsItsBytesAndModeAndTheUserIsToldWhy) {
    auto& f = debugWindow();
    const QByteArray old("the trace saved before\r\n");
    putOldTrace(old);
    AsOtherUser::Give(QDir::currentPath().toStdString(), 0700);
    AsOtherUser::Give("Velotrak_Trace.txt", 0444);
    f.trace.DebugTrace("keep me");
    {
        AsOtherUser user;
        save();
    }
    ASSERT_EQ(boxes->shown.size(), 1u);
    const std::string name =
        QDir::toNativeSeparators(QDir::current().absoluteFilePath("Velotrak_Trace.txt")).toStdString();
    EXPECT_EQ(boxes->shown[0].text, name + "\r\nPermission denied");
    EXPECT_EQ(boxes->shown[0].title, "Velotrak");
    EXPECT_EQ(savedBytes(), old);
    EXPECT_EQ(ModeOf("Velotrak_Trace.txt"), 0444);
    // Hidden files are listed too, so no temporary file may be left beside the old trace.
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"Velotrak_Trace.txt"});
    EXPECT_EQ(f.w.TraceBuffer->count(), 1);
}

TEST_F(TraceBuffer, ASaveThatRunsOutOfDiskLeavesTheOldFileAndTheListAndSaysSo) {
    auto& f = debugWindow();
    const QByteArray old("the trace saved before\r\n");
    putOldTrace(old);
    for (int i = 0; i < 2000; ++i) f.trace.DebugTrace("R> F0 7F 7F 1 1 1 2 3 4 F7");
    {
        FileSizeLimit fullDisk(4096);  // the new trace needs about 56 KB
        save();
    }
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].title, "Velotrak");
    EXPECT_EQ(savedBytes(), old);
    EXPECT_EQ(QDir().entryList(QDir::Files), QStringList{"Velotrak_Trace.txt"});  // no half-written file left
    EXPECT_EQ(f.w.TraceBuffer->count(), 2000);

    save();  // room again: the same list goes out whole
    EXPECT_EQ(boxes->shown.size(), 1u);
    // Each line is 26 characters plus CR LF, which is 28 bytes, so 2000 lines make 56000 bytes.
    EXPECT_EQ(savedBytes().size(), 2000 * 28);
}

} // namespace
} // namespace vt::test
