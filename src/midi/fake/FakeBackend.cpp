/*
 * Simulates a MIDI system in memory for tests. Named device lists stand in for real ports. Opening
 * a port yields an OpenIn or OpenOut that adds itself to openIns_ or openOuts_ and removes itself
 * in its destructor. Sends append to a log kept under one mutex, and the sent, allSent and
 * sentFrames queries read that log back. inject and the raise methods reach open ports through
 * those lists, copying callbacks under the lock and calling them after releasing it, while
 * failCall arms a named call so checkFail throws on entry until clearFailures.
 */
#include "midi/fake/FakeBackend.h"

#include <algorithm>

#include "app/RunTimeError.h"

namespace vt::midi {

// Holds the callbacks of one opened input. The backend it points to must outlive it, since the
// destructor locks the backend's mutex and erases this pointer from openIns_.
struct FakeBackend::OpenIn : BackendInput {
    FakeBackend* backend;
    std::string name;
    ReceiveFn onReceive;
    BackendErrorFn onError;
    // Set once when the port is opened, so a later setRealtimeInputs leaves ports already open
    // unchanged.
    bool realtime = false;
    OpenIn(FakeBackend* b, std::string n, ReceiveFn r, BackendErrorFn e)
        : backend(b), name(std::move(n)), onReceive(std::move(r)), onError(std::move(e)) {}
    BackendLossFn onLoss;
    bool receivesInRealtime() const override { return realtime; }
    void reportLosses(BackendLossFn fn) override {
        std::lock_guard lock(backend->mutex_);
        onLoss = std::move(fn);
    }
    ~OpenIn() override {
        std::lock_guard lock(backend->mutex_);
        auto& v = backend->openIns_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
};

struct FakeBackend::OpenOut : BackendOutput {
    FakeBackend* backend;
    std::string name;
    BackendErrorFn onError;
    BackendLossFn onLoss;
    OpenOut(FakeBackend* b, std::string n, BackendErrorFn e)
        : backend(b), name(std::move(n)), onError(std::move(e)) {}
    void reportLosses(BackendLossFn fn) override {
        std::lock_guard lock(backend->mutex_);
        onLoss = std::move(fn);
    }
    ~OpenOut() override {
        std::lock_guard lock(backend->mutex_);
        auto& v = backend->openOuts_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    // Immediate sends are recorded with kNoFrameTime, so sentFrames tells them apart from sendAt
    // calls.
    void send(const Bytes& message) override { sendAt(message, kNoFrameTime); }
    void sendAt(const Bytes& message, FrameTime frame) override {
        // Checked before taking the lock because checkFail locks mutex_ itself and std::mutex is
        // not recursive; a failing send records nothing.
        backend->checkFail("send", "MIDIOutput");
        std::lock_guard lock(backend->mutex_);
        // sent_ and sentFrames_ grow together, so entry i of sentFrames belongs to entry i of
        // allSent.
        backend->sent_.emplace_back(name, message);
        backend->sentFrames_.push_back(frame);
    }
};

FakeBackend::FakeBackend(std::vector<std::string> inputs, std::vector<std::string> outputs)
    : inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}

void FakeBackend::checkFail(const std::string& call, const char* source) const {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(call);
    if (it != failures_.end()) throw RunTimeError(it->second.first, it->second.second, source);
}

std::vector<std::string> FakeBackend::inputNames() {
    checkFail("inputNames", "MIDIInput");
    std::lock_guard lock(mutex_);
    return inputs_;
}

std::vector<std::string> FakeBackend::outputNames() {
    checkFail("outputNames", "MIDIOutput");
    std::lock_guard lock(mutex_);
    return outputs_;
}

std::string FakeBackend::defaultOutputName() {
    std::lock_guard lock(mutex_);
    // Never consults failures_; with no outputs it returns a fixed name that openOutput would then
    // reject as not found.
    return outputs_.empty() ? std::string("Default output") : outputs_.front();
}

std::unique_ptr<BackendInput> FakeBackend::openInput(const std::string& name, ReceiveFn onReceive,
                                                     BackendErrorFn onError) {
    checkFail("openInput", "MIDIInput");
    std::lock_guard lock(mutex_);
    // Names may repeat: opening the same input twice gives two ports, and inject by name delivers
    // to both.
    if (std::find(inputs_.begin(), inputs_.end(), name) == inputs_.end())
        throw RunTimeError(1, "MIDI input device not found: " + name, "MIDIInput");
    auto port = std::make_unique<OpenIn>(this, name, std::move(onReceive), std::move(onError));
    port->realtime = realtimeInputs_.count(name) != 0;
    openIns_.push_back(port.get());
    return port;
}

std::unique_ptr<BackendOutput> FakeBackend::openOutput(const std::string& name, BackendErrorFn onError) {
    checkFail("openOutput", "MIDIOutput");
    std::lock_guard lock(mutex_);
    // An empty name resolves to the first output, and the port records sends under that resolved
    // name; with outputs {"A","B"} and name "", sends appear under "A".
    std::string resolved = name;
    if (resolved.empty()) {
        if (outputs_.empty()) throw RunTimeError(1, "No MIDI output device", "MIDIOutput");
        resolved = outputs_.front();
    } else if (std::find(outputs_.begin(), outputs_.end(), name) == outputs_.end()) {
        throw RunTimeError(1, "MIDI output device not found: " + name, "MIDIOutput");
    }
    auto port = std::make_unique<OpenOut>(this, resolved, std::move(onError));
    openOuts_.push_back(port.get());
    // Counts every successful open, including reopening the same output, so tests can observe
    // reconnects.
    ++outputConnects_;
    return port;
}

void FakeBackend::setInputs(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    inputs_ = std::move(names);
}

void FakeBackend::setRealtimeInputs(std::set<std::string> names) {
    std::lock_guard lock(mutex_);
    realtimeInputs_ = std::move(names);
}

void FakeBackend::setOutputs(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    outputs_ = std::move(names);
}

void FakeBackend::failCall(const std::string& call, int code, std::string text) {
    std::lock_guard lock(mutex_);
    failures_[call] = {code, std::move(text)};
}

void FakeBackend::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

void FakeBackend::inject(const std::string& inputName, const Bytes& message, FrameTime time) {
    // Callbacks are copied under the lock and called after it is released, so a callback may open
    // or close ports or inject again without deadlocking on mutex_.
    std::vector<ReceiveFn> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto* in : openIns_)
            if (in->name == inputName) targets.push_back(in->onReceive);
    }
    for (auto& fn : targets) fn(message, time);
}

