#pragma once
// Waiting on real ports from the window's thread: the window's queued
// events run meanwhile, as they would in the program.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/ui/Controls.h"

namespace vt::test {

// Lets queued events run until `done` holds or `ms` have passed.
template <class Done>
bool ProcessEventsUntil(Done done, int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Lets queued events run for a while (for what must not come).
inline void ProcessEventsFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Waits, window events and timers running (QTest::qWait, `stepMs` at a
// time), until `done` holds; false when `ms` have passed first.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000, int stepMs = 5) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(stepMs);
    }
    return true;
}

// Chooses the list entry showing this port, as the user would; fails the
// test when it is not listed.
inline void ChoosePort(ui::ComboBox* list, const std::string& port) {
    const int entry = list->findText(QString::fromStdString(port));
    ASSERT_GE(entry, 0) << port << " is not listed";
    list->setCurrentIndex(entry);
    emit list->activated(entry);
}

} // namespace vt::test
