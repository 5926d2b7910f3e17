#include "recorder/RecorderPorts.h"

#if defined(__linux__)

#include "midi/alsa/AlsaSeqClient.h"

namespace vt::recorder {

namespace {

// The recorder's two ports as one sequencer client of its own (the
// program's AlsaSeqClient). Messages arrive on the client's thread, which
// hands them to the recorder's inbox; what the recorder sends is written
// out by the same thread, in order.
class AlsaSide : public PortSide, private midi::AlsaSeqReceiver {
public:
    AlsaSide(std::unique_ptr<midi::AlsaSeqClient> client, ReceiveFn receive)
        : client_(std::move(client)), receive_(std::move(receive)) {
        client_->setReceiver(this);
    }
    ~AlsaSide() override {
        client_->setReceiver(nullptr);  // returns once the client's thread is done with us
        client_.reset();
    }

    void Send(const Bytes& message) override {
        client_->send(reinterpret_cast<const unsigned char*>(message.data()), message.size());
    }
    std::string Describe() const override {
        const auto in = client_->inPort(), out = client_->outPort();
        const std::string name = client_->clientName();
        return "ALSA sequencer: \"" + name + ":MMC in\" (" + std::to_string(in.client) + ":" +
               std::to_string(in.port) + ") takes MMC, \"" + name + ":MMC out\" (" + std::to_string(out.client) +
               ":" + std::to_string(out.port) + ") sends time code";
    }

private:
    // On the client's thread.
    void receive(const unsigned char* data, std::size_t size) noexcept override {
        try {
            receive_(Bytes(reinterpret_cast<const char*>(data), size));
        } catch (...) {
            // Nothing unwinds into the client's thread: the message is lost.
        }
    }

    std::unique_ptr<midi::AlsaSeqClient> client_;
    ReceiveFn receive_;
};

} // namespace

std::unique_ptr<PortSide> OpenAlsaSide(const std::string& name, ReceiveFn receive, std::string& why) {
    midi::AlsaSeqClient::Options options;
    options.clientName = name;
    options.inPort = "MMC in";
    options.outPort = "MMC out";
    options.controlPort.clear();  // a recorder takes no controllers
    auto client = midi::AlsaSeqClient::open(std::move(options), &why);
    if (!client) return nullptr;
    return std::make_unique<AlsaSide>(std::move(client), std::move(receive));
}

} // namespace vt::recorder

#else

namespace vt::recorder {

std::unique_ptr<PortSide> OpenAlsaSide(const std::string&, ReceiveFn, std::string& why) {
    why = "no ALSA sequencer on this platform";
    return nullptr;
}

} // namespace vt::recorder

#endif
