/*
 * Works out, after a JACK MIDI test, what became of each message sent between our client and a
 * peer, and says whose loss each one was. AwaitDelivery (our client to the peer) and AwaitArrivals
 * with CheckArrivals (the peer to our client) first wait until both sides have run a few cycles
 * past the last message written. They then walk the sent list and the arrival list side by side,
 * using both cycle logs to tell JACK's repeats and losses from ours. Each finding goes into one of
 * three lists, which Finish turns into the report. ExpectDelivered turns a Delivery into a gtest
 * expectation, and SendUntil sends again only when JACK lost the messages.
 */
#include "support/JackDelivery.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

#include "midi/jack/JackBackend.h"
#include "midi/SystemBackend.h"
#include "support/TestText.h"

namespace vt::test {

namespace {

using Clock = std::chrono::steady_clock;
using Ran = midi::JackCycleLog::Ran;

// Gives the verb that fills "the peer ___ that cycle" in a report line.
const char* Said(Ran ran) {
    switch (ran) {
    case Ran::Yes: return "ran";
    case Ran::No: return "missed";
    case Ran::Unknown: return "has no record of";
    }
    // Reached only for a value outside the three named ones.
    return "?";
}

// The first cycle from `after` (not included) to `until` (included) that
// `log` shows missed; 0 steps when none.
bool MissedBetween(const midi::JackCycleLog& log, uint32_t after, uint32_t until, uint32_t frames, uint32_t* missed) {
    // With no cycle length the loop would never step forward.
    if (frames == 0) return false;
    // Unsigned differences keep the range test right across wraparound of the frame counter, and
    // the step cap bounds the scan. Example: after 1000, until 1512, frames 256 checks cycles 1256
    // and 1512 only.
    for (uint32_t c = after + frames, n = 0; c - after <= until - after && n < 10000; c += frames, ++n)
        if (log.ranCycle(c) == Ran::No) {
            *missed = c;
            return true;
        }
    return false;
}

std::string CycleCounts(const std::string& who, const midi::JackCycleLog& log) {
    return who + ": " + std::to_string(log.cyclesRun()) + " cycles run, " + std::to_string(log.cyclesMissed()) +
           " missed, " + std::to_string(log.cyclesRunTwice()) + " run twice";
}

// Builds the report as a header line with the counts, then one tagged line per finding: ours,
// JACK's (forgiven), and unexplained.
void Finish(Delivery& d, const std::string& counts, const JackServer* server) {
    std::string& r = d.report;
    r = "sent " + std::to_string(d.sent) + ", arrived " + std::to_string(d.arrived) + "; " + counts + "\n";
    // A null server means there is no server log to quote.
    if (server) r += "server's late-client notices: " + std::to_string(server->lateClientNotices().size()) + "\n";
    for (auto& line : d.ours) r += "OURS: " + line + "\n";
    for (auto& line : d.jacks) r += "JACK'S (forgiven): " + line + "\n";
    for (auto& line : d.unexplained) r += "UNEXPLAINED: " + line + "\n";
}

// When the next message has the same bytes, a second equal arrival belongs to it and is not a
// repeat.
bool AlsoSentNext(const std::vector<std::string>& sent, std::size_t i) {
    return i + 1 < sent.size() && sent[i + 1] == sent[i];
}

// The latest of the 64 messages sent before sent[before] that is
// `message`; `before` when none is.
std::size_t RecentlySent(const std::vector<std::string>& sent, std::size_t before, const std::string& message) {
    // Looks back at most 64 messages, since a buffer that is read again holds only one cycle's
    // worth. Callers test the result against `before` to see whether anything was found.
    for (std::size_t k = before; k > 0 && before - k < 64; --k)
        if (sent[k - 1] == message) return k - 1;
    return before;
}

// Whether `message` is still to come among sent[from...].
bool StillToCome(const std::vector<std::string>& sent, std::size_t from, const std::string& message) {
    for (std::size_t k = from; k < sent.size(); ++k)
        if (sent[k] == message) return true;
    return false;
}

} // namespace

// Our client sends, the peer receives. Waits until every queued message has been written or
// dropped, then until the peer is past the last write cycle, then sorts out each message.
Delivery AwaitDelivery(const midi::JackMidiClient& client, const std::vector<SentMessage>& sent, JackPeer& peer,
                       const JackServer* server, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    auto allTaken = [&] {
        const auto c = client.sendCounts();
        // Dropped messages count as taken, so a client that drops some does not hold the wait to
        // its limit.
        return c.written + c.dropped >= c.queued;
    };
    while (!allTaken() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Once the peer has run two cycles past the last one written (and one
    // for a stray to show), nothing more can come.
    uint32_t last = client.cycleLog().lastCycleStart();
    // The cycle of the last message's write is preferred; the client's latest cycle stands in when
    // that message was never written.
    if (!sent.empty())
        if (auto w = client.written(sent.back().number)) last = w->cycleStart;
    const uint32_t frames = client.cycleFrames();
    auto pastLast = [&] {
        const uint32_t peerLast = peer.cycleLog().lastCycleStart();
        // A signed difference stays right when the frame counter wraps. More than three cycles
        // leaves room for a read in the cycle written, one in the next, and one for a stray.
        return static_cast<int32_t>(peerLast - last) > static_cast<int32_t>(3 * frames);
    };
    std::size_t repeats = 0;
    while (Clock::now() < deadline) {
        // Repeats are discounted before counting, so extra copies cannot end the wait early.
        if (WithoutRepeats(peer.received(), repeats).size() >= sent.size() && pastLast()) break;
        if (pastLast() && allTaken()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    Delivery d;
    d.sent = sent.size();
    const auto arrivals = peer.arrivals();
    const auto counts = client.sendCounts();
    std::vector<std::string> bytes;
    for (auto& m : sent) bytes.push_back(m.bytes);
    // Lag is measured in whole cycles from write to read. Example: written at 1024 and read at
    // 1536 with 256 frames gives 2, so "later". An arrival stamped before its write wraps and also
    // lands in "later".
    std::size_t lags[3] = {};  // arrived in the cycle written, the next, later
    // sent[k] arrived again in cycle `read`: the peer read a buffer of ours
    // again (with every message in it), which JACK makes it do when our
    // client missed the cycle after, or ran the cycle twice.
    auto repeat = [&](std::size_t k, uint32_t read) {
        const auto w = client.written(sent[k].number);
        const std::string what = "a repeat of message " + std::to_string(sent[k].number) + Hex(sent[k].bytes) +
                                 " in cycle " + std::to_string(read);
        uint32_t missed = 0;
        if (w && MissedBetween(client.cycleLog(), w->cycleStart, read, frames, &missed))
            d.jacks.push_back(what + ": written in cycle " + std::to_string(w->cycleStart) +
                              ", and our client missed cycle " + std::to_string(missed));
        else if (w && client.cycleLog().ranTwice(w->cycleStart))
            d.jacks.push_back(what + ": written in cycle " + std::to_string(w->cycleStart) +
                              ", which JACK ran our client in twice, the first time too late");
        else
            d.unexplained.push_back(what + ", and our client ran every cycle since it was written once");
    };
    std::size_t j = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const SentMessage& m = sent[i];
        const std::string what = "message " + std::to_string(m.number) + Hex(m.bytes);
        const auto w = client.written(m.number);
        // Anything before it: a repeat of one just sent (a buffer read
        // again holds a cycle's messages, never many), one never sent to
        // this peer, or one that is to come (then this one was lost).
        while (j < arrivals.size() && arrivals[j].message != m.bytes) {
            // An earlier message among the last 64 arriving again is a repeat. One still ahead
            // means sent[i] was skipped, so j stays on it for the later match.
            if (const std::size_t k = RecentlySent(bytes, i, arrivals[j].message); k < i) {
                repeat(k, arrivals[j].cycleStart);
            } else if (StillToCome(bytes, i, arrivals[j].message)) {
                break;
            } else {
                d.unexplained.push_back("received" + Hex(arrivals[j].message) + " in cycle " +
                                        std::to_string(arrivals[j].cycleStart) + ", never sent to it");
            }
            ++j;
        }
        if (j < arrivals.size() && arrivals[j].message == m.bytes) {
            if (w && frames) {
                const uint32_t lag = (arrivals[j].cycleStart - w->cycleStart) / frames;
                ++lags[lag < 2 ? lag : 2];
            }
            ++d.arrived;
            ++j;
            // Further equal copies count as repeats of this message, unless the next sent message
            // has the same bytes and will claim them.
            while (!AlsoSentNext(bytes, i) && j < arrivals.size() && arrivals[j].message == m.bytes)
                repeat(i, arrivals[j++].cycleStart);
            continue;
        }
        // Lost.
        if (!w) {
            // The first three checks find faults on our side whatever the peer did: no write,
            // different bytes under the number, or no connection at the time of writing.
            d.ours.push_back(what + " was never written (the client was given " + std::to_string(counts.queued) +
                             ", wrote " + std::to_string(counts.written) + ", dropped " +
                             std::to_string(counts.dropped) + ")");
        } else if (w->checksum != midi::JackMidiClient::Checksum(
                                      reinterpret_cast<const unsigned char*>(m.bytes.data()), m.bytes.size())) {
            d.ours.push_back(what + ": the client wrote other bytes under its number");
        } else if (w->connections == 0) {
            d.ours.push_back(what + " was written in cycle " + std::to_string(w->cycleStart) +
                             " while our output port was connected to nothing");
        } else {
            const Ran inCycle = peer.cycleLog().ranCycle(w->cycleStart);
            const Ran next = peer.cycleLog().ranCycle(w->cycleStart + frames);
            // A peer that ran a cycle twice was woken too late for the one
            // before: its first run there read its input before we wrote.
            const bool late = peer.cycleLog().ranTwice(w->cycleStart) ||
                              peer.cycleLog().ranTwice(w->cycleStart + frames);
            const std::string cycles = "written in cycle " + std::to_string(w->cycleStart) + " with " +
                                       std::to_string(w->connections) + " connection(s); the peer " + Said(inCycle) +
                                       " that cycle and " + Said(next) + " the next" +
                                       (late ? ", and ran one of them twice, the first time too late" : "");
            // A peer that missed or ran late in the cycle written or the next is forgiven only
            // when it also reports xruns. Otherwise our client's double run is blamed, and failing
            // that the loss is unexplained.
            if ((inCycle == Ran::No || next == Ran::No || late) && peer.xrunCount() > 0)
                d.jacks.push_back(what + " lost: " + cycles);
            else if (client.cycleLog().ranTwice(w->cycleStart))
                d.ours.push_back(what + " lost: " + cycles + "; JACK ran our client twice in that cycle, and " +
                                 "the second run must have cleared what the first wrote");
            else
                d.unexplained.push_back(what + " lost: " + cycles);
        }
    }
    // Arrivals after every sent message is matched: the latest sent message with the same bytes,
    // searched over the whole list, makes it a repeat.
    for (; j < arrivals.size(); ++j) {
        std::size_t k = sent.size();
        while (k > 0 && sent[k - 1].bytes != arrivals[j].message) --k;
        if (k > 0)
            repeat(k - 1, arrivals[j].cycleStart);
        else
            d.unexplained.push_back("received" + Hex(arrivals[j].message) + " in cycle " +
                                    std::to_string(arrivals[j].cycleStart) + ", never sent to it");
    }
    // Whatever the peers got, our client writes every message it is given.
    if (counts.written != counts.queued)
        d.ours.push_back("the client was given " + std::to_string(counts.queued) + " messages and wrote " +
                         std::to_string(counts.written));
    Finish(d,
           "our client was given " + std::to_string(counts.queued) + ", wrote " + std::to_string(counts.written) +
               ", dropped " + std::to_string(counts.dropped) + "; read by the peer in the cycle written " +
               std::to_string(lags[0]) + ", in the next " + std::to_string(lags[1]) + ", later " +
               std::to_string(lags[2]) + "; " + CycleCounts("our client", client.cycleLog()) + "; " +
               peer.cycleReport(),
           server);
    return d;
}

// The peer sends, our client receives. Matches `got` against `sent`, whose first entry is the
// peer's message number `firstIndex`, in the same way as AwaitDelivery, with the peer's cycle log
// giving the write cycles.
Delivery CheckArrivals(const JackPeer& peer, std::size_t firstIndex, const std::vector<std::string>& sent,
                       const std::vector<std::string>& got, const midi::JackMidiClient& client,
                       const JackServer* server) {
    Delivery d;
    d.sent = sent.size();
    const uint32_t frames = peer.cycleFrames();
    // sent[k] came again: we read a buffer of the peer's again, which JACK
    // makes us do when the peer missed a cycle after writing it, or when it
    // runs one of us twice in a cycle.
    auto repeat = [&](std::size_t k) {
        // A repeat is JACK's when the peer missed either of the two cycles after the write, or
        // when either side ran twice around it.
        const auto w = peer.sentCycle(firstIndex + k);
        const bool missed = w && (peer.cycleLog().ranCycle(*w + frames) == Ran::No ||
                                  peer.cycleLog().ranCycle(*w + 2 * frames) == Ran::No ||
                                  peer.cycleLog().ranTwice(*w) || client.cycleLog().ranTwice(*w) ||
                                  client.cycleLog().ranTwice(*w + frames));
        (missed ? d.jacks : d.unexplained)
            .push_back("a repeat of the peer's message " + std::to_string(firstIndex + k) + Hex(sent[k]) +
                       (missed ? ": the peer missed a cycle after writing it, or JACK ran one of us twice in a "
                                 "cycle, the first time too late"
                               : ", and both ran the cycles after it was written once each"));
    };
    // Handles an arrival that matches nothing recent: any earlier message with the same bytes,
    // however far back, still makes it a repeat.
    auto stray = [&](std::size_t before, const std::string& message) {
        std::size_t k = before;
        while (k > 0 && sent[k - 1] != message) --k;
        if (k > 0)
            repeat(k - 1);
        else
            d.unexplained.push_back("received" + Hex(message) + ", never sent");
    };
    std::size_t j = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::size_t index = firstIndex + i;
        const std::string what = "the peer's message " + std::to_string(index) + Hex(sent[i]);
        const auto w = peer.sentCycle(index);
        while (j < got.size() && got[j] != sent[i]) {
            if (const std::size_t k = RecentlySent(sent, i, got[j]); k < i)
                repeat(k);
            else if (StillToCome(sent, i, got[j]))
                break;
            else
                stray(i, got[j]);
            ++j;
        }
        if (j < got.size() && got[j] == sent[i]) {
            ++d.arrived;
            ++j;
            while (!AlsoSentNext(sent, i) && j < got.size() && got[j] == sent[i]) {
                repeat(i);
                ++j;
            }
            continue;
        }
        // With no record of the peer writing it, no cycle can be blamed.
        if (!w) {
            d.unexplained.push_back(what + " was never written by the peer");
            continue;
        }
        const Ran inCycle = client.cycleLog().ranCycle(*w);
        const Ran next = client.cycleLog().ranCycle(*w + frames);
        const std::string cycles = "written in cycle " + std::to_string(*w) + "; our client " + Said(inCycle) +
                                   " that cycle and " + Said(next) + " the next";
        // Our client missing the cycle written or the next is JACK's loss; having run both, the
        // loss is ours.
        if (inCycle == Ran::No || next == Ran::No)
            d.jacks.push_back(what + " lost: " + cycles);
        else
            d.ours.push_back(what + " lost: " + cycles);
    }
    for (; j < got.size(); ++j) stray(sent.size(), got[j]);
    Finish(d, CycleCounts("our client", client.cycleLog()) + "; " + peer.cycleReport(), server);
    return d;
}

// Polls `got` until our client is more than three cycles past the peer's last write, then allows
// up to 200 ms more for what it took to be handed on, and stops early once as many messages as
// were sent are in.
Delivery AwaitArrivals(const JackPeer& peer, std::size_t firstIndex, const std::vector<std::string>& sent,
                       const std::function<std::vector<std::string>()>& got, const midi::JackMidiClient& client,
                       const JackServer* server, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const uint32_t frames = peer.cycleFrames();
    auto pastLast = [&] {
        // With nothing sent there is nothing to wait past.
        if (sent.empty()) return true;
        const auto last = peer.sentCycle(firstIndex + sent.size() - 1);
        if (!last) return false;  // not all written yet
        const uint32_t ours = client.cycleLog().lastCycleStart();
        return static_cast<int32_t>(ours - *last) > static_cast<int32_t>(3 * frames);
    };
    // Once our client is past them, what it took still has to be handed on
    // (to the window, say): a short while more.
    std::optional<Clock::time_point> past;
    std::vector<std::string> all = got();
    while (Clock::now() < deadline) {
        if (!past && pastLast()) past = Clock::now();
        if (past && (all.size() >= sent.size() || Clock::now() - *past > std::chrono::milliseconds(200))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        all = got();
    }
    return CheckArrivals(peer, firstIndex, sent, all, client, server);
}

// Returns a description of the first cycle, among the write cycle and the next of messages first
// to first+count-1, that our client missed. Returns an empty string when it missed none, or when
// none of them was written.
std::string MissedByOurClient(const JackPeer& peer, std::size_t first, std::size_t count,
                              const midi::JackMidiClient& client) {
    const uint32_t frames = peer.cycleFrames();
    for (std::size_t i = first; i < first + count; ++i) {
        const auto w = peer.sentCycle(i);
        if (!w) continue;
        for (uint32_t cycle : {*w, *w + frames})
            if (client.cycleLog().ranCycle(cycle) == Ran::No)
                return "our client missed cycle " + std::to_string(cycle) + ", in which " + peer.clientName() +
                       "'s message " + std::to_string(i) + " was to be read";
    }
    return {};
}

// Tries at most three times. Each attempt takes the peer's count before sending, so
// MissedByOurClient looks only at this attempt's messages. A failed peer.send returns false
// without setting `why`.
bool SendUntil(JackPeer& peer, const std::vector<std::string>& messages, const midi::JackMidiClient& client,
               const std::function<bool()>& done, std::string* why) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::size_t first = peer.sentCount();
        for (const auto& m : messages)
            if (!peer.send(m)) return false;
        // qWaitFor lets the window's events run while `done` is polled.
        if (QTest::qWaitFor(done, 5000)) return true;
        // Sent again only when it was JACK's loss.
        const std::string missed = MissedByOurClient(peer, first, messages.size(), client);
        const std::string counts = CycleCounts("our client", client.cycleLog()) + "; " + peer.cycleReport();
        if (missed.empty()) {
            if (why) *why = "our client ran every cycle the peer wrote them in; " + counts;
            return false;
        }
        std::cout << "[ JACK'S  ] " << missed << ": sent again; " << counts << "\n";
    }
    if (why) *why = "JACK lost them three times";
    return false;
}

// Fails the test unless the delivery is ok. Forgiven JACK losses are still printed, so they show
// in the log.
void ExpectDelivered(const Delivery& delivery, const std::string& who) {
    EXPECT_TRUE(delivery.ok()) << who << ": " << delivery.report;
    // VT_JACK_REPORT=1 tells every report, for counting the cases over many runs.
    static const bool always = std::getenv("VT_JACK_REPORT") != nullptr;
    if (delivery.ok() && (always || !delivery.jacks.empty()))
        std::cout << "[ JACK'S  ] " << who << ": " << delivery.report;
}

// Finds our JACK client either directly in a JACK backend or, recursing, inside a SystemBackend's
// backends; the first one found wins, and null means there is no JACK client.
std::shared_ptr<const midi::JackMidiClient> JackClientOf(const std::shared_ptr<midi::MidiBackend>& backend) {
    if (auto jack = std::dynamic_pointer_cast<midi::JackBackend>(backend)) return jack->client();
    if (auto system = std::dynamic_pointer_cast<midi::SystemBackend>(backend))
        for (auto& s : system->systems())
            if (auto client = JackClientOf(s)) return client;
    return nullptr;
}

} // namespace vt::test
