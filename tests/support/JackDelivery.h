#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "midi/jack/JackMidiClient.h"
#include "midi/MidiBackend.h"
#include "support/JackServer.h"

// Tells, for the messages between our JACK client and a test peer, a loss
// or a repeat that JACK made from one that our program made.
//
// JACK runs each client once a cycle. A client whose thread has not begun
// a cycle when the next one begins misses it (JACK reports a late cycle):
//  - what its peers wrote for it in that cycle is gone: a loss, JACK's;
//  - its own output buffer keeps what it wrote the cycle before, and its
//    peers read that again: a repeat, JACK's.
// A callback that JACK woke too late is called twice in one cycle; its
// peers may then read what it wrote twice: a repeat, JACK's too.
// A connection that closes a loop (the peer's output is already connected
// to our input) is read one cycle late, so the cycle after the one a
// message was written in counts too.
//
// Ours are: a message our client was given and never wrote (or counted
// otherwise than given), one written while our output port was connected
// to nothing, and one the peer sent in a cycle our client ran that never
// reached our program. Unexplained, and failed as well: one written into
// a connected cycle the peer ran and still not received, and anything
// received that was never sent. JACK's are forgiven only when the receiver
// missed the cycle, or ran it twice, the first time too late (and a peer
// also had JACK report late cycles), repeats
// only as above; each case is named in the report, so a test's output
// says which one happened.
namespace vt::test {

// A message given to our client for one peer: its number as the client
// counts them (JackMidiClient::sendCounts().queued just before it was
// sent) and its bytes.
struct SentMessage {
    uint64_t number = 0;
    std::string bytes;
};

struct Delivery {
    std::size_t sent = 0;
    std::size_t arrived = 0;           // once each, repeats left out
    std::vector<std::string> ours;     // losses and faults of our program
    std::vector<std::string> jacks;    // losses and repeats that JACK made
    std::vector<std::string> unexplained;
    bool ok() const { return ours.empty() && unexplained.empty(); }
    // Every case found, with the cycle counts of both sides.
    std::string report;
};

// Waits (at most `limit`) until our client has written every message it
// was given and the peer has received them all or has run two cycles past
// the last one written; then tells what became of each message of `sent`,
// which must be all that was sent to this peer, in order.
Delivery AwaitDelivery(const midi::JackMidiClient& client, const std::vector<SentMessage>& sent, JackPeer& peer,
                       const JackServer* server = nullptr, std::chrono::milliseconds limit = std::chrono::seconds(10));

// What became of the messages the peer sent to our client: `sent` as the
// peer sent them from its `firstIndex`-th message on (see
// JackPeer::sentCycle), `got` as our program handed them on, in order.
Delivery CheckArrivals(const JackPeer& peer, std::size_t firstIndex, const std::vector<std::string>& sent,
                       const std::vector<std::string>& got, const midi::JackMidiClient& client,
                       const JackServer* server = nullptr);

// Waits (at most `limit`) until `got()` holds all of `sent`, or our client
// has run three cycles past the one in which the peer wrote the last of
// them; then tells as CheckArrivals. `got` may run the window's events.
Delivery AwaitArrivals(const JackPeer& peer, std::size_t firstIndex, const std::vector<std::string>& sent,
                       const std::function<std::vector<std::string>()>& got, const midi::JackMidiClient& client,
                       const JackServer* server = nullptr,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

// Empty when our client ran every cycle in which the peer wrote its
// messages `first` to `first + count - 1` (and the cycle after each);
// otherwise which one it missed: JACK may have lost that message.
std::string MissedByOurClient(const JackPeer& peer, std::size_t first, std::size_t count,
                              const midi::JackMidiClient& client);

// Has `peer` send `messages` and runs the window's events until `done()`
// holds (at most 5 s a try). Only when our client missed a cycle in which
// the peer wrote one of them (JACK lost it; told on the test's output) are
// they sent again, twice at most. False when never done; `why` then says
// what became of them.
bool SendUntil(JackPeer& peer, const std::vector<std::string>& messages, const midi::JackMidiClient& client,
               const std::function<bool()>& done, std::string* why = nullptr);

// Fails the running test on a loss of ours or one unexplained, and tells
// on the test's output which of JACK's it forgave (`who`: the receiver).
void ExpectDelivered(const Delivery& delivery, const std::string& who);

// The JACK client of a backend that reaches JACK (directly or as one of a
// SystemBackend's systems); nullptr when none.
std::shared_ptr<const midi::JackMidiClient> JackClientOf(const std::shared_ptr<midi::MidiBackend>& backend);

} // namespace vt::test
