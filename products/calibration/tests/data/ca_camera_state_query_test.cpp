// The camera state query's requests, its answer parser and how the results become sensor data, on answers
// built byte by byte.

#include "data/ca_camera_state_query.h"
#include "data/ca_camera_upload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr float kStatePi = std::numbers::pi_v<float>;

void statePutU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void statePutU32(Bytes& b, uint32_t v) {
    statePutU16(b, static_cast<uint16_t>(v >> 16));
    statePutU16(b, static_cast<uint16_t>(v));
}

void stateParse(CaCameraStateData* data, uint32_t code, uint16_t number, const Bytes& b,
                std::vector<CaStateRequest>* followUps = nullptr) {
    caParseStateAnswer(data, code, number, b.data(), static_cast<uint32_t>(b.size()), followUps);
}

// An orientation answer: `angles` entries of tags 2 and 3 in that order, optionally tag 4 and the vector.
Bytes stateOrientation(int angles, bool vector) {
    Bytes b;
    for (int i = 0; i < angles; ++i) {
        statePutU16(b, 12);
        statePutU16(b, static_cast<uint16_t>(2 + i));
        statePutU32(b, 0x20000000u >> i); // pi / 4, pi / 8
        statePutU32(b, 0x00400000);
    }
    statePutU16(b, 8);
    statePutU16(b, 4);
    statePutU32(b, 0x40000000); // pi / 2
    if (vector) {
        statePutU16(b, 16);
        statePutU16(b, 5);
        statePutU32(b, 0);
        statePutU32(b, 0);
        statePutU32(b, static_cast<uint32_t>(-1000));
    }
    return b;
}

// An orientation reading counts only with both angle entries; the device reading turns its vector into
// angles, straight up at the pole.
TEST(CaCameraStateParser, OrientationNeedsBothAngles) {
    struct Case {
        int angles;
        uint16_t number;
        uint32_t flag;
    };
    const Case cases[] = {
        {1, 1, 0},
        {2, 1, CaCameraStateData::FLAG_LINE_ORIENTATION},
        {1, kCaDeviceOrientationNumber, 0},
        {2, kCaDeviceOrientationNumber, CaCameraStateData::FLAG_DEVICE_ORIENTATION},
    };
    for (const Case& c : cases) {
        CaCameraStateData data;
        stateParse(&data, kCaSensorOrientationRead, c.number, stateOrientation(c.angles, true));
        EXPECT_EQ(data.flags, c.flag) << c.angles << " " << c.number;
    }
    CaCameraStateData data;
    stateParse(&data, kCaSensorOrientationRead, 1, stateOrientation(2, false));
    EXPECT_NEAR(data.lineOrientation.tilt, kStatePi / 4, 1e-6f);
    EXPECT_NEAR(data.lineOrientation.roll, kStatePi / 8, 1e-6f);
    EXPECT_NEAR(data.lineOrientation.rollReference, kStatePi / 2, 1e-6f);
    stateParse(&data, kCaSensorOrientationRead, kCaDeviceOrientationNumber, stateOrientation(2, true));
    // (0, 0, -1) becomes (1, 0, 0): the pole.
    EXPECT_FLOAT_EQ(data.deviceOrientation.values[0], 1.0f);
    EXPECT_FLOAT_EQ(data.deviceOrientation.tilt, -kStatePi / 2);
    EXPECT_FLOAT_EQ(data.deviceOrientation.roll, 0.0f);
}

// A calibration answer names its slot in the header; a slot beyond 15 is ignored.
TEST(CaCameraStateParser, CalibrationAnswerFillsTheSlotItNames) {
    video::CameraCalibrationIntrinsics lens;
    video::CameraCalibrationPose pose;
    pose.height = 3.0f;
    Bytes blob(1024);
    blob.resize(video::writeCameraCalibration(blob.data(), 1024, lens, pose, 3, nullptr));
    ASSERT_EQ(blob[2], 0x40);
    CaCameraStateData data;
    stateParse(&data, kCaCalibrationRead, 1, blob);
    for (uint32_t slot = 0; slot < kCaStateCalibrationSlots; ++slot) {
        EXPECT_EQ(data.calibrations[slot].valid, slot == 3 ? 1 : 0) << slot;
    }
    EXPECT_NEAR(data.calibrations[3].pose.height, 3.0f, 1e-4f);
    blob[3] = 16;
    CaCameraStateData other;
    stateParse(&other, kCaCalibrationRead, 1, blob);
    for (const CaStoredCalibration& slot : other.calibrations) {
        EXPECT_EQ(slot.valid, 0);
    }
}

