/*
 * Decides from the arguments whether the program runs, prints its help or version, or refuses, and
 * builds the text for each case. ParseCommandLine accepts only a lone --help or --version. Any
 * other argument list gives Refuse with status 2 and a one-line message, in which Printable
 * escapes the offending argument. VersionText takes the title, version and date from a freshly
 * constructed SharedState.
 */
#include "app/CommandLine.h"

#include "app/SharedState.h"

namespace vt::app {
namespace {

const char* const kHelp =
    "Usage: velotrak [--help | --version]\n"
    "Remote control for modular digital multitrack recorders over MIDI Machine\n"
    "Control: transport, locate points, automatic punch and loop, track arming,\n"
    "and the recorder's time code, in one window.\n"
    "\n"
    "Velotrak takes no other arguments. Its settings are kept in configuration\n"
    "files (*.ini) in the folder it is started in: it starts with the file named\n"
    "in velotrak_lastcfg.txt there, otherwise with velotrak_cfgdef.ini. The\n"
    "trace is saved there as Velotrak_Trace.txt. The desktop entry starts it\n"
    "through velotrak-launch, in the folder ~/Velotrak.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "See velotrak(1) and the user's guide.\n";

// The argument as it can be shown on one line: control characters (a line
// break, an escape sequence) are written as \xHH.
std::string Printable(const std::string& arg) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : arg) {
        // DEL is escaped too. Bytes from 0x80 up pass through unchanged, so UTF-8 text stays
        // readable: a line break becomes \x0a and ESC becomes \x1b.
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

std::string VersionText(const std::string& program) {
    // Default-constructed, so the texts are the member initializers; the window's instance is not
    // consulted.
    const SharedState texts;  // the program texts as start-up sets them
    const std::string name = program.empty() ? texts.ProgramTitle : program + " (" + texts.ProgramTitle + ")";
    return name + " " + texts.ProgramVersion + ", " + texts.ProgramDate + "\n";
}

CommandLineAction ParseCommandLine(const std::vector<std::string>& args) {
    // No arguments at all: the default action is Run, with status 0.
    if (args.empty()) return {};
    const auto refuse = [](const char* what, const std::string& arg) {
        return CommandLineAction{CommandLineAction::Kind::Refuse,
                                 std::string("velotrak: ") + what + " '" + Printable(arg) +
                                     "' (settings are kept in configuration files; see velotrak --help)\n",
                                 2};
    };
    const std::string& first = args.front();
    // The first argument is checked before the count, so "--foo --help" names --foo as unknown.
    if (first != "--help" && first != "--version") return refuse("unknown argument", first);
    // A valid first argument followed by anything, even "--help --help", is refused, and the
    // message names the second argument.
    if (args.size() > 1) return refuse("unexpected argument", args[1]);
    if (first == "--help") return {CommandLineAction::Kind::Print, kHelp, 0};
    // An empty program name gives the bare title form of the version line.
    return {CommandLineAction::Kind::Print, VersionText(""), 0};
}

} // namespace vt::app
