// The window's wakeup: rung from any thread, answered on the window thread.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "midi/ui/WindowWakeup.h"

namespace {

// Lets the window's loop run until `done` or a second has passed.
template <class Done>
void RunLoopUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(WindowWakeup, RingsFromAnotherThreadAreAnsweredOnceOnTheWindowThread) {
    int answers = 0;
    std::thread::id answeredOn;
    auto wakeup = vt::ui::MakeWindowWakeup([&] {
        ++answers;
        answeredOn = std::this_thread::get_id();
    });
    ASSERT_TRUE(wakeup);

    std::thread other([&] {
        for (int i = 0; i < 5; ++i) wakeup->ring();
    });
    other.join();
    EXPECT_EQ(answers, 0);  // only the window's loop answers
    RunLoopUntil([&] { return answers > 0; });
    EXPECT_EQ(answers, 1);  // the rings that waited are answered together
    EXPECT_EQ(answeredOn, std::this_thread::get_id());

    // Answered rings are gone: the loop stays quiet until the next one.
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    RunLoopUntil([&] { return std::chrono::steady_clock::now() >= quiet; });
    EXPECT_EQ(answers, 1);
    wakeup->ring();
    RunLoopUntil([&] { return answers > 1; });
    EXPECT_EQ(answers, 2);
}
