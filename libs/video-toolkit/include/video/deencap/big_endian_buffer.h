#pragma once
// A cursor over a caller's byte array for packed big-endian data: whole bytes, 16-, 32- and 64-bit integers
// and bit fields of 1 to 32 bits, most significant bit first. It owns no memory; copy it to make a sub-view
// that moves independently. Every operation that can fail checks its length first and, on failure, reads,
// writes and moves nothing. One thread at a time per view.
#include <cstdint>

namespace video {

class BigEndianBuffer {
public:
    void init(uint8_t* data, uint32_t size);
    void init(const uint8_t* data, uint32_t size) { init(const_cast<uint8_t*>(data), size); }
    void clear() { init(static_cast<uint8_t*>(nullptr), 0); }
    void rewind() {
        position = 0;
        bitOffset = 0;
    }
    void setSize(uint32_t newSize) { size = newSize; }
    // Moves to the next whole byte when a bit field ended inside one; returns whether it moved.
    bool alignToByte();

    // Whole bytes still readable (a partially read byte does not count).
    uint32_t remaining() const { return size - position - (bitOffset != 0 ? 1u : 0u); }
    // Bytes touched so far (a partially used byte counts as one).
    uint32_t used() const { return position + (bitOffset != 0 ? 1u : 0u); }
    uint8_t* current() const { return data + position; }

    [[nodiscard]] bool skip(uint32_t count);
    [[nodiscard]] bool skipBits(uint32_t count);

    // Whole-byte reads start at the current byte and ignore bitOffset (call alignToByte after bit fields).
    [[nodiscard]] bool readU8(uint8_t& out);
    [[nodiscard]] bool readU16(uint16_t& out);
    [[nodiscard]] bool readU32(uint32_t& out);
    [[nodiscard]] bool readU64(uint64_t& out);
    [[nodiscard]] bool readBytes(void* destination, uint32_t count);
    [[nodiscard]] bool readBit(bool& out);
    // count 0 to 32.
    [[nodiscard]] bool readBits(uint32_t& out, uint32_t count);
    [[nodiscard]] bool readSignedBits(int32_t& out, uint32_t count);

    [[nodiscard]] bool writeU8(uint8_t value);
    [[nodiscard]] bool writeU16(uint16_t value);
    [[nodiscard]] bool writeU32(uint32_t value);
    [[nodiscard]] bool writeU64(uint64_t value);
    // The ranges may overlap.
    [[nodiscard]] bool writeBytes(const void* source, uint32_t count);
    [[nodiscard]] bool writeBit(bool value) { return writeBits(value ? 1u : 0u, 1); }
    // Writes the count low bits of value; bits around the field keep their values.
    [[nodiscard]] bool writeBits(uint32_t value, uint32_t count);

    uint32_t size = 0;
    uint32_t position = 0;
    uint32_t bitOffset = 0;
    uint8_t* data = nullptr;

private:
    bool readWhole(uint64_t& out, uint32_t count);
    template<class T>
    bool readAs(T& out);
    bool writeWhole(uint64_t value, uint32_t count);
    void advanceBits(uint32_t count);
    uint64_t bitsLeft() const { return uint64_t(size - position) * 8 - bitOffset; }
};

} // namespace video
