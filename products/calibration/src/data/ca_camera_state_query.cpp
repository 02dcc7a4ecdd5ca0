#include "data/ca_camera_state_query.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr uint16_t kCaStateLensServer = 4;
constexpr uint16_t kCaStateHeadServer = 6;
constexpr uint16_t kCaStateLensFeatures = 1312;
constexpr uint16_t kCaStateFovH = 1258;
constexpr uint16_t kCaStateFovV = 1259;
constexpr uint16_t kCaStateLensAngle0 = 1553;
constexpr uint16_t kCaStatePan = 274;
constexpr uint16_t kCaStateTilt = 275;
constexpr uint16_t kCaStateZoom = 277;
constexpr uint16_t kCaStateZoomScaled = 279;
constexpr double kCaStateTurn = 2.0 * std::numbers::pi / 4294967296.0;
constexpr float kCaStatePi = std::numbers::pi_v<float>;

// A bounded big-endian reader.
class CaStateReader {
public:
    CaStateReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    uint32_t remaining() const { return size_ - at_; }
    bool u8(uint8_t& out) {
        if (remaining() < 1) {
            return false;
        }
        out = data_[at_++];
        return true;
    }
    bool u16(uint16_t& out) {
        if (remaining() < 2) {
            return false;
        }
        out = static_cast<uint16_t>(data_[at_] << 8 | data_[at_ + 1]);
        at_ += 2;
        return true;
    }
    bool u32(uint32_t& out) {
        uint16_t hi = 0;
        uint16_t lo = 0;
        if (remaining() < 4 || !u16(hi) || !u16(lo)) {
            return false;
        }
        out = uint32_t{hi} << 16 | lo;
        return true;
    }
    void skip(uint32_t n) { at_ += std::min(n, remaining()); }
    const uint8_t* here() const { return data_ + at_; }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t at_ = 0;
};

void caStatePutU16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

CaStateRequest caStateIbrelQuery(uint16_t server, uint16_t object, uint16_t number) {
    CaStateRequest r{kCaIbrelWrite, number, {0x81}};
    caStatePutU16(r.payload, server);
    caStatePutU16(r.payload, object);
    r.payload.push_back(1);
    return r;
}

CaStateRequest caStateTagsRead(uint16_t number, std::initializer_list<uint16_t> words) {
    CaStateRequest r{kCaParameterTagsRead, number, {}};
    for (uint16_t w : words) {
        caStatePutU16(r.payload, w);
    }
    return r;
}

CaStateRequest caStateGlobalCalibrationRead(uint16_t number) {
    return CaStateRequest{kCaCalibrationRead, number, {0, 0, 0, 0}};
}

void caStateIbrel(CaCameraStateData* data, CaStateReader in) {
    uint8_t lead = 0;
    uint16_t server = 0;
    uint16_t object = 0;
    uint8_t member = 0;
    if (!in.u8(lead) || !in.u16(server) || !in.u16(object) || !in.u8(member)) {
        return;
    }
    const uint32_t n = in.remaining();
    const uint8_t* value = in.here();
    if (server == kCaStateLensServer) {
        uint16_t v16 = 0;
        uint32_t v32 = 0;
        if ((object == kCaStateFovH || object == kCaStateFovV) && in.u16(v16)) {
            (object == kCaStateFovH ? data->fieldOfViewH : data->fieldOfViewV) =
                static_cast<float>(v16) * 1e-4f;
        } else if (object == kCaStateLensFeatures) {
            if (n >= 4 && (value[3] & 0x04) != 0) {
                data->flags |= CaCameraStateData::FLAG_OPTICAL_ZOOM;
            }
            if (n >= 7 && (value[6] & 0x01) != 0) {
                data->flags |= CaCameraStateData::FLAG_LENS_ANGLES;
            }
        } else if (object >= kCaStateLensAngle0 && object < kCaStateLensAngle0 + 3 && in.u32(v32)) {
            data->lensAngles[object - kCaStateLensAngle0] =
                static_cast<float>(static_cast<int32_t>(v32)) * 1e-4f;
        }
    } else if (server == kCaStateHeadServer) {
        uint16_t v16 = 0;
        uint32_t v32 = 0;
        if (object == kCaStateZoomScaled && in.u32(v32)) {
            data->ptzZoom = v32;
        } else if ((object == kCaStatePan || object == kCaStateTilt || object == kCaStateZoom) &&
                   in.u16(v16)) {
            (object == kCaStatePan    ? data->ptzPan
             : object == kCaStateTilt ? data->ptzTilt
                                      : data->ptzZoom) = v16;
        }
    }
}

