/*
 * A loopback UDP socket stands in for an NSM server, and send and its wrappers address a client
 * through the from field of a received announce. Incoming datagrams are read only when a wait, all
 * or count calls drain, which parses each one into a Received and appends it to received_ with a
 * matching false in used_. The two waits mark the message they return as used, so each message is
 * handed out at most once, while all and count still see every message.
 */
#include "support/NsmServer.h"

#include <QTest>
#include <arpa/inet.h>
#include <lo/lo_lowlevel.h>
#include <lo/lo_osc_types.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vt::test {

// An index out of range and an argument of another type both give an empty string, so a missing
// first argument never equals a non-empty expected value.
std::string NsmServer::Received::text(std::size_t i) const {
    if (i >= args.size()) return {};
    const auto* s = std::get_if<std::string>(&args[i]);
    return s ? *s : std::string();
}

int32_t NsmServer::Received::integer(std::size_t i) const {
    if (i >= args.size()) return 0;
    const auto* v = std::get_if<int32_t>(&args[i]);
    return v ? *v : 0;
}

NsmServer::NsmServer() {
    // Non-blocking, so recvfrom in drain returns at once when nothing is waiting instead of
    // blocking, which is what ends its loop.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // sin_port stays 0, so bind takes a free port chosen by the system, and getsockname reads that
    // port back into a for port_.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        throw std::runtime_error("cannot open the test NSM server's socket");
    port_ = ntohs(a.sin_port);
}

NsmServer::~NsmServer() {
    if (fd_ >= 0) ::close(fd_);
}

std::string NsmServer::url() const { return "osc.udp://127.0.0.1:" + std::to_string(port_) + "/"; }

void NsmServer::drain() {
    std::vector<uint8_t> buffer(65536);
    while (true) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        // Each datagram is one OSC packet; a result of zero or less means nothing is left (or an
        // error), and draining stops.
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0) return;
        int error = 0;
        lo_message m = lo_message_deserialise(buffer.data(), static_cast<std::size_t>(n), &error);
        // A packet that liblo cannot parse as a single message is dropped without a record.
        if (!m) continue;
        Received r;
        // An OSC message begins with its NUL-terminated address, so reading the buffer as a C
        // string gives the address.
        r.address = reinterpret_cast<const char*>(buffer.data());
        r.from = from;
        const char* types = lo_message_get_types(m);
        lo_arg** argv = lo_message_get_argv(m);
        r.types = types ? types : "";
        for (std::size_t i = 0; i < r.types.size(); ++i) {
            if (r.types[i] == LO_INT32) {
                int32_t v;
                std::memcpy(&v, argv[i], sizeof v);
                r.args.emplace_back(v);
            } else if (r.types[i] == LO_FLOAT) {
                float v;
                std::memcpy(&v, argv[i], sizeof v);
                r.args.emplace_back(v);
            } else if (r.types[i] == LO_STRING) {
                r.args.emplace_back(std::string(reinterpret_cast<const char*>(argv[i])));
            } else {
                // Any other type still gets a placeholder so args stays index-aligned with types;
                // for example, types "ib" gives {int, "?"}.
                r.args.emplace_back(std::string("?"));
            }
        }
        lo_message_free(m);
        received_.push_back(std::move(r));
        // received_ and used_ are only appended here, together, so index i names the same message
        // in both.
        used_.push_back(false);
    }
}

std::optional<NsmServer::Received> NsmServer::waitFor(const std::string& address, int ms, const std::string& first) {
    std::optional<Received> found;
    // qWaitFor runs the event loop between polls so a window in this process can answer; an empty
    // found already reports a timeout, so the bool goes unused.
    [[maybe_unused]] const bool got = QTest::qWaitFor([&] {
        drain();
        for (std::size_t i = 0; i < received_.size(); ++i) {
            if (used_[i] || received_[i].address != address) continue;
            if (!first.empty() && received_[i].text(0) != first) continue;
            used_[i] = true;
            found = received_[i];
            return true;
        }
        return false;
    }, ms);
    return found;
}

std::optional<NsmServer::Received> NsmServer::waitForAnswer(const std::string& to, int ms) {
    std::optional<Received> found;
    [[maybe_unused]] const bool got = QTest::qWaitFor([&] {
        drain();
        for (std::size_t i = 0; i < received_.size(); ++i) {
            const Received& r = received_[i];
            if (used_[i] || (r.address != "/reply" && r.address != "/error") || r.text(0) != to) continue;
            used_[i] = true;
            found = r;
            return true;
        }
        return false;
    }, ms);
    return found;
}

const std::vector<NsmServer::Received>& NsmServer::all() {
    drain();
    return received_;
}

std::size_t NsmServer::count(const std::string& address) {
    drain();
    std::size_t n = 0;
    // Used messages are counted too, unlike in the waits.
    for (const auto& r : received_) n += r.address == address;
    return n;
}

void NsmServer::send(const sockaddr_in& to, const std::string& address, const std::vector<Arg>& args) {
    lo_message m = lo_message_new();
    for (const Arg& a : args) {
        if (const auto* i = std::get_if<int32_t>(&a)) lo_message_add_int32(m, *i);
        else if (const auto* f = std::get_if<float>(&a)) lo_message_add_float(m, *f);
        else lo_message_add_string(m, std::get<std::string>(a).c_str());
    }
    std::size_t size = 0;
    // With a null buffer liblo allocates the bytes itself, which is why they are released with
    // std::free once sent.
    void* bytes = lo_message_serialise(m, address.c_str(), nullptr, &size);
    lo_message_free(m);
    ::sendto(fd_, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::free(bytes);
}

void NsmServer::sendRaw(const sockaddr_in& to, const std::vector<uint8_t>& bytes) {
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void NsmServer::replyAnnounce(const Received& announce) {
    send(announce.from, "/reply",
         {std::string("/nsm/server/announce"), std::string("Welcome"), std::string("Test NSM"),
          std::string(":server-control:")});
}

void NsmServer::open(const Received& announce, const std::string& path, const std::string& session,
                     const std::string& clientId) {
    send(announce.from, "/nsm/client/open", {path, session, clientId});
}

void NsmServer::save(const Received& announce) { send(announce.from, "/nsm/client/save", {}); }

} // namespace vt::test
