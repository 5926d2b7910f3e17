/*
 * Checks the pure text layer under the config files: converting text to numbers, IsTrue and
 * TwoDigits, decoding file bytes, splitting and joining lines, a character-counted Mid, the
 * SettingReader that turns lines into a key, name, index and value, and WriteLines, which lays out
 * a Snapshot as file lines. Conversion errors arrive as RunTimeError with a number: 6 when a value
 * does not fit in 16 bits, 13 when the text is no number. Each helper is fed plain strings, so no
 * file is involved.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/RunTimeError.h"
#include "config/ConfigFormat.h"
#include "config/ConfigText.h"
#include "config/ConfigValues.h"

namespace vt::config {
namespace {

using Lines = std::vector<std::string>;

// The value, or the number of the error it raises.
struct IntCase {
    const char* text;
    int value;
    // The expected RunTimeError number; when it is non-zero, value is ignored.
    int error;  // 0: none
};

template <class Fn>
void CheckIntegers(Fn convert, std::initializer_list<IntCase> cases) {
    for (const IntCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        try {
            // Narrowed to int16_t, so a result outside 16 bits would show up as a wrong value. A
            // case that should fail but converts trips the check on c.error.
            const int16_t v = convert(c.text);
            EXPECT_EQ(c.error, 0) << "converted to " << v;
            EXPECT_EQ(v, c.value);
        } catch (const RunTimeError& e) {
            EXPECT_EQ(e.number(), c.error) << e.description();
        }
    }
}

// Halves round to even: 2.5 gives 2, 3.5 gives 4 and -3.5 gives -4. So -32768.5 stays in range at
// -32768, while 32767.5 rounds to 32768 and raises 6.
TEST(ConfigValues, IntegersAllowBlanksRoundHalvesToEvenAndRefuseWhatIsNoNumber) {
    CheckIntegers(ToInteger, {
        {"3", 3, 0}, {"  3 ", 3, 0}, {"\t-2", -2, 0}, {"+7", 7, 0}, {"007", 7, 0},
        {"2.5", 2, 0}, {"3.5", 4, 0}, {"-2.5", -2, 0}, {"-3.5", -4, 0}, {"2.500001", 3, 0},
        {"2.49999", 2, 0}, {"0.5", 0, 0}, {"1.", 1, 0}, {".6", 1, 0},
        {"32767", 32767, 0}, {"-32768", -32768, 0}, {"32767.49", 32767, 0}, {"-32768.5", -32768, 0},
        {"32767.5", 0, 6}, {"32768", 0, 6}, {"-32769", 0, 6}, {"123456789012345678901234567890", 0, 6},
        {"", 0, 13}, {"   ", 0, 13}, {"abc", 0, 13}, {"1:", 0, 13}, {"1 2", 0, 13}, {"3x", 0, 13},
        {"--1", 0, 13}, {".", 0, 13}, {"-", 0, 13}, {"1e2", 0, 13}, {"1.2.3", 0, 13},
    });
}

TEST(ConfigValues, AnIndexIsTheNumberAtTheStartAndZeroWithoutDigits) {
    // Spaces between digits are skipped (" 1 2" gives 12). Reading stops at the first other
    // character, and text with no leading digits gives 0 rather than an error; only overflow
    // raises 6.
    CheckIntegers(LeadingNumber, {
        {"5", 5, 0}, {"12", 12, 0}, {" 1 2", 12, 0}, {"5x", 5, 0}, {"2.5", 2, 0}, {"-3", -3, 0},
        {"abc", 0, 0}, {"", 0, 0}, {"-", 0, 0}, {"x5", 0, 0}, {"99999", 0, 6},
    });
}

TEST(ConfigValues, OnlyTheExactWordTrueIsTrue) {
    // Matching is case-sensitive and finds "True" anywhere in the text.
    EXPECT_TRUE(IsTrue("True"));
    EXPECT_TRUE(IsTrue("It is True!"));
    for (const char* no : {"true", "TRUE", "Yes", "-1", "1", "", "Tru e"}) EXPECT_FALSE(IsTrue(no)) << no;
    // TwoDigits pads single digits with a leading zero.
    EXPECT_EQ(TwoDigits(5), "05");
    EXPECT_EQ(TwoDigits(29), "29");
}

TEST(ConfigText, ValidUtf8IsKeptAndOtherBytesReadAsWindows1252) {
    struct Case { const char* name; std::string bytes; std::string text; };
    const Case cases[] = {
        {"UTF-8 letters", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB8", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB8"},
        {"Latin letters", "Caf\xE9 Mot\xF6rhead", "Caf\xC3\xA9 Mot\xC3\xB6rhead"},
        {"the 0x80 block", "\x80\x85\x8A\x9F", "\xE2\x82\xAC\xE2\x80\xA6\xC5\xA0\xC5\xB8"},
        {"bytes 1252 leaves undefined", "\x81\x9D", "\xC2\x81\xC2\x9D"},
        {"both on one line", "\xE9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"cut-off sequence at the end", "a\xE2\x82", "a\xC3\xA2\xE2\x80\x9A"},
        {"byte-order mark dropped", "\xEF\xBB\xBF[Velotrak]", "[Velotrak]"},
    };
    // Valid UTF-8 passes through unchanged. Other bytes, including overlong, surrogate and cut-off
    // sequences, are converted byte by byte, and a leading byte-order mark is dropped.
    for (const Case& c : cases) EXPECT_EQ(DecodeText(c.bytes), c.text) << c.name;
}

TEST(ConfigText, LinesEndInCrLfOrLf) {
    // A line ends at LF or CR LF; "a\r\r\n" shows that only the CR directly before the LF is
    // removed.
    EXPECT_EQ(SplitLines("a\r\nb\nc"), (Lines{"a", "b", "c"}));
    EXPECT_EQ(SplitLines("a\r\n"), (Lines{"a"}));
    EXPECT_EQ(SplitLines("\r\n\r\nx"), (Lines{"", "", "x"}));
    EXPECT_EQ(SplitLines("a\r\r\n"), (Lines{"a\r"}));
    // An empty string gives no lines, and a final line ending adds no empty line.
    EXPECT_EQ(SplitLines(""), Lines{});
    // JoinLines ends every line with CR LF, the last one included.
    EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

TEST(ConfigText, MidCountsCharactersNotBytes) {
    // The start is 1-based and counted in characters, so start 2 skips the two-byte first
    // character.
    EXPECT_EQ(Mid("\xC3\xA9" "1:2", 2, 2), "1:");
    EXPECT_EQ(Mid("01\xC2\xB7" "02", 3, 2), "\xC2\xB7" "0");
    EXPECT_EQ(Mid("01:02:03.4", 10, 2), "4");
    // A start just past the end gives an empty string.
    EXPECT_EQ(Mid("01:02:03.", 10, 2), "");
}

struct Read {
    std::optional<Key> key;
    std::string name;
    int index;
    std::string value;
};

// Drains the reader until next() returns no setting, copying each field.
std::vector<Read> ReadAll(Lines lines) {
    SettingReader reader(std::move(lines));
    std::vector<Read> out;
    while (auto s = reader.next()) out.push_back({s->key, s->name, s->index, s->value});
    return out;
}

void ExpectReads(const std::vector<Read>& got, const std::vector<Read>& want) {
    // Sizes are asserted first so the loop can index both vectors.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i].name + "=" + want[i].value);
        EXPECT_EQ(got[i].key, want[i].key);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].index, want[i].index);
        EXPECT_EQ(got[i].value, want[i].value);
    }
}

// Only the first '=' splits, so "Gtr=L" stays whole. Key names match exactly, so a trailing space
// or a different case gives no key while name and value stay as written. Blank, section and ';'
// lines are skipped, but " ;not a comment" is a setting. Badly formed parentheses leave the whole
// name and keep index 3 from before, and "Track(x)" reads index 0 as LeadingNumber does.
TEST(SettingReader, SplitsAtTheFirstEqualsTakesTheIndexAndComparesKeysExactly) {
    const auto reads = ReadAll({
        "[main]", "; Track(1)=comment", "", "Track(3)=Gtr=L", "MDM_TrkMode = 3", "mdm_trkmode=3",
        "Track()=X", "Track(5=Y", "Tr)ack(6)=Z", "Locate_Event(7)=01:00:00.00 a", "Track(x)=Bass",
        "MidiDevID=9", "Version=0.69b", "HelpFile=", " ;not a comment=1", "Track( 1 2 )=  spaced  ",
    });
    ExpectReads(reads, {
        {Key::Track, "Track", 3, "Gtr=L"},
        {std::nullopt, "MDM_TrkMode ", 3, " 3"},
        {std::nullopt, "mdm_trkmode", 3, "3"},
        {std::nullopt, "Track()", 3, "X"},
        {std::nullopt, "Track(5", 3, "Y"},
        {std::nullopt, "Tr)ack(6)", 3, "Z"},
        {Key::Locate_Event, "Locate_Event", 7, "01:00:00.00 a"},
        {Key::Track, "Track", 0, "Bass"},
        // A key without an index keeps the one read last.
        {Key::MidiDevID, "MidiDevID", 0, "9"},
        {std::nullopt, "Version", 0, "0.69b"},
        {Key::HelpFile, "HelpFile", 0, ""},
        {std::nullopt, " ;not a comment", 0, "1"},
        {Key::Track, "Track", 12, "  spaced  "},
    });
}

TEST(SettingReader, AnIndexBeyondSixteenBitsIsAnOverflowAtItsLine) {
    // The error is thrown from next() on the 70000 line, after "a" has been read normally.
    SettingReader reader({"Track(1)=a", "Track(70000)=b", "Track(2)=c"});
    EXPECT_EQ(reader.next()->value, "a");
    try {
        reader.next();
        FAIL() << "no error";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.number(), 6);
    }
}

TEST(SettingReader, PeekSeesOnlyTheNextSettingLineOfThatKey) {
    SettingReader reader({"MidiInDev=1", "[main]", "; c", "MidiInPort=In B", "MidiOutDev=0"});
    // peekValue gives the next setting line's value only when its name equals the key exactly.
    // Section and comment lines are skipped, a mere prefix such as "MidiIn" does not match, and
    // once the lines run out it gives nothing.
    EXPECT_EQ(reader.peekValue("MidiInDev"), "1");
    reader.next();
    EXPECT_EQ(reader.peekValue("MidiInPort"), "In B");
    EXPECT_EQ(reader.peekValue("MidiIn"), std::nullopt);
    reader.next();
    EXPECT_EQ(reader.peekValue("MidiInPort"), std::nullopt);
    reader.next();
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_EQ(reader.peekValue("MidiOutDev"), std::nullopt);
}

TEST(ConfigWriter, WritesEveryLineInItsPlace) {
    Snapshot s;
    s.version = "0.69b";
    s.helpFile = "C:\\velotrak\\help.txt";
    s.progDisplayMode = 3;
    s.midiInDev = 1;
    s.midiInPort = "In B";
    s.midiOutDev = 0;
    s.midiOutPort = "Out A";
    s.midiDevID = {5, 126, 127};
    s.midiDevIDLock = true;
    s.mdmTrkMode = 3;
    s.mdmDevType = 1;
    // Each Locate point holds hours, minutes, seconds and frames, written as HH:MM:SS.FF with two
    // digits each.
    s.locate = {{{0, 1, 30, 0}, {1, 2, 3, 4}, {23, 59, 59, 29}, {0, 0, 0, 0}}};
    s.autoPunchLeadTime = 12;
    s.trackLabels[0] = "Kick";
    s.trackLabels[3] = "Gtr=L";
    s.trackLabels[23] = "Ch\xC5\x93ur";
    s.scrubSensitivityNdx = 4;
    s.oneTouchRecord = true;
    s.alwaysOnTop = false;
    s.programDebugMode = true;
    s.locateEvents = {"00:10:00.00 take 2", "01:00:00.00"};
    const Lines expected{
        "[Velotrak]",
        "Version=0.69b",
        "HelpFile=C:\\velotrak\\help.txt",
        "[main]",
        "ProgDisplayMode=3",
        "MidiInDev=1",
        "MidiInPort=In B",
        "MidiOutDev=0",
        "MidiOutPort=Out A",
        "MidiDevID(0)=5",
        "MidiDevID(1)=126",
        "MidiDevID(2)=127",
        "MidiDevIDLock=True",
        "MDM_TrkMode=3",
        "MDM_DevType=1",
        "Locate(0)=00:01:30.00",
        "Locate(1)=01:02:03.04",
        "Locate(2)=23:59:59.29",
        "Locate(3)=00:00:00.00",
        "AutoPunchLeadTime=12",
        "[Track_Labels]",
        "Track(0)=Kick",
        "Track(3)=Gtr=L",
        "Track(23)=Ch\xC5\x93ur",
        "[Internals]",
        "; Don't change the following settings unless",
        "; you really know what they do!",
        "ScrubSensitivityNdx=4",
        "OneTouchRecord=True",
        "AlwaysOnTop=False",
        "Program_Debug_Mode=True",
        "[Locate_Events]",
        "Locate_Event(0)=00:10:00.00 take 2",
        "Locate_Event(1)=01:00:00.00",
    };
    // Sections come in a fixed order, booleans as True or False, and only the track labels that
    // are set, each at its own index; a '=' inside a value is written as is.
    EXPECT_EQ(WriteLines(s), expected);
}

TEST(ConfigWriter, LeavesOutHelpFileLabelsAndEventsThatAreEmpty) {
    Snapshot s;
    s.version = "0.69b";
    // A default Snapshot with only a version set.
    const Lines lines = WriteLines(s);
    for (const auto& line : lines) {
        EXPECT_NE(line.rfind("HelpFile=", 0), 0u) << line;
        EXPECT_NE(line.rfind("Track(", 0), 0u) << line;
        EXPECT_NE(line.rfind("Locate_Event(", 0), 0u) << line;
    }
    // With no HelpFile line, [main] comes right after Version.
    EXPECT_EQ(lines[2], "[main]");
    // The default input device is written as -1, and an empty port name as an empty value.
    EXPECT_EQ(lines[4], "MidiInDev=-1");
    EXPECT_EQ(lines[5], "MidiInPort=");
    // The [Locate_Events] header is written even with no events.
    EXPECT_EQ(lines.back(), "[Locate_Events]");
}

} // namespace
} // namespace vt::config
