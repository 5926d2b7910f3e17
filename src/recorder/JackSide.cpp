#include "recorder/RecorderPorts.h"

namespace vt::recorder {

// The JACK side comes with the program's own JACK client code.
std::unique_ptr<PortSide> OpenJackSide(const std::string&, ReceiveFn, std::string& why) {
    why = "not offered by this build yet";
    return nullptr;
}

} // namespace vt::recorder
