#pragma once
// Payload streams of requests, answers and messages. Values travel in network byte order.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voqplus {

class VoqOutputStream {
public:
    VoqOutputStream() = default;

    // Reserves room for `capacity` bytes; the stream stays as it is.
    void alloc(size_t capacity) { bytes_.reserve(capacity); }
    void write(const void* data, size_t size);
    void writeOctet(uint8_t value) { bytes_.push_back(value); }
    void writeUShort(uint16_t value);
    void writeULong(uint32_t value);
    void writeInt(int32_t value) { writeULong(static_cast<uint32_t>(value)); }

    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    void clear() { bytes_.clear(); }

private:
    std::vector<uint8_t> bytes_;
};

// The shared empty payload.
const VoqOutputStream& noPayload();

// Reads never run past the end: a read that does not fit returns false and consumes nothing.
class VoqInputStream {
public:
    VoqInputStream() = default;
    // A view of bytes that the caller keeps alive for the stream's lifetime.
    VoqInputStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    VoqInputStream(const VoqInputStream&) = delete;
    VoqInputStream& operator=(const VoqInputStream&) = delete;

    // Gives the stream `size` bytes of its own (zeroed) to fill, for feeding a handler directly.
    uint8_t* allocBuffer(size_t size);

    bool readOctet(uint8_t& out);
    bool readUShort(uint16_t& out);
    bool readULong(uint32_t& out);
    bool readInt(int32_t& out);
    bool read(void* out, size_t size);
    // Copies text up to a NUL or the end of the stream into `buffer` (always terminated, cut to size - 1)
    // and consumes it with its NUL. Returns the number of characters stored.
    size_t readString(char* buffer, size_t size);
    bool skip(size_t size);

    size_t remaining() const { return size_ - position_; }
    size_t size() const { return size_; }
    size_t position() const { return position_; }
    // Moves to an absolute position (at most size()).
    bool setPosition(size_t position);
    const uint8_t* data() const { return data_; }
    const uint8_t* current() const { return data_ + position_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
    std::vector<uint8_t> owned_;
};

} // namespace voqplus
