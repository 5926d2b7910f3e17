#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A session manager of the tests' own, on the loopback interface, speaking
// the NSM protocol (API 1.1) over OSC/UDP through liblo, written from the
// protocol's description and not from Velotrak's code:
//   client -> /nsm/server/announce s:app_name s:capabilities s:executable i:1 i:1 i:pid
//   server -> /reply "/nsm/server/announce" s:message s:server_name s:capabilities
//   server -> /nsm/client/open s:path s:session_name s:client_id
//   client -> /reply "/nsm/client/open" s:message | /error "/nsm/client/open" i:code s:message
//   server -> /nsm/client/save
//   client -> /reply "/nsm/client/save" s:message | /error "/nsm/client/save" i:code s:message
//   client -> /nsm/client/is_dirty, /nsm/client/is_clean
// Waiting lets the window's events run, so a window in this process answers.
namespace vt::test {

class NsmServer {
public:
    using Arg = std::variant<int32_t, float, std::string>;
    struct Received {
        std::string address;
        std::string types;
        std::vector<Arg> args;
        sockaddr_in from{};
        std::string text(std::size_t i) const;  // "" when not a string
        int32_t integer(std::size_t i) const;   // 0 when not an int32
    };

    NsmServer();
    ~NsmServer();
    NsmServer(const NsmServer&) = delete;
    NsmServer& operator=(const NsmServer&) = delete;

    uint16_t port() const { return port_; }
    // "osc.udp://127.0.0.1:PORT/"
    std::string url() const;

    // Waits up to `ms` for a message to `address` whose first argument, when
    // `first` is given, is that string; skips those taken before. Nothing
    // when none came.
    std::optional<Received> waitFor(const std::string& address, int ms, const std::string& first = "");
    // The answer to `to` ("/nsm/client/open"): a /reply or an /error whose
    // first argument is that address.
    std::optional<Received> waitForAnswer(const std::string& to, int ms);
    // Everything received so far, in order.
    const std::vector<Received>& all();
    // Messages to `address` received so far.
    std::size_t count(const std::string& address);

    void send(const sockaddr_in& to, const std::string& address, const std::vector<Arg>& args);
    // Raw bytes, for what no well-behaved server sends.
    void sendRaw(const sockaddr_in& to, const std::vector<uint8_t>& bytes);
    void replyAnnounce(const Received& announce);
    void open(const Received& announce, const std::string& path, const std::string& session,
              const std::string& clientId);
    void save(const Received& announce);

private:
    void drain();

    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<Received> received_;
    std::size_t taken_ = 0;  // waitFor looks from here
    std::vector<bool> used_;
};

} // namespace vt::test
