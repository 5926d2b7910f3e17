/*
 * Fills the description with the kernel's system name and release from uname, and leaves it
 * untouched on failure.
 */
#include "app/PlatformVersion.h"

#include <sys/utsname.h>

namespace vt {

bool QueryPlatformVersion(std::string& description) {
    struct utsname info {};
    if (uname(&info) != 0) return false;
    description = std::string(info.sysname) + " " + info.release;
    return true;
}

} // namespace vt
