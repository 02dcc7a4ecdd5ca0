#pragma once
// A camera's calibration blob: the lens, the mounting pose, the calibration elements and the tool's private
// data, as the camera keeps them (CONF_CAMERA_CALIBRATION) and as legacy calibration files hold them. The
// blob is big-endian: a 4-byte header, then {u16 tag, u16 length, body} records up to a {0, 0} record.
// Pure functions on caller buffers; any thread.

#include <cstdint>

namespace video {

inline constexpr uint32_t kCameraCalibrationTableSize = 32;
inline constexpr uint32_t kCameraCalibrationMaxElements = 16;
inline constexpr uint32_t kCameraCalibrationPrivateCapacity = 16384;

// Reference kinds of a value: how the camera came by it.
inline constexpr int32_t kCalibrationCodeUnknown = 0;
inline constexpr int32_t kCalibrationCodeEstimated = 1;
inline constexpr int32_t kCalibrationCodeGiven = 2;

// Distortion types.
inline constexpr int32_t kCalibrationDistortionNone = 0;
inline constexpr int32_t kCalibrationDistortionPolynomial = 1;
inline constexpr int32_t kCalibrationDistortionTable = 2;

// Position kinds.
inline constexpr int32_t kCalibrationPositionNone = 0;
inline constexpr int32_t kCalibrationPositionLocal = 1;
inline constexpr int32_t kCalibrationPositionGeographic = 2;

struct CameraCalibrationPrincipalPoint {
    int32_t valid = 0;
    float x = 0;
    float y = 0;
};

struct CameraCalibrationDistortion {
    int32_t type = kCalibrationDistortionNone;
    float k1 = 0;
    float k2 = 0;
    // Measured table: image radius -> mapped value, `count` pairs.
    float radius[kCameraCalibrationTableSize] = {};
    float mapped[kCameraCalibrationTableSize] = {};
    int32_t count = 0;
};

struct CameraCalibrationIntrinsics {
    int32_t fovValid = 0; // 1 when the sensor size and a focal length are known
    float widthRatio = 0; // sensor width / focal length
    float heightRatio = 0;
    int32_t cameraFovValid = 0; // 1 when the camera's own focal length is known
    float cameraWidthRatio = 0;
    float cameraHeightRatio = 0;
    int32_t focalSource = 0; // not in the blob; 1 makes the writer mark the focal length as estimated
    CameraCalibrationPrincipalPoint principalPoint;
    CameraCalibrationPrincipalPoint cameraPrincipalPoint;
    CameraCalibrationDistortion distortion;
    CameraCalibrationDistortion cameraDistortion;
    uint32_t sensorWidth = 0; // micrometres
    uint32_t sensorHeight = 0;
};

struct CameraCalibrationPose {
    int32_t angleCodes[3] = {};
    float angles[3] = {}; // pan, tilt, roll in radians [0, 2 pi)
    int32_t orientationValid = 0;
    float reportedAnglesA[2] = {};
    float reportedAnglesB[2] = {};
    int32_t heightCode = 0;
    float height = 0;
    int32_t heightValid = 0;
    int32_t positionKind = kCalibrationPositionNone;
    // Local position (kind 1).
    float x = 0;
    float y = 0;
    float z = 0;
    // Geographic position (kind 2).
    double latitude = 0;
    double longitude = 0;
    float altitude = 0;
};

struct CameraCalibrationLine {
    float x1 = 0;
    float y1 = 0;
    float x2 = 0;
    float y2 = 0;
    float length = 0;
};

struct CameraCalibrationAnglePoints {
    float x[3] = {};
    float y[3] = {};
};

struct CameraCalibrationKnownValue {
    uint8_t known = 0;
    float value = 0;
};

struct CameraCalibrationElements {
    CameraCalibrationLine groundLines[kCameraCalibrationMaxElements];
    CameraCalibrationLine verticalLines[kCameraCalibrationMaxElements];
    CameraCalibrationAnglePoints angles[kCameraCalibrationMaxElements];
    uint32_t groundLineCount = 0;
    uint32_t verticalLineCount = 0;
    uint32_t angleCount = 0;
    CameraCalibrationKnownValue height;
    CameraCalibrationKnownValue tilt;
    CameraCalibrationKnownValue roll;
    CameraCalibrationKnownValue focalLengthMm;
};

// The tool's own data block carried in the blob (compressed).
struct CameraCalibrationPrivateData {
    uint8_t data[kCameraCalibrationPrivateCapacity] = {};
    uint32_t size = 0;
};

// Reads the lens and the pose, and the private data when `privateData` is given. False, changing nothing,
// for fewer than 4 bytes; false, keeping what was read, for a record that runs past the end of the blob or
// private data that does not decompress.
[[nodiscard]] bool parseCameraCalibration(const uint8_t* data, uint32_t size,
                                          CameraCalibrationIntrinsics& intrinsics,
                                          CameraCalibrationPose& pose,
                                          CameraCalibrationPrivateData* privateData);
// Reads the calibration elements and the values the user gave (height, tilt, roll, focal length).
[[nodiscard]] bool parseCalibrationElements(const uint8_t* data, uint32_t size,
                                            CameraCalibrationElements& elements);
// Writes a blob (slot -1: the global calibration, else the analytics profile slot 1-15); the private data
// is only written into a global blob. Returns the length written, 0 when the blob does not fit `capacity`
// (the buffer then holds its cut start) or when a value is not finite or does not fit its field (a NaN k1
// or height, a field of view of 0): nothing of such a blob may reach the camera.
uint32_t writeCameraCalibration(uint8_t* buffer, uint32_t capacity,
                                const CameraCalibrationIntrinsics& intrinsics,
                                const CameraCalibrationPose& pose, int32_t slot,
                                const CameraCalibrationPrivateData* privateData);
// Writes a global blob that keeps every record of `data` except the camera's own lens records and the
// private data, which `privateData` replaces. 0 for a damaged blob or one that does not fit.
uint32_t rewriteGlobalCalibration(const uint8_t* data, uint32_t size, uint8_t* buffer, uint32_t capacity,
                                  const CameraCalibrationPrivateData* privateData);

} // namespace video
