// The window's wakeup: rung from any thread, answered on the window thread.
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

#include "midi/ui/WindowWakeup.h"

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, 1000));
    EXPECT_EQ(answers, 1);  // the rings that waited are answered together
    EXPECT_EQ(answeredOn, std::this_thread::get_id());

    // Answered rings are gone: the loop stays quiet until the next one.
    QTest::qWait(50);
    EXPECT_EQ(answers, 1);
    wakeup->ring();
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers > 1; }, 1000));
    EXPECT_EQ(answers, 2);
}