void caStateParameterTags(CaCameraStateData* data, CaStateReader in) {
    while (in.remaining() > 4) {
        uint16_t tag = 0;
        uint16_t low = 0;
        (void)in.u16(tag);
        (void)in.u16(low);
        uint32_t length = low;
        uint16_t high = 0;
        if ((low & 0x8000) != 0 && in.u16(high)) {
            length |= uint32_t{high} << 16;
        }
        if (length > in.remaining()) {
            continue; // not read; the next entry starts right after this header
        }
        CaStateReader body(in.here(), length);
        uint8_t count = 0;
        if (tag == 31 && body.u8(count)) {
            uint8_t octet = 0;
            for (uint32_t i = 0; i < count && body.u8(octet); ++i) {
                if ((octet & 0xFE) == 0x18) {
                    data->trackingFlag = octet & 1;
                }
            }
        } else if (tag == 70) {
            (void)body.u8(data->trackingMode);
        }
        in.skip(length);
    }
}

void caStateCalibration(CaCameraStateData* data, const uint8_t* bytes, uint32_t size) {
    const uint32_t h =
        uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    if (h <= 0xFFFFFF) {
        CaStoredCalibration& slot = data->calibrations[0];
        slot = CaStoredCalibration{};
        (void)video::parseCameraCalibration(bytes, size, slot.intrinsics, slot.pose, &data->privateData);
        (void)video::parseCalibrationElements(bytes, size, slot.elements);
        slot.valid = 1;
        data->sensorWidthRaw = slot.intrinsics.sensorWidth;
        data->sensorHeightRaw = slot.intrinsics.sensorHeight;
        const video::CameraCalibrationDistortion& d = slot.intrinsics.cameraDistortion;
        if (d.type == video::kCalibrationDistortionPolynomial && (d.k1 != 0 || d.k2 != 0)) {
            data->distortionK1 = d.k1;
            data->distortionK2 = d.k2;
            data->flags |= CaCameraStateData::FLAG_STORED_DISTORTION;
        }
        if (slot.intrinsics.cameraFovValid != 0 && slot.intrinsics.cameraWidthRatio > 0) {
            data->focalLength = static_cast<float>(data->sensorWidthRaw) / slot.intrinsics.cameraWidthRatio;
            data->sensorWidth = static_cast<float>(data->sensorWidthRaw);
            data->sensorHeight = static_cast<float>(data->sensorHeightRaw);
        } else {
            data->focalLength = 0;
            data->sensorWidth = 0;
            data->sensorHeight = 0;
        }
    } else if (h <= 0xFFFFFFF) {
        CaStoredCalibration& slot = data->calibrations[h >> 24];
        slot = CaStoredCalibration{};
        slot.valid = video::parseCameraCalibration(bytes, size, slot.intrinsics, slot.pose, nullptr) ? 1 : 0;
        if (slot.valid != 0) {
            (void)video::parseCalibrationElements(bytes, size, slot.elements);
        }
    }
}