// Parameter tags: a too long entry is stepped over by its header only; tag 31 sets the tracking flag from
// the octet 0x18 or 0x19 (the last one wins) and never reads beyond the answer.
TEST(CaCameraStateParser, ParameterTagsSkipDamagedEntries) {
    Bytes b;
    statePutU16(b, 99);
    statePutU16(b, 200); // longer than the answer
    statePutU16(b, 31);
    statePutU16(b, 4);
    b.insert(b.end(), {3, 0x19, 0x20, 0x18});
    statePutU16(b, 70);
    statePutU16(b, 1);
    b.push_back(5);
    CaCameraStateData data;
    stateParse(&data, kCaParameterTagsRead, 1, b);
    EXPECT_EQ(data.trackingFlag, 0);
    EXPECT_EQ(data.trackingMode, 5);

    Bytes cut;
    statePutU16(cut, 31);
    statePutU16(cut, 2);
    cut.insert(cut.end(), {200, 0x19}); // the count claims more octets than there are
    CaCameraStateData flagged;
    stateParse(&flagged, kCaParameterTagsRead, 1, cut);
    EXPECT_EQ(flagged.trackingFlag, 1);
}

// The profile list fills 16 entries at most and asks for the calibration of every profile bound to a preset.
TEST(CaCameraStateParser, ProfilesBoundToPresetsHaveTheirCalibrationRead) {
    Bytes b{20, 0};
    for (uint16_t i = 0; i < 20; ++i) {
        statePutU16(b, static_cast<uint16_t>(100 + i));
        statePutU16(b, i % 2 == 0 ? static_cast<uint16_t>(i + 1) : 0);
        Bytes name(32, 0);
        name[0] = 'P';
        name[1] = static_cast<uint8_t>('a' + i);
        b.insert(b.end(), name.begin(), name.end());
    }
    CaCameraStateData data;
    std::vector<CaStateRequest> followUps;
    stateParse(&data, kCaProfileListRead, 1, b, &followUps);
    EXPECT_EQ(data.profiles[15].slot, 16);
    EXPECT_EQ(data.profiles[15].value, 115);
    EXPECT_EQ(std::u16string(data.profiles[2].name), u"Pc");
    ASSERT_EQ(followUps.size(), 8u);
    EXPECT_EQ(followUps[1].code, kCaCalibrationRead);
    EXPECT_EQ(followUps[1].payload, (Bytes{0x80, 0x01, 0x40, 3}));
}

CaCameraStateData stateWithLens(bool focal, bool storedDistortion) {
    CaCameraStateData data;
    data.flags = CaCameraStateData::FLAG_LENS_ANGLES | CaCameraStateData::FLAG_INPUT_FORMAT;
    data.lensAngles[0] = kStatePi;
    data.lensAngles[1] = kStatePi / 2;
    data.lensAngles[2] = kStatePi - 0.25f;
    data.sensorWidthRaw = 5760;
    data.sensorHeightRaw = 3240;
    data.fieldOfViewH = 1.4f;
    data.fieldOfViewV = 0.75f;
    if (focal) {
        data.focalLength = 4000;
        data.sensorWidth = 5760;
        data.sensorHeight = 3240;
    }
    if (storedDistortion) {
        data.flags |= CaCameraStateData::FLAG_STORED_DISTORTION;
        data.distortionK1 = -0.2f;
        data.distortionK2 = 0.01f;
    }
    return data;
}

// Lens angles always reach the sensor data; a distortion follows from the fields of view only with a known
// focal length, and a stored one wins over it.
TEST(CaCameraStateApply, DistortionFromFieldsOfViewNeedsTheFocalLength) {
    using S = CaFrameSensorData;
    S withoutFocal;
    caApplyCameraState(stateWithLens(false, false), &withoutFocal);
    EXPECT_EQ(withoutFocal.caps & (S::CAPS_HEAD_ORIENTATION | S::CAPS_HEAD_ORIENTATION_SOURCE),
              S::CAPS_HEAD_ORIENTATION | S::CAPS_HEAD_ORIENTATION_SOURCE);
    EXPECT_NEAR(withoutFocal.headAngles[2], 0.25f, 1e-6f);
    EXPECT_EQ(withoutFocal.caps & S::CAPS_DISTORTION, 0u);

    S derived;
    caApplyCameraState(stateWithLens(true, false), &derived);
    ASSERT_EQ(derived.caps & S::CAPS_DISTORTION, S::CAPS_DISTORTION);
    EXPECT_NE(derived.k1, 0.0f);
    EXPECT_TRUE(std::isfinite(derived.k2));
    EXPECT_GT(derived.distortionScale, 0.0f);

    S stored;
    caApplyCameraState(stateWithLens(true, true), &stored);
    EXPECT_FLOAT_EQ(stored.k1, -0.2f);
    EXPECT_FLOAT_EQ(stored.k2, 0.01f);
    EXPECT_FLOAT_EQ(stored.distortionScale, 1.0f);
}

