#pragma once
#include <functional>
#include <memory>
#include <string>

#include "recorder/Recorder.h"

namespace vt::recorder {

// The recorder's ports on one MIDI system: an input whose messages go to
// the receive function (on the system's thread), and an output.
class PortSide {
public:
    virtual ~PortSide() = default;  // no receive call after this returns
    // From the recorder's thread; a message that cannot go out is lost.
    virtual void Send(const Bytes& message) = 0;
    // The ports as other programs list them.
    virtual std::string Describe() const = 0;
};

using ReceiveFn = std::function<void(const Bytes&)>;

// Ports "MMC in" and "MMC out" of one client `name` on the ALSA sequencer,
// through the program's sequencer client code. nullptr, with the reason,
// where there is no sequencer.
std::unique_ptr<PortSide> OpenAlsaSide(const std::string& name, ReceiveFn receive, std::string& why);

// The same two ports as one client `name` (JACK renames it when taken) on
// the JACK server that JACK_DEFAULT_SERVER names, through the program's
// JACK client code. nullptr, with the reason, where no server runs. `note`
// hears, once, when the server stops.
std::unique_ptr<PortSide> OpenJackSide(const std::string& name, ReceiveFn receive,
                                       std::function<void(const std::string&)> note, std::string& why);

} // namespace vt::recorder