void FakeBackend::inject(const Bytes& message) {
    ReceiveFn target;
    {
        std::lock_guard lock(mutex_);
        // With no input open the message is dropped; otherwise only the oldest open input receives
        // it.
        if (openIns_.empty()) return;
        target = openIns_.front()->onReceive;
    }
    target(message);
}

void FakeBackend::raiseInputError(int code, const std::string& text) {
    std::vector<BackendErrorFn> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto* in : openIns_) targets.push_back(in->onError);
    }
    // Ports opened without an error function are skipped.
    for (auto& fn : targets)
        if (fn) fn(code, text);
}

void FakeBackend::raiseOutputError(int code, const std::string& text) {
    std::vector<BackendErrorFn> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto* out : openOuts_) targets.push_back(out->onError);
    }
    for (auto& fn : targets)
        if (fn) fn(code, text);
}

void FakeBackend::raiseInputLoss(int code, const std::string& text) {
    std::vector<BackendLossFn> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto* in : openIns_) targets.push_back(in->onLoss);
    }
    // Input losses always report a size of 0.
    for (auto& fn : targets)
        if (fn) fn(0, code, text);
}

void FakeBackend::raiseOutputLoss(std::size_t size, int code, const std::string& text) {
    std::vector<BackendLossFn> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto* out : openOuts_) targets.push_back(out->onLoss);
    }
    for (auto& fn : targets)
        if (fn) fn(size, code, text);
}

// Returns copies in send order, filtered by resolved output name; an unknown name gives an empty
// list.
std::vector<Bytes> FakeBackend::sent(const std::string& outputName) const {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> out;
    for (auto& [name, msg] : sent_)
        if (name == outputName) out.push_back(msg);
    return out;
}

std::vector<Bytes> FakeBackend::allSent() const {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> out;
    for (auto& p : sent_) out.push_back(p.second);
    return out;
}

std::vector<FrameTime> FakeBackend::sentFrames() const {
    std::lock_guard lock(mutex_);
    return sentFrames_;
}

void FakeBackend::clearSent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
    sentFrames_.clear();
}

void FakeBackend::setCycles(CycleCounts counts) {
    std::lock_guard lock(mutex_);
    cycles_ = true;
    counts_ = counts;
}

bool FakeBackend::cycleCounts(CycleCounts& counts) {
    std::lock_guard lock(mutex_);
    // When setCycles was never called, counts is left untouched and false is returned.
    if (cycles_) counts = counts_;
    return cycles_;
}

int FakeBackend::openInputCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(openIns_.size());
}

} // namespace vt::midi
