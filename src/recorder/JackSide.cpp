#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "midi/jack/JackMidiClient.h"
#include "recorder/RecorderPorts.h"

namespace vt::recorder {

namespace {

// Longest message taken from JACK; MMC needs a few dozen bytes.
constexpr std::size_t kMaxMessage = 1024;

// The recorder's two ports as one JACK client of its own (the program's
// JackMidiClient). Events arrive on JACK's realtime thread, which must not
// wait: they go through a lock-free ring to a thread of this side that hands
// them to the recorder. What the recorder sends leaves in JACK's next cycle.
class JackSide : public PortSide, public midi::JackMidiReceiver {
public:
    JackSide(std::unique_ptr<midi::JackMidiClient> client, ReceiveFn receive)
        : client_(std::move(client)), receive_(std::move(receive)), ring_(jack_ringbuffer_create(64 * 1024)) {
        sem_init(&ready_, 0, 0);
        forward_ = std::thread([this] { Forward(); });
        client_->setReceiver(this);
    }
    ~JackSide() override {
        client_->setReceiver(nullptr);  // returns once JACK's thread is done with us
        stopping_ = true;
        sem_post(&ready_);
        forward_.join();
        client_.reset();
        jack_ringbuffer_free(ring_);
        sem_destroy(&ready_);
    }

    void Send(const Bytes& message) override {
        client_->send(reinterpret_cast<const unsigned char*>(message.data()), message.size());
    }
    std::string Describe() const override {
        return "JACK: \"" + client_->inPortName() + "\" takes MMC, \"" + client_->outPortName() +
               "\" sends time code";
    }

    // JACK's realtime thread: no lock, no allocation.
    void receive(const unsigned char* data, std::size_t size, uint32_t) noexcept override {
        if (size == 0 || size > kMaxMessage) return;
        char record[2 + kMaxMessage];
        const auto n = static_cast<uint16_t>(size);
        std::memcpy(record, &n, 2);
        std::memcpy(record + 2, data, size);
        if (jack_ringbuffer_write_space(ring_) < size + 2) return;  // the recorder is far behind: lost
        jack_ringbuffer_write(ring_, record, size + 2);
        sem_post(&ready_);
    }

private:
    void Forward() {
        std::string message;
        while (true) {
            while (sem_wait(&ready_) != 0) {}
            if (stopping_) return;
            uint16_t n = 0;
            if (jack_ringbuffer_read_space(ring_) < 2) continue;
            jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&n), 2);
            if (jack_ringbuffer_read_space(ring_) < 2u + n) continue;
            jack_ringbuffer_read_advance(ring_, 2);
            message.resize(n);
            jack_ringbuffer_read(ring_, message.data(), n);
            try {
                receive_(message);
            } catch (...) {
            }
        }
    }

    std::unique_ptr<midi::JackMidiClient> client_;
    ReceiveFn receive_;
    jack_ringbuffer_t* ring_;
    sem_t ready_;
    std::atomic<bool> stopping_{false};
    std::thread forward_;
};

} // namespace

std::unique_ptr<PortSide> OpenJackSide(const std::string& name, ReceiveFn receive, std::function<void(const std::string&)> note,
                                       std::string& why) {
    midi::JackMidiClient::Options options;
    options.clientName = name;
    options.inPort = "MMC in";
    options.outPort = "MMC out";
    options.controlPort.clear();  // a recorder takes no controllers
    options.onShutdown = [note](const std::string& reason) {
        if (note) note("JACK server stopped: " + reason);
    };
    auto client = midi::JackMidiClient::open(std::move(options), &why);
    if (!client) return nullptr;
    return std::make_unique<JackSide>(std::move(client), std::move(receive));
}

} // namespace vt::recorder
