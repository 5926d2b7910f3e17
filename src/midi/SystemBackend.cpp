#include "midi/SystemBackend.h"

#include <algorithm>
#include <atomic>

#include "app/RunTimeError.h"
#if defined(__linux__)
#include "midi/alsa/AlsaBackend.h"
#include "midi/jack/JackBackend.h"
#else
#include "midi/rtmidi/RtMidiBackend.h"
#endif

namespace vt::midi {

namespace {
bool lists(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
} // namespace

SystemBackend::SystemBackend(std::vector<std::shared_ptr<MidiBackend>> systems) : systems_(std::move(systems)) {}

std::shared_ptr<SystemBackend> SystemBackend::platform(const std::string& clientName) {
#if defined(__linux__)
    std::vector<std::shared_ptr<MidiBackend>> systems{std::make_shared<AlsaBackend>(clientName),
                                                      std::make_shared<JackBackend>(clientName)};
#else
    std::vector<std::shared_ptr<MidiBackend>> systems{std::make_shared<RtMidiBackend>(clientName)};
#endif
    return std::make_shared<SystemBackend>(std::move(systems));
}

namespace {
// Every system's list, one after the other.
std::vector<std::string> allNames(const std::vector<std::shared_ptr<MidiBackend>>& systems,
                                  std::vector<std::string> (MidiBackend::*list)()) {
    std::vector<std::string> all;
    for (auto& system : systems) {
        auto names = ((*system).*list)();
        all.insert(all.end(), names.begin(), names.end());
    }
    return all;
}
} // namespace

bool SystemBackend::cycleCounts(CycleCounts& counts) {
    for (auto& system : systems_)
        if (system->cycleCounts(counts)) return true;
    return false;
}

std::vector<std::string> SystemBackend::inputNames() { return allNames(systems_, &MidiBackend::inputNames); }

std::vector<std::string> SystemBackend::outputNames() { return allNames(systems_, &MidiBackend::outputNames); }

std::string SystemBackend::defaultOutputName() {
    for (auto& system : systems_) {
        auto names = system->outputNames();
        if (!names.empty()) return names.front();
    }
    return kNoDefaultOutput;
}

std::unique_ptr<BackendInput> SystemBackend::openInput(const std::string& name, ReceiveFn onReceive,
                                                       BackendErrorFn onError) {
    for (auto& system : systems_)
        if (lists(system->inputNames(), name)) return system->openInput(name, std::move(onReceive), std::move(onError));
    throw RunTimeError(1, "MIDI input port not found: " + name, "MIDIInput");
}

std::unique_ptr<BackendOutput> SystemBackend::openOutput(const std::string& name, BackendErrorFn onError) {
    for (auto& system : systems_) {
        auto names = system->outputNames();
        if (name.empty() ? !names.empty() : lists(names, name))
            return system->openOutput(name.empty() ? names.front() : name, std::move(onError));
    }
    if (name.empty()) throw RunTimeError(1, "No MIDI output port", "MIDIOutput");
    throw RunTimeError(1, "MIDI output port not found: " + name, "MIDIOutput");
}

namespace {

// The controllers' inputs of several systems as one. Each system hands
// messages on from a thread of its own, while the receiver takes them from
// one thread at a time; so each call holds a flag for as long as it takes
// the message (a copy into a queue). A system's thread may be a realtime
// one that must not wait for another that is held up: it tries for a
// while, far longer than a copy takes, and then drops the message.
class JoinedControlInput : public BackendInput {
public:
    struct Shared {
        ReceiveFn onReceive;
        std::atomic_flag busy;

        void receive(const Bytes& message, FrameTime time) {
            for (int tries = 0; busy.test_and_set(std::memory_order_acquire); ++tries)
                if (tries == 10000) return;
            onReceive(message, time);
            busy.clear(std::memory_order_release);
        }
    };

    void add(std::unique_ptr<BackendInput> input) { inputs_.push_back(std::move(input)); }
    bool empty() const { return inputs_.empty(); }

    bool receivesInRealtime() const override {
        return std::any_of(inputs_.begin(), inputs_.end(), [](auto& in) { return in->receivesInRealtime(); });
    }
    void reportLosses(BackendLossFn fn) override {
        for (auto& in : inputs_) in->reportLosses(fn);
    }

private:
    std::vector<std::unique_ptr<BackendInput>> inputs_;
};

} // namespace

std::unique_ptr<BackendInput> SystemBackend::openControlInput(const std::string& name, ReceiveFn onReceive,
                                                              BackendErrorFn onError) {
    if (!name.empty()) {
        for (auto& system : systems_)
            if (lists(system->inputNames(), name))
                return system->openControlInput(name, std::move(onReceive), std::move(onError));
        throw RunTimeError(1, "MIDI input port not found: " + name, "MIDIInput");
    }
    auto shared = std::make_shared<JoinedControlInput::Shared>();
    shared->onReceive = std::move(onReceive);
    auto joined = std::make_unique<JoinedControlInput>();
    for (auto& system : systems_) {
        try {
            joined->add(system->openControlInput(
                "", [shared](const Bytes& m, FrameTime t) { shared->receive(m, t); }, onError));
        } catch (const RunTimeError&) {
            // A system not running now (no JACK server) has no port to take from.
        }
    }
    return joined;
}

} // namespace vt::midi
