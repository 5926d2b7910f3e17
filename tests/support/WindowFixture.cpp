/*
 * Gives each test its own temporary working directory and builds the main window on demand over a
 * fake MIDI backend and scripted boxes. TearDown unloads the window before it restores the old
 * directory.
 */
#include "support/WindowFixture.h"

#include <QDir>

namespace vt::test {

void WindowFixture::SetUp() {
    oldDir = QDir::currentPath();
    dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir->isValid());
    QDir::setCurrent(dir->path());
    boxes = std::make_shared<ScriptedBoxes>();
}

void WindowFixture::TearDown() {
    if (frm) frm->Form_Unload();
    frm.reset();
    // The working directory is moved back out of the temporary one before that directory is
    // deleted.
    QDir::setCurrent(oldDir);
    dir.reset();
}

ui::MainFrm& WindowFixture::makeWindow() {
    backend = std::make_shared<midi::FakeBackend>(inputs, outputs);
    frm = std::make_unique<ui::MainFrm>(backend, boxes);
    return *frm;
}

ui::MainFrm& WindowFixture::loadWindow() {
    makeWindow();
    EXPECT_TRUE(frm->Form_Load());
    return *frm;
}

void WindowFixture::pump() { QApplication::processEvents(); }

} // namespace vt::test
