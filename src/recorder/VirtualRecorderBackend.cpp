/*
 * Wraps a system MIDI backend and adds one port pair, kDeviceName, leading to an in-process
 * RecorderRunner. The name lists and the open calls pass every other name on to the system
 * backend. Opening the virtual output gives an Output whose send hands the message to the runner.
 * Opening the virtual input registers an Input in inputs_, and Deliver, the runner's send
 * function, passes each message the recorder sends to every registered input under inputsMutex_.
 * An Input removes itself from that list when destroyed.
 */
#include "recorder/VirtualRecorderBackend.h"

#include <algorithm>

namespace vt::recorder {

// A substring test, so any name containing it counts, whatever comes before or after.
bool IsLoopbackPort(const std::string& name) { return name.find("Midi Through") != std::string::npos; }

namespace {
// The system's ports, then ours, then the loopbacks.
std::vector<std::string> WithOurs(const std::vector<std::string>& system) {
    // System ports {"A", "Midi Through Port-0", "B"} give {"A", "B", "Virtual recorder", "Midi
    // Through Port-0"}.
    std::vector<std::string> names;
    for (const auto& n : system)
        if (!IsLoopbackPort(n)) names.push_back(n);
    names.push_back(VirtualRecorderBackend::kDeviceName);
    for (const auto& n : system)
        if (IsLoopbackPort(n)) names.push_back(n);
    return names;
}
} // namespace

struct VirtualRecorderBackend::Input : midi::BackendInput {
    VirtualRecorderBackend& backend;
    midi::ReceiveFn onReceive;
    Input(VirtualRecorderBackend& b, midi::ReceiveFn r) : backend(b), onReceive(std::move(r)) {}
    ~Input() override {
        // Once this returns the recorder calls onReceive no more.
        std::lock_guard lock(backend.inputsMutex_);
        auto& v = backend.inputs_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
};

struct VirtualRecorderBackend::Output : midi::BackendOutput {
    RecorderRunner& runner;
    explicit Output(RecorderRunner& r) : runner(r) {}
    // With the manual clock the recorder obeys on this thread, so its replies reach the inputs
    // through Deliver before send returns.
    void send(const midi::Bytes& message) override { runner.Receive(message); }
};

VirtualRecorderBackend::VirtualRecorderBackend(std::shared_ptr<midi::MidiBackend> system,
                                               RecorderRunner::Clock clock)
    : system_(std::move(system)),
      runner_(std::make_unique<RecorderRunner>(clock, [this](const Bytes& m) { Deliver(m); })) {}

// Resetting in the body stops the runner's thread before any member goes, so Deliver never runs on
// a destroyed list.
VirtualRecorderBackend::~VirtualRecorderBackend() { runner_.reset(); }

void VirtualRecorderBackend::Deliver(const Bytes& message) {
    std::lock_guard lock(inputsMutex_);
    // The lock is held while each callback runs, so an onReceive must not destroy or open an input
    // on this backend.
    for (Input* in : inputs_)
        if (in->onReceive) in->onReceive(message);
}

std::vector<std::string> VirtualRecorderBackend::inputNames() { return WithOurs(system_->inputNames()); }

std::vector<std::string> VirtualRecorderBackend::outputNames() { return WithOurs(system_->outputNames()); }

std::string VirtualRecorderBackend::DefaultOutput(const std::vector<std::string>& systemOutputs) const {
    for (const auto& n : systemOutputs)
        if (!IsLoopbackPort(n)) return n;
    return kDeviceName;
}

std::string VirtualRecorderBackend::defaultOutputName() { return DefaultOutput(system_->outputNames()); }

std::unique_ptr<midi::BackendInput> VirtualRecorderBackend::openInput(const std::string& name,
                                                                      midi::ReceiveFn onReceive,
                                                                      midi::BackendErrorFn onError) {
    if (name != kDeviceName) return system_->openInput(name, std::move(onReceive), std::move(onError));
    auto input = std::make_unique<Input>(*this, std::move(onReceive));
    std::lock_guard lock(inputsMutex_);
    inputs_.push_back(input.get());
    return input;
}

std::unique_ptr<midi::BackendOutput> VirtualRecorderBackend::openOutput(const std::string& name,
                                                                        midi::BackendErrorFn onError) {
    // An empty name takes the default: with only {"Midi Through Port-0"} on the system, that is
    // the virtual recorder.
    const std::string target = name.empty() ? DefaultOutput(system_->outputNames()) : name;
    if (target != kDeviceName) return system_->openOutput(target, std::move(onError));
    return std::make_unique<Output>(*runner_);
}

} // namespace vt::recorder
