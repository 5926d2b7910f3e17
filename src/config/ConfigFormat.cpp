/*
 * Maps setting names to keys, reads a configuration one setting at a time, and builds the lines a
 * save writes. SettingReader keeps two values across calls: pos_, the next line to look at, and
 * index_, the last parenthesised index read. peekValue runs the same nextSettingLine scan as
 * next() but leaves pos_ where it is. WriteLines writes its sections in a fixed order, with the
 * optional ones last.
 */
#include "config/ConfigFormat.h"

#include <string_view>
#include <utility>

#include "config/ConfigValues.h"

namespace vt::config {

namespace {

// FindKey searches this table in order and compares names exactly, so a new Key needs an entry
// here before the reader can apply it.
constexpr std::pair<std::string_view, Key> kKeys[] = {
    {"HelpFile", Key::HelpFile},
    {"ProgDisplayMode", Key::ProgDisplayMode},
    {"MidiInDev", Key::MidiInDev},
    {"MidiInPort", Key::MidiInPort},
    {"MidiOutDev", Key::MidiOutDev},
    {"MidiOutPort", Key::MidiOutPort},
    {"MidiDevID", Key::MidiDevID},
    {"MidiDevIDLock", Key::MidiDevIDLock},
    {"MDM_TrkMode", Key::MDM_TrkMode},
    {"MDM_DevType", Key::MDM_DevType},
    {"Locate", Key::Locate},
    {"AutoPunchLeadTime", Key::AutoPunchLeadTime},
    {"Locate_Event", Key::Locate_Event},
    {"Track", Key::Track},
    {"ScrubSensitivityNdx", Key::ScrubSensitivityNdx},
    {"OneTouchRecord", Key::OneTouchRecord},
    {"AlwaysOnTop", Key::AlwaysOnTop},
    {"Program_Debug_Mode", Key::Program_Debug_Mode},
    {"OscPort", Key::OscPort},
    {"OscAllow", Key::OscAllow},
};

// Section lines such as "[main]" have no "=" and are skipped. Any line with an "=" that is not a
// comment counts, even one starting with "[".
bool IsSettingLine(const std::string& line) {
    return !line.empty() && line.front() != ';' && line.find('=') != std::string::npos;
}

} // namespace

std::optional<Key> FindKey(const std::string& name) {
    for (const auto& [text, key] : kKeys)
        if (name == text) return key;
    return std::nullopt;
}

std::size_t SettingReader::nextSettingLine() const {
    std::size_t p = pos_;
    while (p < lines_.size() && !IsSettingLine(lines_[p])) ++p;
    return p;
}

std::optional<Setting> SettingReader::next() {
    // pos_ moves onto the setting line and then past it, so the next call continues after it.
    pos_ = nextSettingLine();
    if (pos_ >= lines_.size()) return std::nullopt;
    const std::string& line = lines_[pos_++];
    // eq is never npos here, because IsSettingLine required an "=". The value keeps any later "=",
    // so "OscAllow=a=b" gives "a=b".
    const std::size_t eq = line.find('=');
    Setting s;
    s.name = line.substr(0, eq);
    s.value = line.substr(eq + 1);
    // With "Locate(2)=00:01:02.03", open is 6 and close is 8, so "2" becomes the index and the
    // name is cut to "Locate". With "Track()", close equals open + 1, so the name stays whole and
    // index_ keeps its old value.
    const std::size_t open = s.name.find('(');
    if (open != std::string::npos) {
        const std::size_t close = s.name.find(')');
        if (close != std::string::npos && close > open + 1) {
            index_ = LeadingNumber(std::string_view(s.name).substr(open + 1, close - open - 1));
            s.name.erase(open);
        }
    }
    // A line without an index inherits index_, so "Track=x" after "Track(5)=y" also gets index 5.
    s.index = index_;
    s.key = FindKey(s.name);
    return s;
}

std::optional<std::string> SettingReader::peekValue(const std::string& name) const {
    const std::size_t p = nextSettingLine();
    if (p >= lines_.size()) return std::nullopt;
    const std::string& line = lines_[p];
    const std::size_t eq = line.find('=');
    // Only the text before "=" is compared, so "MidiDevID(0)" never matches the bare name
    // "MidiDevID".
    if (line.compare(0, eq, name) != 0) return std::nullopt;
    return line.substr(eq + 1);
}

std::vector<std::string> WriteLines(const Snapshot& s) {
    using std::to_string;
    std::vector<std::string> out;
    out.push_back("[" + s.title + "]");
    out.push_back("Version=" + s.version);
    if (!s.helpFile.empty()) out.push_back("HelpFile=" + s.helpFile);
    out.push_back("[main]");
    out.push_back("ProgDisplayMode=" + to_string(s.progDisplayMode));
    out.push_back("MidiInDev=" + to_string(s.midiInDev));
    out.push_back("MidiInPort=" + s.midiInPort);
    out.push_back("MidiOutDev=" + to_string(s.midiOutDev));
    out.push_back("MidiOutPort=" + s.midiOutPort);
    for (int i = 0; i < 3; ++i) out.push_back("MidiDevID(" + to_string(i) + ")=" + to_string(s.midiDevID[i]));
    out.push_back(std::string("MidiDevIDLock=") + TruthText(s.midiDevIDLock));
    out.push_back("MDM_TrkMode=" + to_string(s.mdmTrkMode));
    out.push_back("MDM_DevType=" + to_string(s.mdmDevType));
    for (int i = 0; i < 4; ++i) {
        const auto& t = s.locate[i];
        // Each part goes through TwoDigits and is joined as hours:minutes:seconds.frames.
        out.push_back("Locate(" + to_string(i) + ")=" + TwoDigits(t.hours) + ":" + TwoDigits(t.minutes) + ":" +
                      TwoDigits(t.seconds) + "." + TwoDigits(t.frames));
    }
    out.push_back("AutoPunchLeadTime=" + to_string(s.autoPunchLeadTime));
    out.push_back("[Track_Labels]");
    // Empty labels are left out, so the written indices can have gaps; the reader takes each index
    // from its parentheses.
    for (int i = 0; i < 24; ++i)
        if (!s.trackLabels[i].empty()) out.push_back("Track(" + to_string(i) + ")=" + s.trackLabels[i]);
    out.push_back("[Internals]");
    out.push_back("; Don't change the following settings unless");
    out.push_back("; you really know what they do!");
    out.push_back("ScrubSensitivityNdx=" + to_string(s.scrubSensitivityNdx));
    out.push_back(std::string("OneTouchRecord=") + TruthText(s.oneTouchRecord));
    out.push_back(std::string("AlwaysOnTop=") + TruthText(s.alwaysOnTop));
    out.push_back(std::string("Program_Debug_Mode=") + TruthText(s.programDebugMode));
    out.push_back("[Locate_Events]");
    for (std::size_t i = 0; i < s.locateEvents.size(); ++i)
        out.push_back("Locate_Event(" + to_string(i) + ")=" + s.locateEvents[i]);
    // New keys after all the others, so older readers still find theirs.
    if (s.oscPort != 0 || !s.oscAllow.empty()) {
        out.push_back("[Remote_Control]");
        if (s.oscPort != 0) out.push_back("OscPort=" + to_string(s.oscPort));
        if (!s.oscAllow.empty()) out.push_back("OscAllow=" + s.oscAllow);
    }
    if (!s.controllerLines.empty()) {
        out.push_back("[Controller]");
        // Controller lines are copied unchanged after their header.
        out.insert(out.end(), s.controllerLines.begin(), s.controllerLines.end());
    }
    return out;
}

} // namespace vt::config
