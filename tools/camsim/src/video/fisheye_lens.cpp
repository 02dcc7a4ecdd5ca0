#include "camsim/fisheye_lens.h"

#include <cmath>

namespace camsim {
namespace {

// The identifier of the camera's metadata SEI message.
constexpr uint8_t kFisheyeSeiUuid[16] = {0x40, 0xF7, 0x16, 0x6B, 0xB9, 0x5D, 0x47, 0x46,
                                         0xAC, 0xDC, 0x01, 0x32, 0xAD, 0x67, 0x85, 0xE2};
constexpr uint16_t kFisheyeLensItem = 134;
constexpr uint16_t kFisheyeAngleScale = 512; // angle = scale · raw / 2^24: raw = angle · 32768
constexpr double kFisheyeHalfPi = 1.5707963267948966;

void fisheyePut16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void fisheyePut32(std::vector<uint8_t>& out, uint32_t value) {
    fisheyePut16(out, value >> 16);
    fisheyePut16(out, value & 0xFFFF);
}

// Inserts emulation prevention bytes so that no start code appears inside the unit.
std::vector<uint8_t> fisheyeEscape(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

bool fisheyeIsSlice(VideoCodec codec, const uint8_t* header) {
    if (codec == VideoCodec::H265) {
        return ((header[0] >> 1) & 0x3F) < 32;
    }
    const uint8_t type = header[0] & 0x1F;
    return type >= 1 && type <= 5;
}

} // namespace

std::vector<uint8_t> fisheyeMetadataMessage(int width, int height) {
    const double diagonal = std::sqrt(double(width) * width + double(height) * height);
    const double rim = kFisheyeCircleRadius * height / diagonal; // radius as a fraction of the diagonal
    std::vector<uint8_t> value;
    fisheyePut16(value, kFisheyeLensPairs);
    fisheyePut16(value, kFisheyeAngleScale);
    for (int i = 0; i < kFisheyeLensPairs; ++i) {
        const double angle = kFisheyeHalfPi * i / (kFisheyeLensPairs - 1);
        fisheyePut16(value, static_cast<uint32_t>(std::lround(angle * 32768.0)));
        fisheyePut16(value, static_cast<uint32_t>(std::lround(rim * i / (kFisheyeLensPairs - 1) * 65536.0)));
    }
    // Lens centre: the picture's centre (0.5 in units of 1/32768, less the 0.5 the reader takes off).
    fisheyePut32(value, 16384);
    fisheyePut32(value, 16384);
    std::vector<uint8_t> message;
    fisheyePut16(message, kFisheyeLensItem);
    fisheyePut16(message, static_cast<uint32_t>(value.size()));
    message.insert(message.end(), value.begin(), value.end());
    return message;
}

std::vector<uint8_t> fisheyeSeiUnit(VideoCodec codec, int width, int height) {
    return metadataSeiUnit(codec, fisheyeMetadataMessage(width, height));
}

std::vector<uint8_t> metadataSeiUnit(VideoCodec codec, const std::vector<uint8_t>& message) {
    std::vector<uint8_t> rbsp;
    rbsp.push_back(5); // user data unregistered
    size_t size = sizeof(kFisheyeSeiUuid) + message.size();
    while (size >= 255) {
        rbsp.push_back(0xFF);
        size -= 255;
    }
    rbsp.push_back(static_cast<uint8_t>(size));
    rbsp.insert(rbsp.end(), std::begin(kFisheyeSeiUuid), std::end(kFisheyeSeiUuid));
    rbsp.insert(rbsp.end(), message.begin(), message.end());
    rbsp.push_back(0x80); // trailing bits
    std::vector<uint8_t> unit = {0, 0, 0, 1};
    if (codec == VideoCodec::H265) {
        unit.push_back(39 << 1); // prefix SEI
        unit.push_back(1);
    } else {
        unit.push_back(6);
    }
    const std::vector<uint8_t> escaped = fisheyeEscape(rbsp);
    unit.insert(unit.end(), escaped.begin(), escaped.end());
    return unit;
}

std::vector<uint8_t> withFisheyeSei(const std::vector<uint8_t>& accessUnit, VideoCodec codec, int width,
                                    int height) {
    return withMetadataSei(accessUnit, codec, fisheyeMetadataMessage(width, height));
}

std::vector<uint8_t> withMetadataSei(const std::vector<uint8_t>& accessUnit, VideoCodec codec,
                                     const std::vector<uint8_t>& message) {
    if (codec == VideoCodec::Jpeg) {
        return accessUnit;
    }
    // The first start code followed by a picture slice.
    size_t at = accessUnit.size();
    for (size_t i = 0; i + 3 < accessUnit.size(); ++i) {
        if (accessUnit[i] == 0 && accessUnit[i + 1] == 0 && accessUnit[i + 2] == 1 &&
            fisheyeIsSlice(codec, &accessUnit[i + 3])) {
            at = (i > 0 && accessUnit[i - 1] == 0) ? i - 1 : i;
            break;
        }
    }
    const std::vector<uint8_t> sei = metadataSeiUnit(codec, message);
    std::vector<uint8_t> out(accessUnit.begin(), accessUnit.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), sei.begin(), sei.end());
    out.insert(out.end(), accessUnit.begin() + static_cast<std::ptrdiff_t>(at), accessUnit.end());
    return out;
}

} // namespace camsim
