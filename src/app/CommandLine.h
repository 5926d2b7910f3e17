#pragma once
#include <string>
#include <vector>

namespace vt::app {

// What the program's arguments ask for. Velotrak keeps every setting in
// configuration files, so it takes no options beyond --help and --version,
// which print and end the program before any window or display is needed.
struct CommandLineAction {
    enum class Kind {
        Run,     // no arguments: start the window
        Print,   // print `text` on standard output and end with status 0
        Refuse,  // print `text` (one line) on standard error and end with status 2
    };
    Kind kind = Kind::Run;
    std::string text;
    int exitCode = 0;
};

// `args` are the arguments after the program name.
CommandLineAction ParseCommandLine(const std::vector<std::string>& args);

// The version line that --version prints, with its line break:
// "Velotrak 0.69b, 2002.10.16" for an empty `program`, otherwise
// "velotrak-recorder (Velotrak) 0.69b, 2002.10.16" for that program.
std::string VersionText(const std::string& program);

} // namespace vt::app
