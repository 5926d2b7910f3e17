/*
 * Supplies the texts of the Help and License menus, built from fixed lines joined by the state's
 * line-break string. HelpMessage maps each even menu index from 0 to 8 to its text and returns
 * nullopt for every other index, so the separators between the items get no text. Lines puts a
 * break after every line, the last one included, so every text ends with a break except the help
 * text of index 0, which closes with its signature. LicenseNotice follows its paragraphs with
 * contact lines, each indented.
 */
#include "app/HelpMessages.h"

#include <initializer_list>

namespace vt::app {
namespace {

// Each line followed by a line break; "" is a blank line.
std::string Lines(std::initializer_list<const char*> lines, const std::string& crLf) {
    std::string text;
    // Adding a C string to std::string yields a std::string; an empty entry becomes a bare break,
    // which makes a blank line.
    for (const char* line : lines) text += line + crLf;
    return text;
}

} // namespace

std::optional<std::string> HelpMessage(int16_t Index, const SharedState& st) {
    // Each case builds its text in its own call, so a changed CrLf shows in the next message.
    const std::string& nl = st.CrLf;
    switch (Index) {
    case 0:  // the signature line ends the text without a line break
        return Lines({"This application is pretty much self explanatory. I didn't",
                      "bother with a help guide because most folks wouldn't RTFM",
                      "anyway. Just poke at stuff and observe the application's",
                      "behavior. That should give you a clue with the possible",
                      "exception of Debug mode which, if programming is familiar",
                      "territory, will be obvious. Otherwise you are on your own.", ""},
                     nl) +
               "...................... The Management";
    // One hot key per line, spaced exactly as stored; nothing aligns the columns.
    case 2:
        return Lines({"space bar - Play / Stop", "r   - REC", "w - REW", "f   - FF", "j   - jog On / Off",
                      "h  - jog REV", "k   - jog FWD", "1  - locate 1", "2  - locate 2", "3  - locate 3",
                      "4  - locate 4", "5  - locate 5", "Del - delete chosen locate 5 entry", "^1 MTC jam input locate 1", "^2 MTC jam input locate 2",
                      "^3 MTC jam input locate 3", "^4 MTC jam input locate 4", "^5 MTC jam input locate 5"},
                     nl);
    // A single paragraph, wrapped at fixed points.
    case 4:
        return Lines({"Use the j hot key to enable the jog / scrub function.",
                      "Jog with the h & k hot keys. To scrub move the mouse pointer",
                      "over the yellow Jog indicator. Click and hold the left mouse",
                      "button. Now drag right for scrub forward and drag left for",
                      "scrub reverse. Use the j hot key to turn off the jog / scrub",
                      "function. The scrub sensitivity is dependent on mouse speed",
                      "parameters set in the desktop's mouse settings."},
                     nl);
    case 6:
        // The empty entry separates the four locate roles from the note on punch timing.
        return Lines({"Loc 1 - use for pre punch roll.", "Loc 2 - punch in point.", "Loc 3 - punch out point.",
                      "Loc 4 - auto loop to Loc 1 point.", "", "Due to timing limitations", "Auto Punch will not work",
                      "when starting playback at", "Loc 2. Playback should", "start before Loc 2."},
                     nl);
    // Title, version and date each on their own line, then a blank line before the two credit
    // lines.
    case 8:
        return st.ProgramTitle + nl + st.ProgramVersion + nl + st.ProgramDate + nl + nl +
               Lines({"Written by the Velotrak developers", "Made by the Velotrak project"}, nl);
    // Covers the odd separator indices 1, 3, 5 and 7, negatives, and anything above 8.
    default:
        return std::nullopt;
    }
}

std::string LicenseNotice(const SharedState& st) {
    // The contact lines are pushed 26 columns to the right of the notice's text.
    const std::string indent(26, ' ');
    std::string text = Lines({"Velotrak may be copied and given to others free of charge,",
                              "as long as it is passed on whole and unchanged, with this",
                              "notice. It may not be sold or bundled with anything sold",
                              "without the written consent of the Velotrak project.",
                              "",
                              "Velotrak comes with no warranty of any kind. Whoever uses",
                              "it does so at their own risk: the authors are not liable",
                              "for lost takes, damaged tapes or anything else.",
                              "",
                              "Questions, reports and requests for consent to:"},
                             st.CrLf);
    // Every contact line ends with a break, so the notice itself ends with one.
    for (const char* line :
         {"The Velotrak project", "c/o The Velotrak developers", "Studio Lane 1", "Tapeton", "Example Land"})
        text += indent + line + st.CrLf;
    return text;
}

} // namespace vt::app