// A new orientation reading replaces the stored one only when it moved by more than twice its tolerance.
TEST(CaCameraStateApply, OrientationWithinToleranceKeepsTheStoredReading) {
    CaCameraStateData data;
    data.flags = CaCameraStateData::FLAG_LINE_ORIENTATION;
    data.lineOrientation.tilt = 0.5f;
    data.lineOrientation.tiltTolerance = 0.01f;
    CaFrameSensorData sensor;
    caApplyCameraState(data, &sensor);
    EXPECT_FLOAT_EQ(sensor.orientation1.tilt, 0.5f);
    data.lineOrientation.tilt = 0.515f;
    caApplyCameraState(data, &sensor);
    EXPECT_FLOAT_EQ(sensor.orientation1.tilt, 0.5f);
    data.lineOrientation.tilt = 0.53f;
    caApplyCameraState(data, &sensor);
    EXPECT_FLOAT_EQ(sensor.orientation1.tilt, 0.53f);
}

// The refresh reads only what the full query found.
TEST(CaCameraStateRequests, RefreshReadsWhatTheCameraHas) {
    EXPECT_EQ(caFullStateRequests(1, 1).size(), 13u);
    const std::vector<CaStateRequest> bare = caRefreshStateRequests(0, 1, 1);
    ASSERT_EQ(bare.size(), 6u);
    EXPECT_EQ(bare[0].payload, (Bytes{0x81, 0, 6, 0x01, 0x15, 1}));
    EXPECT_EQ(bare[3].payload, (Bytes{0, 70, 0, 0, 0, 0, 0, 0}));
    const std::vector<CaStateRequest> full = caRefreshStateRequests(
        CaCameraStateData::FLAG_LENS_ANGLES | CaCameraStateData::FLAG_LINE_ORIENTATION |
            CaCameraStateData::FLAG_DEVICE_ORIENTATION | CaCameraStateData::FLAG_INPUT_FORMAT,
        1, 1);
    EXPECT_EQ(full.size(), 14u);
}

// A global upload without a tracking change is one request; a profile name is cut to 14 units.
TEST(CaCalibrationUploadRequests, GlobalUploadIsOneRequest) {
    CaCalibrationUploadRequest global;
    const std::vector<CaStateRequest> one = CaCalibrationUploader::requestsFor(global);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].code, kCaCalibrationWrite);
    EXPECT_EQ(Bytes(one[0].payload.begin(), one[0].payload.begin() + 4), (Bytes{0x80, 0x01, 0, 0}));
    global.trackingMode = CaCalibrationUploadRequest::Tracking3DTraffic;
    const std::vector<CaStateRequest> tracked = CaCalibrationUploader::requestsFor(global);
    ASSERT_EQ(tracked.size(), 5u);
    EXPECT_EQ(tracked[1].payload, (Bytes{0, 0, 0, 1})) << "a global write edits configuration 1";
    EXPECT_EQ(tracked[2].payload, (Bytes{0, 70, 0, 1, 5}));
}

// With every ticket taken no upload starts and nothing is sent.
TEST(CaCalibrationUploadRequests, FullTicketListRefusesTheUpload) {
    CaImageSourceTicketList tickets;
    while (tickets.create(9) != 0) {
    }
    CaCalibrationUploader uploader(&tickets);
    EXPECT_EQ(uploader.start(nullptr, 1, CaCalibrationUploadRequest{}, nullptr), 0u);
}

// A calibration with a value that is not a number never reaches the camera: the upload does not start and
// sends nothing (there is not even a client to send with).
TEST(CaCalibrationUploadRequests, AValueThatIsNotANumberRefusesTheUpload) {
    CaImageSourceTicketList tickets;
    CaCalibrationUploader uploader(&tickets);
    CaCalibrationUploadRequest request;
    request.intrinsics.distortion.type = video::kCalibrationDistortionPolynomial;
    request.intrinsics.distortion.k1 = std::numeric_limits<float>::quiet_NaN();
    request.intrinsics.widthRatio = 1.2f;
    request.intrinsics.sensorWidth = 1920;
    EXPECT_EQ(uploader.start(nullptr, 1, request, nullptr), 0u);
    request.intrinsics.distortion.k1 = 0.1f;
    request.pose.height = std::numeric_limits<float>::infinity();
    EXPECT_EQ(uploader.start(nullptr, 1, request, nullptr), 0u);
}

} // namespace
