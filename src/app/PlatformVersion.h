#pragma once
#include <string>

namespace vt {

// Asks the operating system who it is. Each platform has its own version of
// this file's source; everything that differs between platforms in the
// start-up check stays here. False when the query itself fails.
bool QueryPlatformVersion(std::string& description);

} // namespace vt
