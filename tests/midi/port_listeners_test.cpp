// The error and loss functions of a backend's open ports: told once, and
// never called after the port has gone. Plain logic: no MIDI system needed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "midi/alsa/AlsaSeqClient.h"
#include "midi/PortListeners.h"

namespace {

using namespace std::chrono_literals;
using vt::midi::PortListeners;
using vt::midi::SeqAddress;

bool sameClient(SeqAddress gone, SeqAddress p) {
    return p.client == gone.client && (gone.port < 0 || p.port == gone.port);
}

TEST(PortListeners, AFarPortThatGoesIsToldOnceToThePortsThatUseIt) {
    PortListeners<SeqAddress> listeners;
    std::vector<std::string> told;
    auto record = [&](const char* who) {
        return [&told, who](int code, const std::string& text) { told.push_back(std::string(who) + " " + std::to_string(code) + " " + text); };
    };
    listeners.add({20, 0}, "UM-ONE:UM-ONE MIDI 1", record("in"));
    listeners.add({20, 0}, "UM-ONE:UM-ONE MIDI 1", record("out"));
    listeners.add({24, 0}, "VtPeer:in", record("other"));
    listeners.tellGone([](SeqAddress p) { return sameClient({20, -1}, p); }, 1);
    listeners.tellGone([](SeqAddress p) { return sameClient({20, 0}, p); }, 1);
    EXPECT_EQ(told, (std::vector<std::string>{"in 1 MIDI port lost: UM-ONE:UM-ONE MIDI 1 has gone",
                                              "out 1 MIDI port lost: UM-ONE:UM-ONE MIDI 1 has gone"}));
}

// A report in flight on the backend's thread while the window closes the
// port (another client leaving while Velotrak shuts down): removing the
// port returns only after the call has returned, so the window that the
// function posts to is never reached after it has gone.
TEST(PortListeners, RemovingAPortWaitsForACallIntoItsFunctionsThatIsInFlight) {
    struct Case {
        const char* what;
        std::function<void(PortListeners<SeqAddress>&, int id)> report;
    } cases[] = {
        {"its far port has gone",
         [](PortListeners<SeqAddress>& l, int) { l.tellGone([](SeqAddress p) { return p.client == 20; }, 1); }},
        {"a message was lost", [](PortListeners<SeqAddress>& l, int id) { l.tellLoss(id, 6, 1, "refused"); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        PortListeners<SeqAddress> listeners;
        std::atomic<bool> inCall{false}, release{false}, returned{false};
        auto hold = [&] {
            inCall = true;
            while (!release) std::this_thread::sleep_for(1ms);
            returned = true;
        };
        const int id = listeners.add({20, 0}, "UM-ONE:UM-ONE MIDI 1", [&](int, const std::string&) { hold(); });
        listeners.setLossFn(id, [&](std::size_t, int, const std::string&) { hold(); });
        std::thread backend([&] { c.report(listeners, id); });
        while (!inCall) std::this_thread::sleep_for(1ms);
        auto removed = std::async(std::launch::async, [&] {
            listeners.remove(id);
            return returned.load();
        });
        EXPECT_EQ(removed.wait_for(300ms), std::future_status::timeout) << "returned while the call was in flight";
        release = true;
        EXPECT_TRUE(removed.get()) << "returned before the call did";
        backend.join();
        // Gone: nothing more reaches it.
        inCall = false;
        c.report(listeners, id);
        EXPECT_FALSE(inCall);
    }
}

} // namespace
