#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::config {

// A configuration file: a title line "[" + program title + "]", then lines
// key=value. Comment lines start with ";"; lines without "=" (section lines
// such as "[main]", empty lines) carry no meaning, so a key is recognised
// wherever it stands.

// The keys the reader applies.
enum class Key {
    HelpFile,
    ProgDisplayMode,
    MidiInDev,
    MidiInPort,
    MidiOutDev,
    MidiOutPort,
    MidiDevID,
    MidiDevIDLock,
    MDM_TrkMode,
    MDM_DevType,
    Locate,
    AutoPunchLeadTime,
    Locate_Event,
    Track,
    ScrubSensitivityNdx,
    OneTouchRecord,
    AlwaysOnTop,
    Program_Debug_Mode,
    // The remote control, after the lines above.
    OscPort,
    OscAllow,
};

// The key of that exact name (letter case counts, nothing trimmed).
std::optional<Key> FindKey(const std::string& name);

// One setting line as the reader sees it.
struct Setting {
    std::optional<Key> key;  // empty: a key the reader ignores (Version among them)
    std::string name;        // the key text, cut before "(" when it had an index
    int16_t index = 0;       // the last index read, this line's or an earlier one's
    std::string value;       // everything after the first "=", as it is
};

// Walks the lines after the title line and yields the setting lines in
// order. The index in parentheses is read as a number (non-numeric text
// counts as 0); a line without one keeps the index of the line before.
// "Track()" or "Track(5" keep the whole key, which then matches nothing.
class SettingReader {
public:
    explicit SettingReader(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    // The next setting line, or nothing at the end. An index beyond the
    // 16-bit range raises error 6 "Overflow".
    std::optional<Setting> next();
    // The value of the line that next() returns next, when that line's key
    // is exactly `name` (an index in it not read); the reader does not move.
    std::optional<std::string> peekValue(const std::string& name) const;

private:
    // Position of the next setting line from pos_ on (lines_.size() at the end).
    std::size_t nextSettingLine() const;
    std::vector<std::string> lines_;
    std::size_t pos_ = 0;
    int16_t index_ = 0;
};

// Everything a save writes.
struct Snapshot {
    std::string title = "Velotrak";
    std::string version;
    std::string helpFile;          // written only when not empty
    int16_t progDisplayMode = 2;
    int16_t midiInDev = -1;        // selection index of the input list
    std::string midiInPort;        // the name that entry shows
    int16_t midiOutDev = -1;
    std::string midiOutPort;
    std::array<int16_t, 3> midiDevID{};
    bool midiDevIDLock = false;
    int16_t mdmTrkMode = 1;
    int16_t mdmDevType = 0;
    struct Time { int16_t hours = 0, minutes = 0, seconds = 0, frames = 0; };
    std::array<Time, 4> locate{};  // LOC 1 to LOC 4
    int16_t autoPunchLeadTime = 0;
    std::array<std::string, 24> trackLabels{};  // empty: no label
    int16_t scrubSensitivityNdx = 0;
    bool oneTouchRecord = false;
    bool alwaysOnTop = false;
    bool programDebugMode = false;
    std::vector<std::string> locateEvents;  // the LOC 5 entries in list order
    // The remote control, written after everything else and only when set.
    int oscPort = 0;               // 0: off
    std::string oscAllow;          // as the file had it
    // The controller's lines (control/ControllerFile.h), written last under
    // "[Controller]", and only when there are any.
    std::vector<std::string> controllerLines;
};

// The lines a save writes, title line first, in the fixed order. The port
// names follow their list positions, so a set-up finds its ports again when
// the system lists them in another order.
std::vector<std::string> WriteLines(const Snapshot& s);

} // namespace vt::config