void caStateOrientation(CaCameraStateData* data, uint16_t number, CaStateReader in) {
    CaOrientationReading r;
    int complete = 0;
    while (in.remaining() > 3) {
        uint16_t length = 0;
        uint16_t tag = 0;
        (void)in.u16(length);
        (void)in.u16(tag);
        const uint32_t bodySize = std::min<uint32_t>(length < 4 ? 0 : length - 4u, in.remaining());
        CaStateReader body(in.here(), bodySize);
        uint32_t a = 0;
        uint32_t b = 0;
        uint32_t c = 0;
        if ((tag == 2 || tag == 3) && body.u32(a) && body.u32(b)) {
            (tag == 2 ? r.tilt : r.roll) = static_cast<float>(a * kCaStateTurn);
            (tag == 2 ? r.tiltTolerance : r.rollTolerance) = static_cast<float>(b * kCaStateTurn);
            ++complete;
        } else if (tag == 4 && body.u32(a)) {
            r.rollReference = static_cast<float>(static_cast<int32_t>(a) * kCaStateTurn);
        } else if (tag == 5 && body.u32(a) && body.u32(b) && body.u32(c)) {
            r.values[0] = static_cast<float>(static_cast<int32_t>(a)) * 0.001f;
            r.values[1] = static_cast<float>(static_cast<int32_t>(b)) * 0.001f;
            r.values[2] = static_cast<float>(static_cast<int32_t>(c)) * 0.001f;
        }
        in.skip(bodySize);
    }
    if (complete < 2) {
        return;
    }
    if (number != kCaDeviceOrientationNumber) {
        data->lineOrientation = r;
        data->flags |= CaCameraStateData::FLAG_LINE_ORIENTATION;
        return;
    }
    float v[3] = {-r.values[2], -r.values[1], r.values[0]};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0) {
        for (float& x : v) {
            x /= length;
        }
    }
    r.values[0] = v[0];
    r.values[1] = v[1];
    r.values[2] = v[2];
    if (v[0] > 0.99999f) {
        r.tilt = -kCaStatePi / 2;
        r.roll = 0;
    } else if (v[0] < -0.99999f) {
        r.tilt = kCaStatePi / 2;
        r.roll = 0;
    } else {
        r.tilt = -std::asin(v[0]);
        r.roll = -std::atan2(-v[1], v[2]);
    }
    data->deviceOrientation = r;
    data->flags |= CaCameraStateData::FLAG_DEVICE_ORIENTATION;
}

void caStateProfiles(CaCameraStateData* data, uint16_t number, CaStateReader in,
                     std::vector<CaStateRequest>* followUps) {
    std::fill(std::begin(data->profiles), std::end(data->profiles), CaAnalyticsProfile{});
    uint8_t count = 0;
    (void)in.u8(count);
    in.skip(1);
    for (uint32_t i = 0; in.remaining() > 35; ++i) {
        uint16_t value = 0;
        uint16_t preset = 0;
        (void)in.u16(value);
        (void)in.u16(preset);
        const uint8_t* name = in.here();
        in.skip(32);
        if (i >= kCaStateProfileCount) {
            continue;
        }
        CaAnalyticsProfile& p = data->profiles[i];
        p.slot = static_cast<int32_t>(i + 1);
        p.value = value;
        p.preset = preset;
        for (uint32_t k = 0; k < 32 && name[k] != 0; ++k) {
            p.name[k] = name[k];
        }
    }
    for (const CaAnalyticsProfile& p : data->profiles) {
        if (p.slot != 0 && p.preset != 0 && followUps != nullptr) {
            followUps->push_back(
                CaStateRequest{kCaCalibrationRead, number, {0x80, 0x01, 0x40, static_cast<uint8_t>(p.slot)}});
        }
    }
}

// A new reading replaces the stored one only when it moved by more than twice the tolerance.
void caStateTakeOrientation(const CaOrientationReading& next, bool known, CaOrientationReading* stored) {
    const bool moved =
        std::fabs(stored->tilt - next.tilt) > 2 * std::max(next.tiltTolerance, stored->tiltTolerance) ||
        std::fabs(stored->roll - next.roll) > 2 * std::max(next.rollTolerance, stored->rollTolerance);
    if (!known || moved) {
        *stored = next;
    }
}

