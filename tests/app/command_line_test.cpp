// The program's arguments: --help and --version print and end the program,
// nothing else is taken.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

using app::CommandLineAction;
using app::ParseCommandLine;
using Kind = CommandLineAction::Kind;

TEST(CommandLine, NoArgumentStartsTheWindowAndHelpAndVersionPrintAndEndWithStatusZero) {
    EXPECT_EQ(ParseCommandLine({}).kind, Kind::Run);

    const CommandLineAction help = ParseCommandLine({"--help"});
    EXPECT_EQ(help.kind, Kind::Print);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.text.rfind("Usage: velotrak [--help | --version]\n", 0), 0u) << help.text;
    for (const char* mentioned : {"--version", "velotrak_lastcfg.txt", "velotrak_cfgdef.ini", "Velotrak_Trace.txt",
                                  "~/Velotrak", "velotrak(1)"})
        EXPECT_NE(help.text.find(mentioned), std::string::npos) << mentioned;

    const CommandLineAction version = ParseCommandLine({"--version"});
    EXPECT_EQ(version.kind, Kind::Print);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.text, "Velotrak 0.69b, 2002.10.16\n");
    EXPECT_EQ(app::VersionText("velotrak-recorder"), "velotrak-recorder (Velotrak) 0.69b, 2002.10.16\n");
}

TEST(CommandLine, EveryOtherArgumentIsRefusedWithOneLineNamingItAndStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::string tail = "' (settings are kept in configuration files; see velotrak --help)\n";
    const Case cases[] = {
        {{"-h"}, "velotrak: unknown argument '-h" + tail},
        {{"-V"}, "velotrak: unknown argument '-V" + tail},
        {{"--HELP"}, "velotrak: unknown argument '--HELP" + tail},
        {{"--help=all"}, "velotrak: unknown argument '--help=all" + tail},
        {{"session.ini"}, "velotrak: unknown argument 'session.ini" + tail},
        {{"-platform", "offscreen"}, "velotrak: unknown argument '-platform" + tail},
        {{""}, "velotrak: unknown argument '" + tail},
        {{"--help", "--version"}, "velotrak: unexpected argument '--version" + tail},
        {{"--version", "x.ini"}, "velotrak: unexpected argument 'x.ini" + tail},
        // A control character cannot break the line or colour the terminal.
        {{"a\nb\x1b[31m\x7f"}, "velotrak: unknown argument 'a\\x0ab\\x1b[31m\\x7f" + tail},
        // Other bytes are shown as they came (a file name in UTF-8).
        {{"m\xc3\xa9lodie.ini"}, "velotrak: unknown argument 'm\xc3\xa9lodie.ini" + tail},
    };
    for (const Case& c : cases) {
        const CommandLineAction a = ParseCommandLine(c.args);
        EXPECT_EQ(a.kind, Kind::Refuse) << c.line;
        EXPECT_EQ(a.exitCode, 2) << c.line;
        EXPECT_EQ(a.text, c.line);
    }
}

class VersionLine : public WindowFixture {};

TEST_F(VersionLine, CarriesTheProgramTextsThatStartUpSetsAndTheAboutBoxShows) {
    loadWindow();
    EXPECT_EQ(app::VersionText(""),
              frm->st.ProgramTitle + " " + frm->st.ProgramVersion + ", " + frm->st.ProgramDate + "\n");
}

} // namespace
} // namespace vt::test
