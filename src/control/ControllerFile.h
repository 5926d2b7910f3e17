#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/Bindings.h"

namespace vt::control {

// The controller's lines of a set-up file (the syntax is described at the
// top of ControllerFile.cpp).

// `<event>` of a Bind line: "cc:64:1", "note:60:any", "mmc:play".
std::string TriggerId(const Trigger& t);
std::optional<Trigger> TriggerFromId(std::string_view id);

// What the file says about the controller.
struct ControllerSettings {
    std::optional<std::string> port;  // ControlPort=, when the file has it
    Bindings bindings;
    // Bind and ControlPort lines that were not applied, each with why.
    struct Skipped {
        std::string line;
        std::string reason;
    };
    std::vector<Skipped> skipped;
};

// The lines after the section line "[Controller]": ControlPort= when a
// port is named, then one Bind= line per binding in command order. Empty
// when there is neither a port nor a binding, so that no section is
// written.
std::vector<std::string> WriteControllerLines(const std::string& port, const Bindings& bindings);

// Reads the Bind= and ControlPort= lines of a file (wherever they stand, as
// every key of the file is recognised); every other line is left to the
// file's reader. A later Bind line for the same command or the same event
// replaces the earlier one.
ControllerSettings ReadControllerLines(const std::vector<std::string>& lines);

} // namespace vt::control