// Radial distortion that makes the sensor's pinhole fields of view match the lens's reported ones.
bool caStateDistortionFromFov(const CaCameraStateData& data, const CaFrameSensorData& s, float* k1, float* k2,
                              float* scale) {
    const float w = s.sensorWidth;
    const float h = s.sensorHeight;
    const float f = s.focalLength;
    if (!(f > 0 && w > 0 && h > 0)) {
        return false;
    }
    const float vh = data.fieldOfViewH;
    const float vv = data.fieldOfViewV;
    const float A = 2 * std::atan(0.5f * w / f);
    if (!(0.5f * w / std::tan(0.5f * vh) > 0) || A <= 0) {
        return false;
    }
    const float ratio = w / h;
    const float a = (vh - A) / A * ratio;
    const float B = 2 * std::atan(0.5f * h / f);
    const float q = (h / w) * (h / w);
    if (a == 0 || B <= 0 || q == q * q) {
        return false;
    }
    const float r = ((vv - B) / (B * a) - q * q) / (q - q * q);
    *k1 = r * a / ratio;
    *k2 = (1 - r) * a / ratio;
    const float denominator = 1 + (1 - r) * a * q * q + r * a * q;
    if (denominator == 0 || !std::isfinite(*k1) || !std::isfinite(*k2)) {
        return false;
    }
    *scale = 1 / denominator;
    return true;
}

} // namespace

std::vector<CaStateRequest> caFullStateRequests(uint16_t effectiveInput, uint16_t videoInput) {
    std::vector<CaStateRequest> out;
    for (uint16_t object :
         {kCaStateLensFeatures, uint16_t{1553}, uint16_t{1554}, uint16_t{1555}, kCaStateFovH, kCaStateFovV}) {
        out.push_back(caStateIbrelQuery(kCaStateLensServer, object, effectiveInput));
    }
    out.push_back(CaStateRequest{kCaSensorOrientationRead, effectiveInput, {}});
    out.push_back(CaStateRequest{kCaSensorOrientationRead, kCaDeviceOrientationNumber, {}});
    out.push_back(CaStateRequest{kCaInputFormatRead, videoInput, {}});
    out.push_back(CaStateRequest{kCaVcaInputFormatRead, videoInput, {}});
    out.push_back(CaStateRequest{kCaProfileListRead, videoInput, {}});
    out.push_back(caStateTagsRead(videoInput, {31, 0, 70, 0, 0, 0}));
    out.push_back(caStateGlobalCalibrationRead(videoInput));
    return out;
}

std::vector<CaStateRequest> caRefreshStateRequests(uint32_t flags, uint16_t effectiveInput,
                                                   uint16_t videoInput) {
    std::vector<CaStateRequest> out;
    if ((flags & CaCameraStateData::FLAG_LENS_ANGLES) != 0) {
        for (uint16_t object : {uint16_t{1553}, uint16_t{1554}, uint16_t{1555}, kCaStateFovH, kCaStateFovV}) {
            out.push_back(caStateIbrelQuery(kCaStateLensServer, object, effectiveInput));
        }
    }
    for (uint16_t object : {kCaStateZoom, kCaStatePan, kCaStateTilt}) {
        out.push_back(caStateIbrelQuery(kCaStateHeadServer, object, effectiveInput));
    }
    if ((flags & CaCameraStateData::FLAG_LINE_ORIENTATION) != 0) {
        out.push_back(CaStateRequest{kCaSensorOrientationRead, effectiveInput, {}});
    }
    if ((flags & CaCameraStateData::FLAG_DEVICE_ORIENTATION) != 0) {
        out.push_back(CaStateRequest{kCaSensorOrientationRead, kCaDeviceOrientationNumber, {}});
    }
    if ((flags & CaCameraStateData::FLAG_INPUT_FORMAT) != 0) {
        out.push_back(CaStateRequest{kCaInputFormatRead, videoInput, {}});
    }
    out.push_back(caStateTagsRead(videoInput, {70, 0, 0, 0}));
    out.push_back(CaStateRequest{kCaProfileListRead, videoInput, {}});
    out.push_back(caStateGlobalCalibrationRead(videoInput));
    return out;
}

