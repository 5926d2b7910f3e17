#pragma once
#include <functional>
#include <memory>

#include "midi/MidiPorts.h"

namespace vt::ui {

// A wakeup for the window's thread: ring() writes to a descriptor (an
// eventfd on Linux, a pipe elsewhere) that the window's event loop watches,
// and the loop then runs `onRing` once for the rings it found. One write
// neither waits for a lock nor allocates, so JACK's process thread may ring
// it; posting a call to the window would do both. nullptr where the event
// loop cannot watch a descriptor.
std::unique_ptr<midi::Wakeup> MakeWindowWakeup(std::function<void()> onRing);

} // namespace vt::ui
