#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "midi/MidiBackend.h"

namespace vt::midi {

// A MIDI system for tests: any number of named devices, every byte sent
// recorded per output, received messages injected by hand, any call made
// to fail on demand, and backend error reports raised on demand.
class FakeBackend : public MidiBackend {
public:
    FakeBackend(std::vector<std::string> inputs = {}, std::vector<std::string> outputs = {});

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    std::string defaultOutputName() override;
    std::unique_ptr<BackendInput> openInput(const std::string& name, ReceiveFn onReceive,
                                            BackendErrorFn onError) override;
    std::unique_ptr<BackendOutput> openOutput(const std::string& name, BackendErrorFn onError) override;

    void setInputs(std::vector<std::string> names);
    void setOutputs(std::vector<std::string> names);
    // Inputs opened from now on under these names say that they receive on
    // a realtime thread, as JACK's do.
    void setRealtimeInputs(std::set<std::string> names);

    // Make a call fail with the given code and text until cleared. Calls:
    // "inputNames", "outputNames", "openInput", "openOutput", "send".
    void failCall(const std::string& call, int code = 1, std::string text = "Device failure");
    void clearFailures();

    // Deliver a message to every open input of that name (on this thread).
    void inject(const std::string& inputName, const Bytes& message, FrameTime time = kNoFrameTime);
    // Deliver to whichever input is open (the first, when several are).
    void inject(const Bytes& message);
    // Raise a backend error report on open ports of that direction.
    void raiseInputError(int code, const std::string& text);
    void raiseOutputError(int code, const std::string& text);
    // Report a loss inside the MIDI system on open ports: input dropped
    // before it was read, or a message of `size` bytes that was sent and
    // then refused.
    void raiseInputLoss(int code, const std::string& text);
    void raiseOutputLoss(std::size_t size, int code, const std::string& text);

    // Everything sent, per output name ("" = default output resolved to its name).
    std::vector<Bytes> sent(const std::string& outputName) const;
    std::vector<Bytes> allSent() const;   // in order, any output
    // The frame each of allSent() was sent for (sendAt); kNoFrameTime: at once.
    std::vector<FrameTime> sentFrames() const;
    // From now on the system runs in cycles and tells these counts.
    void setCycles(CycleCounts counts);
    bool cycleCounts(CycleCounts& counts) override;
    void clearSent();
    int openInputCount() const;
    int outputConnects() const { return outputConnects_; }

private:
    struct OpenIn;
    struct OpenOut;
    friend struct OpenIn;
    friend struct OpenOut;
    void checkFail(const std::string& call, const char* source) const;
    mutable std::mutex mutex_;
    std::vector<std::string> inputs_, outputs_;
    std::set<std::string> realtimeInputs_;
    std::map<std::string, std::pair<int, std::string>> failures_;
    std::vector<OpenIn*> openIns_;
    std::vector<OpenOut*> openOuts_;
    std::vector<std::pair<std::string, Bytes>> sent_;
    std::vector<FrameTime> sentFrames_;  // beside sent_
    bool cycles_ = false;
    CycleCounts counts_;
    int outputConnects_ = 0;
};

} // namespace vt::midi
