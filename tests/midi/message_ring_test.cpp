/*
 * Exercises MessageRing, a byte ring of length-prefixed records. push returns Done, Full or
 * TooLong; peek reports the size of the oldest record; read copies its head without removing it;
 * pop copies and removes it; drop discards it. In a 64-byte ring a 12-byte message takes 16 bytes,
 * so each length field costs 4 bytes. The tests cover records that straddle the buffer's end, the
 * full and too-long refusals, and two writer threads with one reader thread losing nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "midi/MessageRing.h"

using vt::midi::MessageRing;

namespace {
std::string pop(MessageRing& ring) {
    std::size_t size = 0;
    if (!ring.peek(size)) return "<none>";
    std::string m(size, '\0');
    ring.pop(m.data());
    return m;
}

// Collapses the push result to success, so Full and TooLong both read as false.
bool push(MessageRing& ring, const std::string& m) { return ring.push(m.data(), m.size()) == MessageRing::Push::Done; }
} // namespace

TEST(MessageRing, MessagesComeOutWholeAndInOrderAcrossTheEndOfTheBuffer) {
    MessageRing ring(64);
    ASSERT_EQ(ring.capacity(), 64u);
    // Lengths that do not divide the buffer, so records and their length
    // fields straddle its end again and again.
    for (int i = 0; i < 500; ++i) {
        // Lengths cycle from 1 to 23, so at most two records of up to 27 bytes each wait at once,
        // which always fits in 64 bytes.
        const std::string m(static_cast<std::size_t>(1 + i % 23), static_cast<char>('a' + i % 26));
        ASSERT_TRUE(push(ring, m)) << i;
        // On each odd i the previous message and the current one are popped in push order.
        if (i % 2) {
            ASSERT_EQ(pop(ring), std::string(static_cast<std::size_t>(1 + (i - 1) % 23), static_cast<char>('a' + (i - 1) % 26)));
            ASSERT_EQ(pop(ring), m);
        }
    }
    EXPECT_EQ(pop(ring), "<none>");
    // The pushed and taken counters agree once every record has been popped.
    EXPECT_EQ(ring.takenSoFar(), ring.pushedSoFar());
}

TEST(MessageRing, AReaderReadsARecordsHeadInPlaceThenTakesTheRestAcrossTheEndOfTheBuffer) {
    MessageRing ring(64);
    for (uint32_t i = 0; i < 200; ++i) {
        const std::string m(static_cast<std::size_t>(1 + i % 13), static_cast<char>('a' + i % 26));
        // The two-part push stores the 4-byte head and the message as one record, so peek reports
        // their summed size.
        ASSERT_EQ(ring.push(&i, sizeof i, m.data(), m.size()), MessageRing::Push::Done) << i;
        std::size_t size = 0;
        ASSERT_TRUE(ring.peek(size));
        ASSERT_EQ(size, sizeof i + m.size());
        uint32_t head = 0;
        ring.read(&head, sizeof head);
        // read does not advance, so a second read returns the same head.
        ring.read(&head, sizeof head);  // reading leaves the record where it is
        EXPECT_EQ(head, i);
        std::string rest(size - sizeof head, '\0');
        // pop given an offset copies the record from that byte onward yet removes the whole
        // record, as the following peek shows.
        ring.pop(rest.data(), sizeof head);
        ASSERT_EQ(rest, m) << i;
        ASSERT_FALSE(ring.peek(size));
    }
}

TEST(MessageRing, AFullRingRefusesUntilTheReaderTakesAndATooLongMessageNeverFits) {
    MessageRing ring(64);
    // Four 16-byte records fill the 64-byte ring exactly.
    const std::string m(12, 'x');  // 16 bytes with its length
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(push(ring, m));
    EXPECT_EQ(ring.push(m.data(), m.size()), MessageRing::Push::Full);
    // Even an empty message needs 4 bytes for its length, so it is refused as Full too.
    EXPECT_EQ(ring.push("", 0), MessageRing::Push::Full);
    ring.drop();
    EXPECT_TRUE(push(ring, m));
    const std::string tooLong(61, 'y');
    std::size_t waiting = 0;
    while (ring.peek(waiting)) ring.drop();
    // 61 + 4 = 65 exceeds the capacity, so the message is refused as TooLong even with the ring
    // empty; 60 + 4 = 64 just fits.
    EXPECT_EQ(ring.push(tooLong.data(), tooLong.size()), MessageRing::Push::TooLong);
    EXPECT_TRUE(push(ring, std::string(60, 'z')));  // exactly the whole buffer
    EXPECT_EQ(pop(ring), std::string(60, 'z'));
}

TEST(MessageRing, TwoWritersAndAReaderOnTheirOwnThreadsLoseAndTearNothing) {
    MessageRing ring(1024);
    constexpr int kEach = 100000;
    // Each writer retries on Full, yielding, so no message is skipped.
    auto writer = [&](char who) {
        for (int i = 0; i < kEach; ++i) {
            const std::string m = who + std::to_string(i);
            while (!push(ring, m)) std::this_thread::yield();
        }
    };
    std::thread a(writer, 'A'), b(writer, 'B');
    int nextA = 0, nextB = 0, wrong = 0;
    while (nextA < kEach || nextB < kEach) {
        const std::string m = pop(ring);
        if (m == "<none>") {
            std::this_thread::yield();
            continue;
        }
        // Order is checked per writer; the two writers' messages may interleave freely.
        int& next = m[0] == 'A' ? nextA : nextB;
        // Only the first five mismatches are reported, so a broken run stays readable.
        if (m.substr(1) != std::to_string(next) && wrong++ < 5) ADD_FAILURE() << "got " << m << ", wanted " << next;
        ++next;
    }
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pop(ring), "<none>");
}
