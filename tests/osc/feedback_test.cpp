// What subscribers are told, and who is a subscriber for how long.
#include <gtest/gtest.h>

#include "osc/Feedback.h"
#include "osc/Subscribers.h"
#include "support/OscClient.h"

using vt::osc::Endpoint;
using vt::osc::Feedback;
using vt::osc::RemoteState;
using vt::osc::Subscribers;
using vt::test::Local;
using vt::test::OscText;

namespace {

// Encodes each Feedback as OSC and renders it with OscText, so tests compare lines such as
// /velotrak/transport s "playing".
std::vector<std::string> Texts(const std::vector<Feedback>& messages) {
    std::vector<std::string> out;
    for (const Feedback& f : messages) out.push_back(OscText(vt::osc::Encode(f)));
    return out;
}

// A stopped state at zero with an empty message, four locator times set and the fifth empty. armed
// keeps its default, which WholeState shows as all 0.
RemoteState Sample() {
    RemoteState s;
    s.time = "00:00:00.00";
    s.transport = "stopped";
    s.message = "";
    s.loc = {"00:00:00.00", "00:01:00.00", "00:02:00.00", "00:03:00.00", ""};
    return s;
}

TEST(FeedbackTest, TransportWords) {
    struct Case {
        int16_t state, record;
        const char* word;
    };
    // A nonzero record gives recording whatever the state. Otherwise 1 is playing, 2 and 3 are
    // winding, 0 and 5 are stopped, and 4, 6 and 9 are jog.
    const Case cases[] = {{0, 0, "stopped"}, {5, 0, "stopped"}, {1, 0, "playing"}, {2, 0, "winding"},
                          {3, 0, "winding"}, {4, 0, "jog"},     {6, 0, "jog"},     {9, 0, "jog"},
                          {1, 1, "recording"}, {0, 1, "recording"}, {5, 1, "recording"}};
    for (const Case& c : cases)
        EXPECT_STREQ(vt::osc::TransportWord(c.state, c.record), c.word) << c.state << " " << c.record;
}

TEST(FeedbackTest, OnlyWhatChangedInAFixedOrder) {
    const RemoteState before = Sample();
    RemoteState now = before;
    // Equal states give no message at all.
    EXPECT_TRUE(vt::osc::Changes(before, now).empty());

    now.loc[4] = "00:04:00.00";
    now.armed[2] = true;
    now.armed[23] = true;
    now.message = "MMC Play";
    now.time = "00:00:01.00";
    now.transport = "playing";
    // The fields were set in another order, yet the messages come out as transport, time, message,
    // tracks, locators. Indexes are shown from 1, so armed[2] is track 3 and loc[4] is loc 5.
    EXPECT_EQ(Texts(vt::osc::Changes(before, now)),
              (std::vector<std::string>{"/velotrak/transport s \"playing\"", "/velotrak/time s \"00:00:01.00\"",
                                        "/velotrak/message s \"MMC Play\"", "/velotrak/track ii 3 1",
                                        "/velotrak/track ii 24 1", "/velotrak/loc is 5 \"00:04:00.00\""}));
    // Going back, entry 3 is the first track message, now with 0.
    EXPECT_EQ(Texts(vt::osc::Changes(now, before))[3], "/velotrak/track ii 3 0");
}

TEST(FeedbackTest, TheWholeStateForANewSubscriber) {
    const std::vector<std::string> all = Texts(vt::osc::WholeState(Sample()));
    // 3 + 24 + 5 = 32 lines: transport, time and message, then one per track, then one per
    // locator. The locators therefore start at index 27, and loc 2 is at 28.
    ASSERT_EQ(all.size(), 3u + 24u + 5u);
    EXPECT_EQ(all[0], "/velotrak/transport s \"stopped\"");
    EXPECT_EQ(all[1], "/velotrak/time s \"00:00:00.00\"");
    EXPECT_EQ(all[2], "/velotrak/message s \"\"");
    EXPECT_EQ(all[3], "/velotrak/track ii 1 0");
    EXPECT_EQ(all[26], "/velotrak/track ii 24 0");
    EXPECT_EQ(all[28], "/velotrak/loc is 2 \"00:01:00.00\"");
    EXPECT_EQ(all[31], "/velotrak/loc is 5 \"\"");
}

TEST(SubscribersTest, FeedbackGoesOnlyToTheSendersOwnAddress) {
    Subscribers s;
    const Endpoint from = Local(50123);
    // A nonzero port means the sender's address with that port, while port 0 means the sender's
    // own port, so from gets two entries.
    EXPECT_EQ(s.subscribe(from, 9001, 0), Subscribers::Result::Added);  // the port it listens on
    EXPECT_EQ(s.subscribe(from, 0, 0), Subscribers::Result::Added);     // its sending port
    EXPECT_EQ(s.endpoints(), (std::vector<Endpoint>{Local(9001), Local(50123)}));
    // Another sender naming the same port is another subscriber, at its own address.
    const Endpoint other{vt::osc::IpAddress::V4(192, 168, 1, 5), 40000};
    EXPECT_EQ(s.subscribe(other, 9001, 0), Subscribers::Result::Added);
    EXPECT_EQ(s.endpoints().back(), (Endpoint{other.address, 9001}));

    // other was subscribed at port 9001, so unsubscribing its own port 40000 finds nothing. The
    // second unsubscribe of from at 9001 finds it already gone.
    EXPECT_FALSE(s.unsubscribe(other, 0));
    EXPECT_TRUE(s.unsubscribe(from, 9001));
    EXPECT_FALSE(s.unsubscribe(from, 9001));
    EXPECT_EQ(s.size(), 2u);
}

TEST(SubscribersTest, TenSecondsWithoutRenewalEndsASubscription) {
    Subscribers s;
    // Times are in milliseconds: Local(1) subscribes at 0 and Local(2) at 5000.
    s.subscribe(Local(1), 0, 0);
    s.subscribe(Local(2), 0, 5000);
    EXPECT_TRUE(s.expire(9999).empty());
    EXPECT_EQ(s.subscribe(Local(1), 0, 9999), Subscribers::Result::Renewed);
    // 15000 is 10000 ms after Local(2)'s subscribe, so it goes. Local(1), renewed at 9999,
    // survives 19998 and goes at 19999.
    EXPECT_EQ(s.expire(15000), std::vector<Endpoint>{Local(2)});
    EXPECT_TRUE(s.expire(19998).empty());
    EXPECT_EQ(s.expire(19999), std::vector<Endpoint>{Local(1)});
    EXPECT_TRUE(s.empty());
}

TEST(SubscribersTest, TheTableIsBounded) {
    Subscribers s;
    for (uint16_t p = 1; p <= Subscribers::kLimit; ++p) EXPECT_EQ(s.subscribe(Local(p), 0, 0), Subscribers::Result::Added);
    EXPECT_EQ(s.subscribe(Local(999), 0, 0), Subscribers::Result::Full);
    // At the limit a new sender gets Full, but a known one is still renewed, and the size stays
    // kLimit.
    EXPECT_EQ(s.subscribe(Local(1), 0, 1), Subscribers::Result::Renewed);  // renewing still works
    EXPECT_EQ(s.size(), Subscribers::kLimit);
}

} // namespace
