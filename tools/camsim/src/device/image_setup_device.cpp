#include "device/image_setup_device.h"

#include "device/camera_state.h"
#include "device/commands.h"
#include "device/config_store.h"

#include <algorithm>

namespace camsim {

using namespace cmd;

namespace {

constexpr uint8_t kSetupLead = 0x81;
constexpr uint16_t kSetupServerLens = 4;
constexpr uint16_t kSetupServerHead = 6;
constexpr uint16_t kSetupOrientationKind = 282;
constexpr uint16_t kSetupSceneMode = 512;
constexpr uint16_t kSetupSceneNames = 515;
constexpr uint16_t kSetupFeatures = 1312;
constexpr uint16_t kSetupDayNight = 400;
constexpr uint16_t kSetupOnePushFocus = 457;
constexpr uint16_t kSetupLensControl = 1184;
constexpr uint16_t kSetupRegionFocus = 1185;
constexpr uint16_t kSetupLensStateFocus = 1193;
constexpr uint16_t kSetupLensStateFocusAux = 1194;
constexpr uint16_t kSetupIrCorrected = 1197;
constexpr uint16_t kSetupDayFocus = 1198;
constexpr uint16_t kSetupNightFocus = 1199;
constexpr uint16_t kSetupZoom = 1249;
constexpr uint16_t kSetupLensStateZoom = 1252;
constexpr uint16_t kSetupMotorFlagA = 0x0451;
constexpr uint16_t kSetupMotorFlagB = 0x0452;
constexpr uint16_t kSetupPan = 0x0611;
constexpr uint16_t kSetupTilt = 0x0612;
constexpr uint16_t kSetupRoll = 0x0613;
constexpr uint16_t kSetupMotorStatus = 0x0614;
constexpr uint16_t kSetupMotorReset = 0x0615;
constexpr uint16_t kSetupMotorStop = 0x0616;
constexpr uint8_t kSetupGet = 1;
constexpr uint8_t kSetupSet = 2;
constexpr uint8_t kSetupMove = 3;
constexpr uint8_t kSetupMaximum = 11;
constexpr uint8_t kSetupMinimum = 12;

uint16_t setupU16At(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

void setupPutU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void setupPutU32(Bytes& b, uint32_t v) {
    setupPutU16(b, static_cast<uint16_t>(v >> 16));
    setupPutU16(b, static_cast<uint16_t>(v));
}

Outcome setupFailure(uint32_t result) {
    Outcome out;
    out.result = result;
    return out;
}

Outcome setupAnswer(Bytes payload) {
    Outcome out;
    out.payload = std::move(payload);
    return out;
}

// A length-prefixed entry {u16 length including the head, u16 type, values}.
Bytes setupEntry(uint16_t type, const std::vector<uint32_t>& values) {
    Bytes b;
    setupPutU16(b, static_cast<uint16_t>(4 + 4 * values.size()));
    setupPutU16(b, type);
    for (uint32_t v : values) {
        setupPutU32(b, v);
    }
    return b;
}

ImageSetupDevice::Axis setupAxis(const LensAxisOption& o, bool wide) {
    ImageSetupDevice::Axis a;
    a.minimum = o.minimum;
    a.maximum = o.maximum;
    a.current = o.current;
    a.target = o.current;
    a.wide = wide;
    return a;
}

} // namespace

ImageSetupDevice::ImageSetupDevice(const ImageSetupOptions& options)
    : options_(options), sceneMode_(options.sceneMode), orientationKind_(options.orientationKind) {
    axes_[kSetupDayFocus] = setupAxis(options.dayFocus, false);
    axes_[kSetupNightFocus] = setupAxis(options.nightFocus, false);
    axes_[kSetupZoom] = setupAxis(options.zoom, false);
    axes_[kSetupPan] = setupAxis(options.pan, true);
    axes_[kSetupTilt] = setupAxis(options.tilt, true);
    axes_[kSetupRoll] = setupAxis(options.roll, true);
    values_[kSetupDayNight] = 1;
    values_[kSetupLensControl] = 0;
    values_[kSetupRegionFocus] = 0;
    values_[kSetupOnePushFocus] = 0;
    values_[kSetupLensStateFocusAux] = 0;
    values_[kSetupIrCorrected] = options.irCorrected ? 1 : 0;
    values_[kSetupMotorFlagA] = options.motorFlags & 1;
    values_[kSetupMotorFlagB] = (options.motorFlags >> 1) & 1;
    values_[1189] = 0; // autofocus region left, top, right, bottom: unset
    values_[1190] = 0;
    values_[1191] = 0;
    values_[1192] = 0;
}

void ImageSetupDevice::seed(ConfigStore& store) const {
    store.set(CONF_SOFT_VARIANT_ID, 0, ConfigStore::u32(options_.variantId));
    Bytes variants{static_cast<uint8_t>(options_.variants.size()),
                   static_cast<uint8_t>(options_.variantChangeKeepsSettings ? 1 : 0), 0, 0};
    for (const VariantOption& v : options_.variants) {
        setupPutU32(variants, v.id);
        Bytes name(60, 0);
        std::copy_n(v.name.begin(), std::min<size_t>(v.name.size(), 59), name.begin());
        variants.insert(variants.end(), name.begin(), name.end());
    }
    store.set(CONF_SOFT_VARIANT_ID_OPTIONS, 0, variants);
    Bytes format{0, options_.formatId, options_.mode, 0};
    format.resize(16, 0);
    store.set(CONF_VIDEO_INPUT_FORMAT_EX, 0, format);
    Bytes verbose;
    for (const SensorModeOption& m : options_.sensorModes) {
        setupPutU16(verbose, 20);
        setupPutU16(verbose, 0);
        verbose.insert(verbose.end(), {m.formatId, m.flags, m.modeMask, 0});
        setupPutU32(verbose, m.width);
        setupPutU32(verbose, m.height);
        setupPutU32(verbose, m.frameRate);
    }
    store.set(CONF_VIDEO_INPUT_FORMAT_EX_VERBOSE, 0, verbose);
    Bytes sensor;
    const std::vector<uint32_t>& angles = options_.sensorAngles;
    for (size_t i = 0; i < angles.size() && i < 3; ++i) {
        const Bytes e =
            i < 2 ? setupEntry(static_cast<uint16_t>(2 + i), {angles[i], 0}) : setupEntry(4, {angles[i]});
        sensor.insert(sensor.end(), e.begin(), e.end());
    }
    store.set(CONF_SENSOR_ORIENTATION, 0, sensor);
}

const ImageSetupDevice::Axis* ImageSetupDevice::axis(uint16_t object) const {
    auto it = axes_.find(object);
    return it == axes_.end() ? nullptr : &it->second;
}

uint16_t ImageSetupDevice::value(uint16_t object) const {
    if (object == kSetupSceneMode) {
        return sceneMode_;
    }
    if (object == kSetupOrientationKind) {
        return orientationKind_;
    }
    auto it = values_.find(object);
    return it == values_.end() ? 0 : it->second;
}

std::optional<Outcome> ImageSetupDevice::handleIbrel(const Bytes& message) {
    if (message.size() < 6 || message[0] != kSetupLead) {
        return std::nullopt;
    }
    const uint16_t server = setupU16At(message, 1);
    const uint16_t object = setupU16At(message, 3);
    const uint8_t member = message[5];
    const Bytes head(message.begin(), message.begin() + 6);
    const Bytes value(message.begin() + 6, message.end());
    if (server == kSetupServerHead && object == kSetupOrientationKind) {
        return orientationKind(head, member, value);
    }
    if (server != kSetupServerLens) {
        return std::nullopt;
    }
    if (object == kSetupSceneMode || object == kSetupSceneNames) {
        return sceneModes(head, object, member, value);
    }
    if (object == kSetupFeatures && member == kSetupGet) {
        Bytes out = head;
        out.insert(out.end(), options_.lensFeatures.begin(), options_.lensFeatures.end());
        return setupAnswer(std::move(out));
    }
    if (auto it = axes_.find(object); it != axes_.end()) {
        return axisMessage(it->second, head, member, value);
    }
    return valueMessage(object, head, member, value);
}

std::optional<Outcome> ImageSetupDevice::orientationKind(const Bytes& head, uint8_t member,
                                                         const Bytes& value) {
    Bytes out = head;
    if (member == kSetupGet) {
        setupPutU16(out, orientationKind_);
        return setupAnswer(std::move(out));
    }
    if (member != kSetupSet || value.size() != 2) {
        return setupFailure(member != kSetupSet ? kInvalidCmd : kPacketSizeError);
    }
    const uint16_t kind = setupU16At(value, 0);
    if (kind > 2) {
        return setupFailure(kWriteError);
    }
    orientationKind_ = kind;
    out.insert(out.end(), value.begin(), value.end());
    return setupAnswer(std::move(out));
}

std::optional<Outcome> ImageSetupDevice::sceneModes(const Bytes& head, uint16_t object, uint8_t member,
                                                    const Bytes& value) {
    const auto count = static_cast<uint16_t>(options_.sceneModes.size());
    Bytes out = head;
    if (object == kSetupSceneMode && member == kSetupGet) {
        setupPutU16(out, sceneMode_);
        return setupAnswer(std::move(out));
    }
    if (object == kSetupSceneMode && member == kSetupSet) {
        if (value.size() != 2) {
            return setupFailure(kPacketSizeError);
        }
        const uint16_t mode = setupU16At(value, 0);
        if (mode < 1 || mode > count) {
            return setupFailure(kWriteError);
        }
        sceneMode_ = mode;
        out.insert(out.end(), value.begin(), value.end());
        return setupAnswer(std::move(out));
    }
    if (object == kSetupSceneNames && member == kSetupMaximum) {
        setupPutU16(out, count);
        return setupAnswer(std::move(out));
    }
    if (object == kSetupSceneNames && member == kSetupGet && value.size() == 2) {
        const uint16_t n = setupU16At(value, 0);
        if (n < 1 || n > count) {
            return setupFailure(kInvalidCmd);
        }
        for (char16_t unit : options_.sceneModes[n - 1]) {
            setupPutU16(out, unit);
        }
        setupPutU16(out, 0);
        return setupAnswer(std::move(out));
    }
    return setupFailure(kInvalidCmd);
}

std::optional<Outcome> ImageSetupDevice::axisMessage(Axis& a, Bytes head, uint8_t member,
                                                     const Bytes& value) {
    const size_t size = a.wide ? 4 : 2;
    auto put = [&](int32_t v) {
        if (a.wide) {
            setupPutU32(head, static_cast<uint32_t>(v));
        } else {
            setupPutU16(head, static_cast<uint16_t>(v));
        }
    };
    switch (member) {
    case kSetupGet:
        // Each read of a moving axis brings it closer; after `moveReads` reads it stands at its target.
        if (a.current != a.target && --a.readsLeft <= 0) {
            a.current = a.target;
        }
        put(a.current);
        return setupAnswer(std::move(head));
    case kSetupMaximum:
        put(a.maximum);
        return setupAnswer(std::move(head));
    case kSetupMinimum:
        put(a.minimum);
        return setupAnswer(std::move(head));
    case kSetupSet:
    case kSetupMove: {
        if (value.size() != size) {
            return setupFailure(kPacketSizeError);
        }
        const int32_t target = a.wide
                                   ? static_cast<int32_t>(static_cast<uint32_t>(setupU16At(value, 0)) << 16 |
                                                          setupU16At(value, 2))
                                   : setupU16At(value, 0);
        if (target < a.minimum || target > a.maximum) {
            return setupFailure(kWriteError);
        }
        a.target = target;
        a.readsLeft = options_.moveReads;
        if (a.readsLeft <= 0) {
            a.current = target;
        }
        head.insert(head.end(), value.begin(), value.end());
        return setupAnswer(std::move(head));
    }
    default:
        return setupFailure(kInvalidCmd);
    }
}

bool ImageSetupDevice::moving() const {
    return std::any_of(axes_.begin(), axes_.end(),
                       [](const auto& e) { return e.second.current != e.second.target; });
}

void ImageSetupDevice::settleMotors(bool toTargets) {
    for (uint16_t object : {kSetupPan, kSetupTilt, kSetupRoll}) {
        Axis& a = axes_[object];
        if (toTargets) {
            a.target = 0;
            a.readsLeft = options_.moveReads;
        } else {
            a.target = a.current;
        }
    }
}

std::optional<Outcome> ImageSetupDevice::valueMessage(uint16_t object, Bytes head, uint8_t member,
                                                      const Bytes& value) {
    if (member == kSetupGet && (object == kSetupLensStateFocus || object == kSetupLensStateZoom ||
                                object == kSetupMotorStatus || object == 0x04E4)) {
        const bool lensMoving = moving();
        if (object == kSetupLensStateFocus) {
            setupPutU16(head, lensMoving ? 5 : 1);
        } else if (object == kSetupLensStateZoom) {
            setupPutU16(head, lensMoving ? 3 : 1);
        } else {
            setupPutU32(head, lensMoving ? (object == kSetupMotorStatus ? 1 : 2) : 0);
        }
        return setupAnswer(std::move(head));
    }
    if ((object == kSetupMotorReset || object == kSetupMotorStop) && member == kSetupSet) {
        if (value.size() != 2) {
            return setupFailure(kPacketSizeError);
        }
        settleMotors(object == kSetupMotorReset);
        head.insert(head.end(), value.begin(), value.end());
        return setupAnswer(std::move(head));
    }
    if (object == kSetupLensControl && member != kSetupGet && options_.lensControlRefusal != 0) {
        return setupFailure(options_.lensControlRefusal);
    }
    if (object == kSetupIrCorrected && member != kSetupGet && options_.irCorrectedRefusal != 0) {
        return setupFailure(options_.irCorrectedRefusal);
    }
    auto it = values_.find(object);
    if (it == values_.end()) {
        return std::nullopt;
    }
    if (member == kSetupGet) {
        setupPutU16(head, it->second);
        return setupAnswer(std::move(head));
    }
    if (member != kSetupSet && member != kSetupMove) {
        return setupFailure(kInvalidCmd);
    }
    if (value.size() != 2) {
        return setupFailure(kPacketSizeError);
    }
    it->second = setupU16At(value, 0);
    head.insert(head.end(), value.begin(), value.end());
    return setupAnswer(std::move(head));
}

} // namespace camsim
