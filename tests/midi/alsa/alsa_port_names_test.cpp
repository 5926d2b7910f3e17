// How the ALSA sequencer's ports are named and ordered in the port lists.
// Plain data: no sequencer needed.
#include <gtest/gtest.h>

#include "midi/alsa/AlsaBackend.h"

namespace {

using vt::midi::NameSeqPorts;
using vt::midi::SeqPort;

// Feeds the ports through NameSeqPorts and keeps only each result's name, in the order
// NameSeqPorts returns them, so a single comparison checks both the wording and the order.
std::vector<std::string> Names(const std::vector<SeqPort>& ports) {
    std::vector<std::string> names;
    for (const auto& p : NameSeqPorts(ports)) names.push_back(p.name);
    return names;
}

// Each name is the client name, a colon, then the port name. The entry at 14:0 comes first in the
// input but must come out last, while the other four keep their input order.
TEST(AlsaPortNames, PortsAreNamedClientColonPortInTheSequencersOrderWithTheLoopbackLast) {
    const std::vector<SeqPort> ports{
        {{14, 0}, "Midi Through", "Midi Through Port-0", true},
        {{16, 0}, "Virtual Raw MIDI 0-0", "VirMIDI 0-0", true},
        {{24, 0}, "UM-ONE", "UM-ONE MIDI 1", true},
        {{128, 0}, "Velotrak Recorder", "MMC in", false},
        {{128, 1}, "Velotrak Recorder", "MMC out", false},
    };
    // Expected order by address: 16:0, 24:0, 128:0, 128:1, then 14:0, which moved from the front
    // to the back.
    EXPECT_EQ(Names(ports), (std::vector<std::string>{"Virtual Raw MIDI 0-0:VirMIDI 0-0", "UM-ONE:UM-ONE MIDI 1",
                                                      "Velotrak Recorder:MMC in", "Velotrak Recorder:MMC out",
                                                      "Midi Through:Midi Through Port-0"}));
    // Each name keeps its port.
    const auto named = NameSeqPorts(ports);
    // The first and last addresses prove that the reordering moved whole entries and did not just
    // reshuffle the name strings.
    EXPECT_EQ(named.front().address, (vt::midi::SeqAddress{16, 0}));
    EXPECT_EQ(named.back().address, (vt::midi::SeqAddress{14, 0}));
}

// A second client named "Midi Through" at 129:0 is not moved to the end. Among entries whose names
// repeat, the first keeps the plain name and each later one gets " (client:port)" appended, as in
// "(28:0)". An empty input gives an empty list.
TEST(AlsaPortNames, OnlyTheKernelsLoopbackGoesLastAndARepeatedNameGetsItsAddress) {
    struct Case {
        const char* what;
        std::vector<SeqPort> ports;
        std::vector<std::string> names;
    } cases[] = {
        {"a program that calls itself Midi Through is no loopback",
         {{{14, 0}, "Midi Through", "Midi Through Port-0", true}, {{129, 0}, "Midi Through", "out", false}},
         {"Midi Through:out", "Midi Through:Midi Through Port-0"}},
        {"two interfaces of one make: the first keeps the plain name",
         {{{24, 0}, "UM-ONE", "UM-ONE MIDI 1", true}, {{28, 0}, "UM-ONE", "UM-ONE MIDI 1", true}},
         {"UM-ONE:UM-ONE MIDI 1", "UM-ONE:UM-ONE MIDI 1 (28:0)"}},
        {"two programs of one name, as a second Velotrak is",
         {{{128, 0}, "Velotrak", "MIDI in", false},
          {{129, 0}, "Velotrak", "MIDI in", false},
          {{130, 0}, "Velotrak", "MIDI in", false}},
         {"Velotrak:MIDI in", "Velotrak:MIDI in (129:0)", "Velotrak:MIDI in (130:0)"}},
        {"nothing to list", {}, {}},
    };
    // Streaming c.what labels the failing case in gtest's output.
    for (const auto& c : cases) EXPECT_EQ(Names(c.ports), c.names) << c.what;
}

} // namespace
