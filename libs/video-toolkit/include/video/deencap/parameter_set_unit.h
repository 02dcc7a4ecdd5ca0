#pragma once
// One parameter-set NAL unit (header included, emulation-prevention bytes kept) as a stream last sent it.
// Decoder configuration records (ISO/IEC 14496-15) carry each unit behind a 16-bit length, so a unit is kept
// up to 65535 bytes; a longer one cannot be handed on and leaves the unit empty. The storage grows to the
// longest unit seen and is reused, so a stream that repeats its sets does not allocate.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace video {

inline constexpr size_t kMaxParameterSetSize = 0xFFFF;

class ParameterSetUnit {
public:
    // False, leaving the unit empty, when `size` is 0 or above kMaxParameterSetSize.
    bool assign(const uint8_t* unit, size_t size);
    void clear() { size_ = 0; }

    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::vector<uint8_t> bytes_;
    size_t size_ = 0;
};

} // namespace video
