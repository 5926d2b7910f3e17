#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include "recorder/RecorderPorts.h"

namespace vt::recorder {

namespace {

void IgnoreRtMidiError(RtMidiError::Type, const std::string&, void*) {}

class AlsaSide : public PortSide {
public:
    AlsaSide(const std::string& name, ReceiveFn receive)
        : receive_(std::move(receive)), in_(RtMidi::LINUX_ALSA, name), out_(RtMidi::LINUX_ALSA, name), name_(name) {
        in_.ignoreTypes(false, false, true);  // SysEx wanted; clock and sensing not
        in_.setCallback(&AlsaSide::OnMessage, this);
        in_.openVirtualPort("MMC in");
        out_.openVirtualPort("MMC out");
        // From here on RtMidi reports instead of throwing; a send that fails
        // is lost like any message to a port that went away.
        in_.setErrorCallback(&IgnoreRtMidiError, nullptr);
        out_.setErrorCallback(&IgnoreRtMidiError, nullptr);
    }
    ~AlsaSide() override {
        in_.cancelCallback();
        in_.closePort();
        out_.closePort();
    }

    void Send(const Bytes& message) override {
        out_.sendMessage(reinterpret_cast<const unsigned char*>(message.data()), message.size());
    }
    std::string Describe() const override {
        return "ALSA sequencer: \"" + name_ + ":MMC in\" takes MMC, \"" + name_ + ":MMC out\" sends time code";
    }

private:
    // On RtMidi's thread.
    static void OnMessage(double, std::vector<unsigned char>* message, void* self) {
        if (!message || message->empty()) return;
        try {
            static_cast<AlsaSide*>(self)->receive_(Bytes(message->begin(), message->end()));
        } catch (...) {
            // Nothing unwinds into RtMidi's thread.
        }
    }

    ReceiveFn receive_;
    RtMidiIn in_;
    RtMidiOut out_;
    std::string name_;
};

} // namespace

std::unique_ptr<PortSide> OpenAlsaSide(const std::string& name, ReceiveFn receive, std::string& why) {
    // Where the kernel has no sequencer, trying prints alsa-lib's complaints.
    if (::access("/dev/snd/seq", F_OK) != 0) {
        why = "no sequencer on this system (/dev/snd/seq is missing)";
        return nullptr;
    }
    try {
        return std::make_unique<AlsaSide>(name, std::move(receive));
    } catch (const std::exception& e) {
        why = e.what();
        return nullptr;
    }
}

} // namespace vt::recorder
