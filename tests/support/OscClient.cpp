/*
 * Builds and reads OSC bytes through liblo and drives liblo's command-line tools as real peers on
 * loopback. FreeUdpPort finds a port free on both IPv4 and IPv6. OscDump starts oscdump there,
 * probes it through OscSend until it echoes, and then collects its stdout line by line in read,
 * which both the Qt signal and the explicit waits call.
 */
#include "support/OscClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <lo/lo_lowlevel.h>
#include <lo/lo_osc_types.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/JackServer.h"  // RunningInCi

namespace vt::test {

std::vector<uint8_t> OscMessage(const std::string& address, const std::string& types,
                                const std::vector<OscArg>& args) {
    lo_message m = lo_message_new();
    // Letters and arguments are paired up to the shorter list; an unknown letter skips its
    // argument, and a letter that disagrees with its argument's type makes std::get throw.
    for (std::size_t i = 0; i < types.size() && i < args.size(); ++i) {
        switch (types[i]) {
        case 'i': lo_message_add_int32(m, std::get<int32_t>(args[i])); break;
        case 'f': lo_message_add_float(m, std::get<float>(args[i])); break;
        case 's': lo_message_add_string(m, std::get<std::string>(args[i]).c_str()); break;
        default: break;
        }
    }
    std::size_t size = 0;
    void* data = lo_message_serialise(m, address.c_str(), nullptr, &size);
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    std::free(data);
    lo_message_free(m);
    return out;
}

std::vector<uint8_t> OscBundle(const std::vector<std::vector<uint8_t>>& elements) {
    // The header is "#bundle" with its NUL, then the 8-byte time tag, whose value 1 means
    // immediately.
    std::vector<uint8_t> out = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (const auto& e : elements) {
        const auto n = static_cast<uint32_t>(e.size());
        // Each element is preceded by its size as a big-endian 32-bit count; a 20-byte message
        // gets 00 00 00 14.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

std::string OscText(const std::vector<uint8_t>& bytes) {
    int error = 0;
    std::vector<uint8_t> copy = bytes;
    lo_message m = lo_message_deserialise(copy.data(), copy.size(), &error);
    if (!m) return "?";
    const char* types = lo_message_get_types(m);
    lo_arg** argv = lo_message_get_argv(m);
    std::string out = reinterpret_cast<const char*>(copy.data());
    out += " ";
    out += types;  // liblo gives them without the comma, as oscdump prints them
    for (int i = 0; i < lo_message_get_argc(m); ++i) {
        // The arguments are only 4-byte aligned: copied out, not read as lo_arg.
        char buffer[64];
        int32_t n = 0;
        float x = 0;
        switch (types[i]) {
        case 'i':
            std::memcpy(&n, argv[i], sizeof n);
            std::snprintf(buffer, sizeof buffer, " %d", n);
            break;
        case 'f':
            std::memcpy(&x, argv[i], sizeof x);
            std::snprintf(buffer, sizeof buffer, " %f", static_cast<double>(x));
            break;
        case 's': std::snprintf(buffer, sizeof buffer, " \"%s\"", reinterpret_cast<const char*>(argv[i])); break;
        default: std::snprintf(buffer, sizeof buffer, " ?"); break;
        }
        out += buffer;
    }
    lo_message_free(m);
    return out;
}

osc::Endpoint Local(uint16_t port) { return {osc::IpAddress::V4(127, 0, 0, 1), port}; }
osc::Endpoint Local6(uint16_t port) { return {*osc::IpAddress::Parse("::1"), port}; }

bool OscToolsInstalled() {
    return !QStandardPaths::findExecutable("oscsend").isEmpty() && !QStandardPaths::findExecutable("oscdump").isEmpty();
}

namespace {
bool PortFree(int family, uint16_t port) {
    const int fd = ::socket(family, SOCK_DGRAM, 0);
    if (fd < 0) return family == AF_INET6;  // no IPv6 here: nothing to collide with
    sockaddr_storage s{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&s);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&s);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        a->sin6_addr = in6addr_loopback;
        length = sizeof *a;
    }
    // The port counts as free when a socket of this family can bind it on loopback; the socket is
    // closed at once, so the port is left unbound.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&s), length) == 0;
    ::close(fd);
    return ok;
}
} // namespace

uint16_t FreeUdpPort() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        ::close(fd);
        const uint16_t port = ntohs(a.sin_port);
        // Ports under 1024, and ports taken on either family, are rejected; after 100 failed
        // attempts the result is 0.
        if (port >= 1024 && PortFree(AF_INET, port) && PortFree(AF_INET6, port)) return port;
    }
    return 0;
}

bool OscSend(const QStringList& args) {
    QProcess p;
    p.start("oscsend", args);
    // A run longer than ten seconds is killed and reaped, and it counts as a failure.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

OscDump::OscDump() : process_(std::make_unique<QProcess>()) {
    port_ = FreeUdpPort();
    // read runs on each chunk of oscdump's output that reaches the event loop.
    QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, [this] { read(); });
    // A bare port: with a host in its URL oscdump would join a multicast group.
    process_->start("oscdump", {"-L", QString::number(port_)});
    if (!process_->waitForStarted(5000)) return;
    // It prints what it gets once it listens: probe until it does.
    const QStringList probe = {"127.0.0.1", QString::number(port_), "/probe"};
    QDeadlineTimer deadline(10000);
    // A /probe goes out about every 200 ms until read sees oscdump echo one or ten seconds pass;
    // probes sent before oscdump listens are lost.
    while (!ready_ && !deadline.hasExpired()) {
        OscSend(probe);
        QDeadlineTimer wait(200);
        while (!ready_ && !wait.hasExpired()) {
            process_->waitForReadyRead(20);
            read();
        }
    }
}

OscDump::~OscDump() {
    // Disconnecting first keeps the output signal from calling read while the process is killed.
    process_->disconnect();
    process_->kill();
    process_->waitForFinished(5000);
}

void OscDump::read() {
    // partial_ keeps an unfinished line between calls: after "x.y /a i 1\nx.y /b" only the /a line
    // is taken, and "x.y /b" waits for its newline.
    partial_ += process_->readAllStandardOutput().toStdString();
    std::size_t end;
    while ((end = partial_.find('\n')) != std::string::npos) {
        std::string line = partial_.substr(0, end);
        partial_.erase(0, end + 1);
        // "eec9d934.1f317efd /address types args": the time stamp goes.
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos) line.erase(0, blank + 1);
        // Echoed probes only mark readiness and never reach lines_.
        if (line.rfind("/probe", 0) == 0) {
            ready_ = true;
            continue;
        }
        lines_.push_back(line);
    }
}

std::vector<std::string> OscDump::lines() {
    read();
    return lines_;
}

bool OscDump::waitForLines(std::size_t count, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(static_cast<qint64>(timeout.count()));
    while (lines_.size() < count && !deadline.hasExpired()) {
        // processEvents lets the window and the connected signal run, and waitForReadyRead waits
        // at most 10 ms, so the deadline is checked often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process_->waitForReadyRead(10);
        read();
    }
    // count is compared with every line collected so far, including lines from before this call.
    return lines_.size() >= count;
}

} // namespace vt::test
