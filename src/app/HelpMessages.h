#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/SharedState.h"

namespace vt::app {

// The text of Help menu item Index (0 Help, 2 Hot Keys, 4 Jog / Scrub,
// 6 Auto Punch, 8 About); nothing for the separators or any other index.
// Line breaks are st.CrLf.
std::optional<std::string> HelpMessage(int16_t Index, const SharedState& st);

// The distribution notice of the License menu.
std::string LicenseNotice(const SharedState& st);

} // namespace vt::app
