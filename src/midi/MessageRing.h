#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace vt::midi {

// Whole messages from writers on ordinary threads to one reader that must
// never wait (JACK's process callback), in order. Each message is a record:
// its length (4 bytes), then its bytes, wrapping round the end of the
// buffer. A record becomes visible to the reader whole, with one store.
// Writers exclude each other with a short spin; the reader takes no lock.
class MessageRing {
public:
    using Length = uint32_t;
    enum class Push { Done, TooLong, Full };

    // Room for `capacity` bytes of records, rounded up to a power of two.
    explicit MessageRing(std::size_t capacity) : bytes_(roundUp(capacity)), mask_(bytes_.size() - 1) {}
    MessageRing(const MessageRing&) = delete;
    MessageRing& operator=(const MessageRing&) = delete;

    std::size_t capacity() const { return bytes_.size(); }
    void* data() { return bytes_.data(); }

    // Writers. TooLong: the message can never fit; Full: not now.
    Push push(const void* message, std::size_t size) { return push(nullptr, 0, message, size); }
    // The same with `head` (a few bytes of the writer's own) put before the
    // message in one record: the reader takes them as one.
    Push push(const void* head, std::size_t headSize, const void* message, std::size_t size) {
        const std::size_t need = sizeof(Length) + headSize + size;
        if (need > bytes_.size()) return Push::TooLong;
        while (writing_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) + need > bytes_.size()) {
            writing_.clear(std::memory_order_release);
            return Push::Full;
        }
        const auto length = static_cast<Length>(headSize + size);
        copyIn(tail, &length, sizeof length);
        copyIn(tail + sizeof length, head, headSize);
        copyIn(tail + sizeof length + headSize, message, size);
        tail_.store(tail + need, std::memory_order_release);
        writing_.clear(std::memory_order_release);
        return Push::Done;
    }

    // Reader: the length of the oldest message, or false when none waits.
    bool peek(std::size_t& size) const {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (tail_.load(std::memory_order_acquire) == head) return false;
        Length length = 0;
        copyOut(head, &length, sizeof length);
        size = length;
        return true;
    }
    // Reader: copies the oldest message (its length from peek) and drops it.
    void pop(void* to) {
        std::size_t size = 0;
        if (!peek(size)) return;
        const uint64_t head = head_.load(std::memory_order_relaxed);
        copyOut(head + sizeof(Length), to, size);
        head_.store(head + sizeof(Length) + size, std::memory_order_release);
    }
    // Reader: copies the first `n` bytes of the oldest message (no more
    // than peek's length) and leaves it where it is.
    void read(void* to, std::size_t n) const {
        copyOut(head_.load(std::memory_order_relaxed) + sizeof(Length), to, n);
    }
    // Reader: copies the oldest message from its byte `skip` on (its head,
    // say, already read) and drops it.
    void pop(void* to, std::size_t skip) {
        std::size_t size = 0;
        if (!peek(size) || skip > size) return;
        const uint64_t head = head_.load(std::memory_order_relaxed);
        copyOut(head + sizeof(Length) + skip, to, size - skip);
        head_.store(head + sizeof(Length) + size, std::memory_order_release);
    }
    // Reader: drops the oldest message unread.
    void drop() {
        std::size_t size = 0;
        if (!peek(size)) return;
        head_.store(head_.load(std::memory_order_relaxed) + sizeof(Length) + size, std::memory_order_release);
    }

    // Bytes written and taken so far: every message pushed before
    // pushedSoFar() returned v has been taken once takenSoFar() >= v.
    uint64_t pushedSoFar() const { return tail_.load(std::memory_order_acquire); }
    uint64_t takenSoFar() const { return head_.load(std::memory_order_acquire); }

private:
    static std::size_t roundUp(std::size_t n) {
        std::size_t size = 64;
        while (size < n) size *= 2;
        return size;
    }
    void copyIn(uint64_t at, const void* from, std::size_t n) {
        if (n == 0) return;
        const std::size_t start = static_cast<std::size_t>(at) & mask_;
        const std::size_t first = std::min(n, bytes_.size() - start);
        std::memcpy(bytes_.data() + start, from, first);
        std::memcpy(bytes_.data(), static_cast<const unsigned char*>(from) + first, n - first);
    }
    void copyOut(uint64_t at, void* to, std::size_t n) const {
        const std::size_t start = static_cast<std::size_t>(at) & mask_;
        const std::size_t first = std::min(n, bytes_.size() - start);
        std::memcpy(to, bytes_.data() + start, first);
        std::memcpy(static_cast<unsigned char*>(to) + first, bytes_.data(), n - first);
    }

    std::vector<unsigned char> bytes_;
    std::size_t mask_;
    alignas(64) std::atomic<uint64_t> head_{0};  // the reader's
    alignas(64) std::atomic<uint64_t> tail_{0};  // the writers'
    std::atomic_flag writing_ = ATOMIC_FLAG_INIT;
};

} // namespace vt::midi
