#include "video/deencap/parameter_set_unit.h"

#include <cstring>

namespace video {

bool ParameterSetUnit::assign(const uint8_t* unit, size_t size) {
    size_ = 0;
    if (size == 0 || size > kMaxParameterSetSize) {
        return false;
    }
    if (bytes_.size() < size) {
        bytes_.resize(size);
    }
    std::memcpy(bytes_.data(), unit, size);
    size_ = size;
    return true;
}

} // namespace video
