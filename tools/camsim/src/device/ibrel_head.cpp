#include "device/ibrel_head.h"

#include "device/camera_state.h"
#include "device/commands.h"

#include <algorithm>
#include <cmath>

namespace camsim {

using namespace cmd;

namespace {

constexpr uint8_t kOpCommand = 0x80;
constexpr uint8_t kOpQuery = 0x81;
constexpr uint16_t kServerHead = 6;
constexpr uint16_t kServerBatch = 4;
constexpr uint16_t kPresetBase = 0x2000;
constexpr uint16_t kPositionObject = 0x01D0;
constexpr uint16_t kMotionObject = 0x0110;
constexpr uint16_t kPointObject = 0x4071;
constexpr uint16_t kOrientationObject = 0x011A;
constexpr uint8_t kMemberRead = 1;
constexpr uint8_t kMemberSpeed = 0x85;
constexpr uint8_t kMemberStep = 0x88;
constexpr uint8_t kMemberDegreeSpeed = 0x89;
constexpr int kFullTurn = 36000;
constexpr int kTiltRange = 18000;
constexpr int kZoomMin = 100;
constexpr int kZoomMax = 3000;

uint16_t u16At(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

void ibrelPutU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

Outcome failure(uint32_t result) {
    Outcome out;
    out.result = result;
    return out;
}

Outcome answer(Bytes payload) {
    Outcome out;
    out.payload = std::move(payload);
    return out;
}

bool isPresetObject(uint16_t object) {
    return object >= kPresetBase && object < kPresetBase + 16 * 16;
}

// A signed motion octet: bit 7 set for a positive direction, the magnitude in the bits of `mask`.
int signedMagnitude(uint8_t octet, uint8_t mask) {
    const int magnitude = octet & mask;
    return (octet & 0x80) != 0 ? magnitude : -magnitude;
}

uint16_t wrapPan(double hundredths) {
    const double wrapped = std::fmod(std::fmod(hundredths, kFullTurn) + kFullTurn, kFullTurn);
    return static_cast<uint16_t>(std::min(wrapped, kFullTurn - 1.0));
}

} // namespace

IbrelHead::IbrelHead(uint16_t orientation) : orientation_(orientation) {
    values_[0x0126] = {0, 0};             // focus position in tenths
    values_[0x0114] = {0, 0};             // one-octet setting
    values_[0x0130] = {0, 0, 0x10, 0};    // a 32-bit lens value
    values_[0x0131] = {1, 2, 3};          // a 3-byte value
    values_[0x0132] = {1, 2, 3, 4, 5, 6}; // longer than a batch entry holds
    for (uint8_t i = 0; i < 12; ++i) {
        values_[static_cast<uint16_t>(0x0140 + i)] = {0, static_cast<uint8_t>(10 * i)}; // lens table
    }
}

void IbrelHead::definePreset(size_t n, const std::u16string& name, const PtzPosition& at) {
    if (n >= presets_.size()) {
        return;
    }
    Preset& p = presets_[n];
    p.defined = true;
    p.name = name;
    p.pan = at.pan;
    p.tilt = at.tilt;
    p.zoom = at.zoom;
}

Outcome IbrelHead::handle(Level level, const Bytes& message) {
    if (message.size() == 5) {
        return shortQuery(message);
    }
    if (message.size() < 6) {
        return failure(kPacketSizeError);
    }
    const uint8_t operation = message[0];
    const uint16_t server = u16At(message, 1);
    const uint16_t object = u16At(message, 3);
    const uint8_t member = message[5];
    const Bytes value(message.begin() + 6, message.end());
    const Bytes head(message.begin(), message.begin() + 6);
    if (operation == kOpQuery && server == kServerHead && isPresetObject(object) && member == 1) {
        return presetQuery(object, head);
    }
    if (operation == kOpQuery && server == kServerHead && object == kPositionObject &&
        member == kMemberRead) {
        const PtzPosition now = position(Clock::now());
        Bytes out = head;
        ibrelPutU16(out, now.pan);
        ibrelPutU16(out, now.tilt);
        ibrelPutU16(out, now.zoom);
        return answer(std::move(out));
    }
    if (operation == kOpQuery && server == kServerBatch) {
        return batchQuery(object, member, value, head);
    }
    if (operation == kOpCommand && server == kServerHead) {
        // Viewers watch; only user and service accounts steer the head.
        if (level == Level::Live) {
            return failure(kInvalidAuthorizationLevel);
        }
        Outcome out = isPresetObject(object) ? presetCommand(level, object, member, value)
                                             : command(level, object, member, value);
        if (out.result == kSuccess) {
            out.payload = head;
        }
        return out;
    }
    return failure(kInvalidCmd);
}

Outcome IbrelHead::presetQuery(uint16_t object, Bytes answerBytes) const {
    const Preset& p = presets_[(object - kPresetBase) >> 4];
    switch (object & 0x0F) {
    case 1:
        ibrelPutU16(answerBytes, p.defined ? 1 : 0);
        break;
    case 2:
        for (char16_t unit : p.name) {
            ibrelPutU16(answerBytes, unit);
        }
        break;
    case 3:
        ibrelPutU16(answerBytes, p.pan);
        break;
    case 4:
        ibrelPutU16(answerBytes, p.tilt);
        break;
    case 5:
        ibrelPutU16(answerBytes, p.zoom);
        break;
    default:
        return failure(kInvalidCmd);
    }
    return answer(std::move(answerBytes));
}

Outcome IbrelHead::presetCommand(Level, uint16_t object, uint8_t member, const Bytes& value) {
    Preset& p = presets_[(object - kPresetBase) >> 4];
    switch (object & 0x0F) {
    case 0:
        settle(Clock::now());
        if (member == 0x80) {
            p.defined = true;
            p.pan = pan_;
            p.tilt = tilt_;
            p.zoom = zoom_;
            return {};
        }
        if (member == 0x81) {
            if (!p.defined) {
                return failure(kWriteError);
            }
            pan_ = p.pan;
            tilt_ = p.tilt;
            zoom_ = p.zoom;
            panSpeed_ = tiltSpeed_ = zoomSpeed_ = 0;
            return {};
        }
        return failure(kInvalidCmd);
    case 1:
        if (member != 2 || value.size() != 2) {
            return failure(member != 2 ? kInvalidCmd : kPacketSizeError);
        }
        p.defined = u16At(value, 0) != 0;
        return {};
    case 2:
        if (member != 2 || value.size() % 2 != 0 || value.size() > 128) {
            return failure(member != 2 ? kInvalidCmd : kPacketSizeError);
        }
        p.name.clear();
        for (size_t i = 0; i < value.size(); i += 2) {
            p.name.push_back(static_cast<char16_t>(u16At(value, i)));
        }
        return {};
    case 7:
        if (member != 2 || value.size() != 2) {
            return failure(member != 2 ? kInvalidCmd : kPacketSizeError);
        }
        p.control = u16At(value, 0);
        return {};
    default:
        return failure(kInvalidCmd);
    }
}

Outcome IbrelHead::command(Level, uint16_t object, uint8_t member, const Bytes& value) {
    switch (object) {
    case kPositionObject:
        if (member != 2 || value.size() < 6) {
            return failure(member != 2 ? kInvalidCmd : kPacketSizeError);
        }
        if (u16At(value, 0) >= 36000 || u16At(value, 2) > 18000) {
            return failure(kWriteError);
        }
        settle(Clock::now());
        panSpeed_ = tiltSpeed_ = zoomSpeed_ = 0;
        pan_ = u16At(value, 0);
        tilt_ = u16At(value, 2);
        zoom_ = u16At(value, 4) == 0 ? zoom_ : u16At(value, 4);
        return {};
    case kMotionObject:
        if ((member != kMemberSpeed && member != kMemberStep && member != kMemberDegreeSpeed) ||
            value.size() != 3) {
            return failure(value.size() != 3 ? kPacketSizeError : kInvalidCmd);
        }
        return motion(member, value);
    case kPointObject:
        return member == 2 && value.size() == 4 ? Outcome{} : failure(kPacketSizeError);
    default:
        break;
    }
    auto it = values_.find(object);
    if (it == values_.end() || member != 2) {
        return failure(kInvalidCmd);
    }
    if (value.size() != it->second.size()) {
        return failure(kPacketSizeError);
    }
    it->second = value;
    return {};
}

// Speeds: member 0x85 in sixteenths of the head's top speed (4 degrees per second each), 0x89 in degrees
// per second; zoom in tenths per second. A step (0x88) moves once by its values in degrees (zoom tenths).
Outcome IbrelHead::motion(uint8_t member, const Bytes& value) {
    const auto now = Clock::now();
    settle(now);
    const int pan = signedMagnitude(value[0], member == kMemberDegreeSpeed ? 0x7F : 0x0F);
    const int tilt = signedMagnitude(value[1], member == kMemberDegreeSpeed ? 0x7F : 0x0F);
    const int zoom = signedMagnitude(value[2], 0x07);
    if (member == kMemberStep) {
        pan_ = wrapPan(pan_ + pan * 100.0);
        tilt_ = static_cast<uint16_t>(std::clamp(tilt_ + tilt * 100, 0, kTiltRange));
        zoom_ = static_cast<uint16_t>(std::clamp(zoom_ + zoom * 10, kZoomMin, kZoomMax));
        return {};
    }
    const double perUnit = member == kMemberSpeed ? 400.0 : 100.0;
    panSpeed_ = pan * perUnit;
    tiltSpeed_ = tilt * perUnit;
    zoomSpeed_ = zoom * 10.0;
    return {};
}

void IbrelHead::settle(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - movedAt_).count();
    movedAt_ = now;
    if (panSpeed_ == 0 && tiltSpeed_ == 0 && zoomSpeed_ == 0) {
        panRest_ = tiltRest_ = zoomRest_ = 0;
        return;
    }
    // Whole hundredths move the head; the fractions wait for the next call.
    panRest_ += panSpeed_ * seconds;
    tiltRest_ += tiltSpeed_ * seconds;
    zoomRest_ += zoomSpeed_ * seconds;
    const double panStep = std::trunc(panRest_);
    const double tiltStep = std::trunc(tiltRest_);
    const double zoomStep = std::trunc(zoomRest_);
    panRest_ -= panStep;
    tiltRest_ -= tiltStep;
    zoomRest_ -= zoomStep;
    pan_ = wrapPan(pan_ + panStep);
    tilt_ = static_cast<uint16_t>(std::clamp(tilt_ + tiltStep, 0.0, double(kTiltRange)));
    zoom_ = static_cast<uint16_t>(std::clamp(zoom_ + zoomStep, double(kZoomMin), double(kZoomMax)));
}

PtzPosition IbrelHead::position(Clock::time_point now) {
    settle(now);
    return {pan_, tilt_, zoom_};
}

// The head's five-byte query form {server, object, member}: its answer repeats them and adds the value.
Outcome IbrelHead::shortQuery(const Bytes& message) {
    const uint16_t server = u16At(message, 0);
    const uint16_t object = u16At(message, 2);
    if (server != kServerHead || object != kOrientationObject || message[4] != kMemberRead) {
        return failure(kInvalidCmd);
    }
    Bytes out = message;
    ibrelPutU16(out, orientation_);
    return answer(std::move(out));
}

Outcome IbrelHead::batchQuery(uint16_t object, uint8_t member, const Bytes& value, Bytes answerBytes) {
    auto it = values_.find(object);
    if (it == values_.end()) {
        return failure(kInvalidCmd);
    }
    if (member == 2 || member == 3) {
        if (value.size() != it->second.size()) {
            return failure(kPacketSizeError);
        }
        it->second = value;
    } else if (member != 1) {
        return failure(kInvalidCmd);
    }
    answerBytes.insert(answerBytes.end(), it->second.begin(), it->second.end());
    return answer(std::move(answerBytes));
}

} // namespace camsim
