#pragma once
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "app/ui/MainFrm.h"
#include "midi/fake/FakeBackend.h"
#include "support/ScriptedBoxes.h"

namespace vt::test {

// The real main window over the fake MIDI system and scripted boxes, in a
// fresh temporary working directory.
class WindowFixture : public ::testing::Test {
protected:
    // Devices the fake system offers; change before makeWindow().
    std::vector<std::string> inputs{"In A", "In B"};
    std::vector<std::string> outputs{"Out A", "Out B"};

    void SetUp() override;
    void TearDown() override;
    // Creates the window (not loaded).
    ui::MainFrm& makeWindow();
    // Creates the window and runs start-up.
    ui::MainFrm& loadWindow();
    // Lets queued events (MIDI messages, timers) run.
    static void pump();

    std::shared_ptr<midi::FakeBackend> backend;
    std::shared_ptr<ScriptedBoxes> boxes;
    std::unique_ptr<ui::MainFrm> frm;
    std::unique_ptr<QTemporaryDir> dir;
    QString oldDir;
};

} // namespace vt::test