void caParseStateAnswer(CaCameraStateData* data, uint32_t code, uint16_t number, const uint8_t* bytes,
                        uint32_t size, std::vector<CaStateRequest>* followUps) {
    CaStateReader in(bytes, size);
    switch (code) {
    case kCaIbrelWrite:
        if (size >= 6) {
            caStateIbrel(data, std::move(in));
        }
        break;
    case kCaInputFormatRead:
        if (size >= 3) {
            data->inputFormat[0] = bytes[2] >> 1;
            data->inputFormat[1] = bytes[2] & 1u;
            data->flags |= CaCameraStateData::FLAG_INPUT_FORMAT;
        }
        break;
    case kCaParameterTagsRead:
        if (size >= 5) {
            caStateParameterTags(data, std::move(in));
        }
        break;
    case kCaCalibrationRead:
        if (size >= 5) {
            caStateCalibration(data, bytes, size);
        }
        break;
    case kCaSensorOrientationRead:
        caStateOrientation(data, number, std::move(in));
        break;
    case kCaProfileListRead:
        caStateProfiles(data, number, std::move(in), followUps);
        break;
    case kCaVcaInputFormatRead:
        if (size >= 8) {
            (void)in.u32(data->vcaInputFormat[0]);
            (void)in.u32(data->vcaInputFormat[1]);
        }
        break;
    default:
        break;
    }
}

void caApplyCameraState(const CaCameraStateData& data, CaFrameSensorData* s) {
    using S = CaFrameSensorData;
    if (data.sensorWidthRaw != 0 && data.sensorHeightRaw != 0) {
        s->effectiveSensorWidth = data.sensorWidthRaw;
        s->effectiveSensorHeight = data.sensorHeightRaw;
        s->caps |= S::CAPS_EFFECTIVE_SENSOR_SIZE;
    }
    if (data.focalLength > 0) {
        s->focalLength = data.focalLength;
        s->sensorHeight = data.sensorHeight;
        s->sensorWidth = data.sensorWidth;
        s->caps |= S::CAPS_LENS;
    }
    if (data.ptzZoom != 0) {
        s->ptzRaw[0] = data.ptzZoom;
        s->ptzRaw[1] = data.ptzPan;
        s->ptzRaw[2] = data.ptzTilt;
        s->caps |= S::CAPS_PTZ_RAW;
    }
    if ((data.flags & CaCameraStateData::FLAG_DEVICE_ORIENTATION) != 0) {
        caStateTakeOrientation(data.deviceOrientation, (s->caps & S::CAPS_INCLINATION2) != 0,
                               &s->orientation2);
        s->caps |= S::CAPS_INCLINATION2;
    }
    if ((data.flags & CaCameraStateData::FLAG_LINE_ORIENTATION) != 0) {
        caStateTakeOrientation(data.lineOrientation, (s->caps & S::CAPS_INCLINATION) != 0, &s->orientation1);
        s->caps |= S::CAPS_INCLINATION;
    }
    if ((data.flags & CaCameraStateData::FLAG_INPUT_FORMAT) != 0) {
        s->inputFormat[0] = data.inputFormat[0];
        s->inputFormat[1] = data.inputFormat[1];
        s->caps |= S::CAPS_INPUT_FORMAT;
    }
    if ((data.flags & CaCameraStateData::FLAG_LENS_ANGLES) != 0) {
        s->headAngles[0] = kCaStatePi - data.lensAngles[0];
        s->headAngles[1] = data.lensAngles[1] - kCaStatePi / 2;
        s->headAngles[2] = kCaStatePi - data.lensAngles[2];
        s->caps |= S::CAPS_HEAD_ORIENTATION | S::CAPS_HEAD_ORIENTATION_SOURCE;
        const uint32_t need = S::CAPS_LENS | S::CAPS_INPUT_FORMAT | S::CAPS_EFFECTIVE_SENSOR_SIZE;
        float k1 = 0;
        float k2 = 0;
        float scale = 1;
        if ((s->caps & need) == need && caStateDistortionFromFov(data, *s, &k1, &k2, &scale)) {
            s->k1 = k1;
            s->k2 = k2;
            s->distortionScale = scale;
            s->caps |= S::CAPS_DISTORTION;
        }
    }
    if ((data.flags & CaCameraStateData::FLAG_STORED_DISTORTION) != 0) {
        s->k1 = data.distortionK1;
        s->k2 = data.distortionK2;
        s->distortionScale = 1.0f;
        s->caps |= S::CAPS_DISTORTION;
    }
}
