#pragma once
// Helpers for tests of the remote control: OSC messages built through
// liblo, their text as oscdump prints it, and the liblo tools oscsend and
// oscdump as real clients on the loopback interface.
#include <QProcess>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "osc/Endpoint.h"

namespace vt::test {

using OscArg = std::variant<int32_t, float, std::string>;

// An OSC message; `types` gives one letter per argument (i, f, s).
std::vector<uint8_t> OscMessage(const std::string& address, const std::string& types = "",
                                const std::vector<OscArg>& args = {});
// An OSC bundle (time tag "now") of the given elements.
std::vector<uint8_t> OscBundle(const std::vector<std::vector<uint8_t>>& elements);
// A message as oscdump prints it, without its time stamp:
// /velotrak/time s "00:00:01.00", /velotrak/track ii 3 1. "?" when it is
// not OSC.
std::string OscText(const std::vector<uint8_t>& bytes);

// A sender on this machine: 127.0.0.1 or ::1 at some port.
osc::Endpoint Local(uint16_t port = 50000);
osc::Endpoint Local6(uint16_t port = 50000);

// oscsend and oscdump can be found on PATH.
bool OscToolsInstalled();
// A UDP port that is free on 127.0.0.1 and ::1 right now.
uint16_t FreeUdpPort();
// Runs oscsend with these arguments; true when it ran and exited with 0.
bool OscSend(const QStringList& args);

// oscdump listening at a free port, its lines (time stamps
// removed) collected as they come.
class OscDump {
public:
    OscDump();
    ~OscDump();
    uint16_t port() const { return port_; }
    // Whether it listens (it is probed until it prints what it got).
    bool ready() const { return ready_; }
    // The lines so far, the probe's left out.
    std::vector<std::string> lines();
    // Runs the event loop until `count` lines have come or the time is up.
    bool waitForLines(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void read();
    uint16_t port_ = 0;
    bool ready_ = false;
    std::unique_ptr<QProcess> process_;
    std::string partial_;
    std::vector<std::string> lines_;
};

} // namespace vt::test

// Skip where the liblo tools are not installed; under CI that is a failure.
#define VT_REQUIRE_OSC_TOOLS()                                                              \
    do {                                                                                    \
        if (!::vt::test::OscToolsInstalled()) {                                             \
            if (::vt::test::RunningInCi()) FAIL() << "oscsend/oscdump missing (CI=true)";   \
            GTEST_SKIP() << "oscsend/oscdump are not installed (liblo-tools)";              \
        }                                                                                   \
    } while (0)
