#pragma once
#include <memory>
#include <optional>
#include <string>

#include "nsm/NsmProtocol.h"

namespace vt::nsm {

// The one UDP socket through which we talk with the session manager. It is
// connected to the server's address, so the system hands it datagrams from
// that address only: nobody else can tell Velotrak to open or save.
class Link {
public:
    virtual ~Link() = default;
    // Sends one message without waiting; false when it could not go.
    virtual bool Send(const Message& m) = 0;
    // The next datagram that waits, decoded; nothing when none waits. A
    // server that is not there (the system reports the port unreachable)
    // gives `gone`.
    virtual std::optional<Incoming> Receive(bool& gone) = 0;
    // Readable when a datagram waits (for poll and the window's loop); -1
    // for a link without one.
    virtual int Fd() const = 0;
};

// Resolves the server's host (a name, IPv4 preferred, as session managers
// listen there) and opens the socket. Null with `why` set on failure.
std::unique_ptr<Link> OpenLink(const ServerUrl& server, std::string& why);

} // namespace vt::nsm
