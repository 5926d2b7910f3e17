#include "midi/SystemBackend.h"

#include <algorithm>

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

} // namespace vt::midi
