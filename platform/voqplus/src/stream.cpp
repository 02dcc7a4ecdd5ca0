#include "voqplus/stream.h"

#include <cstring>

namespace voqplus {

void VoqOutputStream::write(const void* data, size_t size) {
    if (size == 0) {
        return;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void VoqOutputStream::writeUShort(uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    write(b, 2);
}

void VoqOutputStream::writeULong(uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    write(b, 4);
}

const VoqOutputStream& noPayload() {
    static const VoqOutputStream empty;
    return empty;
}

uint8_t* VoqInputStream::allocBuffer(size_t size) {
    owned_.assign(size, 0);
    data_ = owned_.data();
    size_ = size;
    position_ = 0;
    return owned_.data();
}

bool VoqInputStream::read(void* out, size_t size) {
    if (remaining() < size) {
        return false;
    }
    if (size) {
        std::memcpy(out, data_ + position_, size);
    }
    position_ += size;
    return true;
}

bool VoqInputStream::readOctet(uint8_t& out) {
    return read(&out, 1);
}

bool VoqInputStream::readUShort(uint16_t& out) {
    uint8_t b[2];
    if (!read(b, 2)) {
        return false;
    }
    out = static_cast<uint16_t>(b[0] << 8 | b[1]);
    return true;
}

bool VoqInputStream::readULong(uint32_t& out) {
    uint8_t b[4];
    if (!read(b, 4)) {
        return false;
    }
    out = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
          static_cast<uint32_t>(b[2]) << 8 | b[3];
    return true;
}

bool VoqInputStream::readInt(int32_t& out) {
    uint32_t v = 0;
    if (!readULong(v)) {
        return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

size_t VoqInputStream::readString(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    size_t stored = 0;
    while (position_ < size_) {
        const char c = static_cast<char>(data_[position_++]);
        if (c == '\0') {
            break;
        }
        if (stored + 1 < size) {
            buffer[stored++] = c;
        }
    }
    buffer[stored] = '\0';
    return stored;
}

bool VoqInputStream::skip(size_t size) {
    if (remaining() < size) {
        return false;
    }
    position_ += size;
    return true;
}

bool VoqInputStream::setPosition(size_t position) {
    if (position > size_) {
        return false;
    }
    position_ = position;
    return true;
}

} // namespace voqplus
