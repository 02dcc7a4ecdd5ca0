#include "device/calibration_device.h"

#include "device/camera_state.h"
#include "device/commands.h"

#include <algorithm>

namespace camsim {

using namespace cmd;

namespace {

constexpr uint8_t kCalibCommandLead = 0x80;
constexpr uint8_t kCalibQueryLead = 0x81;
constexpr uint16_t kCalibServerLens = 4;
constexpr uint16_t kCalibServerHead = 6;
constexpr uint16_t kCalibDeviceOrientation = 255;
constexpr uint8_t kCalibGlobal = 0x00;
constexpr uint8_t kCalibProfile = 0x40;
constexpr uint8_t kCalibDelete = 0x60;
constexpr int kCalibSlots = 16;

uint16_t calibU16At(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

void calibPutU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void calibPutU32(Bytes& b, uint32_t v) {
    calibPutU16(b, static_cast<uint16_t>(v >> 16));
    calibPutU16(b, static_cast<uint16_t>(v));
}

Outcome calibFailure(uint32_t result) {
    Outcome out;
    out.result = result;
    return out;
}

Outcome calibAnswer(Bytes payload) {
    Outcome out;
    out.payload = std::move(payload);
    return out;
}

} // namespace

CalibrationDevice::CalibrationDevice(const CalibrationOptions& options)
    : options_(options), trackingMode_(options.trackingMode) {
    for (const auto& [slot, blob] : options_.blobs) {
        blobs_[slot] = blob;
    }
}

std::optional<Bytes> CalibrationDevice::blob(int slot) const {
    auto it = blobs_.find(slot);
    if (it == blobs_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<Outcome> CalibrationDevice::handle(uint32_t code, uint16_t numeric, const Bytes& payload) {
    switch (commandOf(code)) {
    case CONF_CAMERA_CALIBRATION:
        if (isRead(code)) {
            return calibrationRead(payload);
        }
        return calibrationWrite(payload);
    case CONF_SENSOR_ORIENTATION:
        if (numeric == kCalibDeviceOrientation) {
            return deviceOrientation();
        }
        return std::nullopt;
    case CONF_VCA_INPUT_FORMAT: {
        Bytes out;
        calibPutU32(out, options_.vcaInputFormat[0]);
        calibPutU32(out, options_.vcaInputFormat[1]);
        return calibAnswer(std::move(out));
    }
    case CONF_GETPROFILE_ALGO_PRESET_NAME_LIST:
        return calibAnswer(profileList());
    case CONF_VIPROC_CUSTOM_PARAMETERS_TAGS:
        return parameterTags(code, payload);
    default:
        return std::nullopt;
    }
}

// The global blob is asked for with four zero bytes (or nothing), a profile's with its header.
std::optional<Outcome> CalibrationDevice::calibrationRead(const Bytes& payload) const {
    int slot = 0;
    if (payload.size() >= 4 && payload[0] == 0x80 && payload[1] == 0x01 && payload[2] == kCalibProfile) {
        slot = payload[3];
    }
    if (slot <= 0 || slot >= kCalibSlots) {
        slot = 0;
    }
    auto it = blobs_.find(slot);
    if (it == blobs_.end()) {
        // Nothing written: the global read answers what the configuration keeps per line, a profile read
        // fails.
        if (slot == 0) {
            return std::nullopt;
        }
        return calibFailure(kInvalidCmd);
    }
    return calibAnswer(it->second);
}

Outcome CalibrationDevice::calibrationWrite(const Bytes& payload) {
    if (payload.size() < 4 || payload[0] != 0x80 || payload[1] != 0x01) {
        return calibFailure(kWriteError);
    }
    const int slot = payload[3];
    switch (payload[2]) {
    case kCalibGlobal:
        blobs_[0] = payload;
        return {};
    case kCalibProfile:
        if (slot < 1 || slot >= kCalibSlots) {
            return calibFailure(kWriteError);
        }
        blobs_[slot] = payload;
        return {};
    case kCalibDelete:
        if (slot < 1 || slot >= kCalibSlots) {
            return calibFailure(kWriteError);
        }
        blobs_.erase(slot);
        return {};
    default:
        return calibFailure(kWriteError);
    }
}

// Reads answer tags 31 and 70; a write of {70, 1, mode} sets the tracking mode.
Outcome CalibrationDevice::parameterTags(uint32_t code, const Bytes& payload) {
    if (isWrite(code)) {
        if (payload.size() < 5 || calibU16At(payload, 0) != 70 || calibU16At(payload, 2) != 1) {
            return calibFailure(kWriteError);
        }
        trackingMode_ = payload[4];
        return {};
    }
    Bytes out;
    calibPutU16(out, 31);
    calibPutU16(out, static_cast<uint16_t>(1 + options_.tag31.size()));
    out.push_back(static_cast<uint8_t>(options_.tag31.size()));
    out.insert(out.end(), options_.tag31.begin(), options_.tag31.end());
    calibPutU16(out, 70);
    calibPutU16(out, 1);
    out.push_back(trackingMode_);
    return calibAnswer(std::move(out));
}

// A count, a spare byte, then per profile {u16 value, u16 preset, 32 bytes of name}.
Bytes CalibrationDevice::profileList() const {
    const size_t count = std::min<size_t>(options_.profiles.size(), 255);
    Bytes out{static_cast<uint8_t>(count), 0};
    for (size_t i = 0; i < count; ++i) {
        const AnalyticsProfileOption& p = options_.profiles[i];
        calibPutU16(out, p.value);
        calibPutU16(out, p.preset);
        Bytes name(32, 0);
        std::copy_n(p.name.begin(), std::min<size_t>(p.name.size(), 31), name.begin());
        out.insert(out.end(), name.begin(), name.end());
    }
    return out;
}

// Entries {u16 length, u16 tag, body}: tags 2 and 3 an angle and its tolerance, 5 the vector.
std::optional<Outcome> CalibrationDevice::deviceOrientation() const {
    if (options_.deviceVector.size() != 3) {
        return calibFailure(kInvalidCmd);
    }
    Bytes out;
    for (uint16_t tag = 2; tag <= 3; ++tag) {
        calibPutU16(out, 12);
        calibPutU16(out, tag);
        calibPutU32(out, options_.deviceAngles[tag - 2]);
        calibPutU32(out, options_.deviceTolerances[tag - 2]);
    }
    calibPutU16(out, 16);
    calibPutU16(out, 5);
    for (int32_t v : options_.deviceVector) {
        calibPutU32(out, static_cast<uint32_t>(v));
    }
    return calibAnswer(std::move(out));
}

std::optional<Outcome> CalibrationDevice::handleIbrel(const Bytes& message) {
    if (message.size() < 6) {
        return std::nullopt;
    }
    const uint8_t lead = message[0];
    const uint16_t server = calibU16At(message, 1);
    const uint16_t object = calibU16At(message, 3);
    Bytes head(message.begin(), message.begin() + 6);
    if (server == kCalibServerLens && lead == kCalibQueryLead && (object == 1258 || object == 1259)) {
        if (!options_.lensObjects) {
            return calibFailure(kInvalidCmd);
        }
        calibPutU16(head, object == 1258 ? options_.fieldOfViewH : options_.fieldOfViewV);
        return calibAnswer(std::move(head));
    }
    if (server != kCalibServerHead || (object != 274 && object != 275 && object != 277)) {
        return std::nullopt;
    }
    if (lead == kCalibCommandLead) {
        headValues_[object] = Bytes(message.begin() + 6, message.end());
        return calibAnswer(std::move(head));
    }
    if (lead == kCalibQueryLead) {
        auto it = headValues_.find(object);
        if (it == headValues_.end()) {
            calibPutU16(head, 0);
        } else {
            head.insert(head.end(), it->second.begin(), it->second.end());
        }
        return calibAnswer(std::move(head));
    }
    return std::nullopt;
}

} // namespace camsim
