#pragma once
// What the calibration reads of a camera's state over the control protocol: lens objects, the built-in
// orientation sensor, input format, analytics profiles and tracking settings, and the calibrations stored in
// the camera (globally and per analytics profile). The requests of the full and the refresh query, the
// parser of their answers, and how the results become a frame's sensor data.
//
// Pure functions on caller records; any thread. The camera source serialises parser and readers.

#include "data/ca_frame.h"
#include "video/camera_calibration.h"

#include <cstdint>
#include <vector>

inline constexpr uint32_t kCaStateProfileCount = 16;
inline constexpr uint32_t kCaStateCalibrationSlots = 16;

// Request codes: (command << 16) | type word.
inline constexpr uint32_t kCaIbrelWrite = 0x09A50C31;
inline constexpr uint32_t kCaIbrelNotification = 0x09A50C30;
inline constexpr uint32_t kCaSensorOrientationRead = 0x0C390C30;
inline constexpr uint32_t kCaInputFormatRead = 0x0B100C30;
inline constexpr uint32_t kCaVcaInputFormatRead = 0x0CA70C30;
inline constexpr uint32_t kCaProfileListRead = 0x0C6C0C30;
inline constexpr uint32_t kCaParameterTagsRead = 0x0BAC0C30;
inline constexpr uint32_t kCaParameterTagsWrite = 0x0BAC0C31;
inline constexpr uint32_t kCaCalibrationRead = 0x0C340C30;
inline constexpr uint32_t kCaCalibrationWrite = 0x0C340C31;
// The numeric argument that reads the built-in orientation sensor instead of a video line's.
inline constexpr uint16_t kCaDeviceOrientationNumber = 255;

struct CaAnalyticsProfile {
    int32_t slot = 0; // 1-based; 0 empty
    uint16_t value = 0;
    uint16_t preset = 0;
    char16_t name[33] = {};
};

struct CaStoredCalibration {
    video::CameraCalibrationIntrinsics intrinsics;
    video::CameraCalibrationPose pose;
    video::CameraCalibrationElements elements;
    uint8_t valid = 0;
};

// The results of the queries (copyable; the parser fills one, the source applies a copy).
struct CaCameraStateData {
    static constexpr uint32_t FLAG_LENS_ANGLES = 0x02;
    static constexpr uint32_t FLAG_LINE_ORIENTATION = 0x04;
    static constexpr uint32_t FLAG_DEVICE_ORIENTATION = 0x08;
    static constexpr uint32_t FLAG_OPTICAL_ZOOM = 0x10;
    static constexpr uint32_t FLAG_INPUT_FORMAT = 0x20;
    static constexpr uint32_t FLAG_STORED_DISTORTION = 0x40;

    uint32_t flags = 0;
    uint32_t inputFormat[2] = {};
    // values = vector, tilt/roll/rollReference = a1/a2/a3, tolerances t1/t2.
    CaOrientationReading lineOrientation;
    CaOrientationReading deviceOrientation;
    float lensAngles[3] = {};
    float focalLength = 0;
    float sensorHeight = 0;
    float sensorWidth = 0;
    uint32_t sensorWidthRaw = 0;
    uint32_t sensorHeightRaw = 0;
    float fieldOfViewH = 0;
    float fieldOfViewV = 0;
    CaAnalyticsProfile profiles[kCaStateProfileCount];
    uint32_t vcaInputFormat[2] = {};
    uint32_t ptzPan = 0;
    uint32_t ptzTilt = 0;
    uint32_t ptzZoom = 0;
    float distortionK1 = 0;
    float distortionK2 = 0;
    uint8_t trackingMode = 0;
    uint8_t trackingFlag = 0;
    CaStoredCalibration calibrations[kCaStateCalibrationSlots];
    video::CameraCalibrationPrivateData privateData;
};

struct CaStateRequest {
    uint32_t code = 0;
    uint16_t number = 0;
    std::vector<uint8_t> payload;
};

// The requests of the full query: lens objects (numbered with the effective input), both orientation reads,
// then input format, analytics input format and profile list (numbered with the video input), parameter tags
// and the global calibration.
std::vector<CaStateRequest> caFullStateRequests(uint16_t effectiveInput, uint16_t videoInput);
// The requests of a refresh, which re-reads only what the earlier answers showed the camera to have.
std::vector<CaStateRequest> caRefreshStateRequests(uint32_t flags, uint16_t effectiveInput,
                                                   uint16_t videoInput);
// Reads one successful answer into `data`; requests the answer calls for (a profile's calibration) are
// appended to `followUps`. Short or unknown answers change nothing.
void caParseStateAnswer(CaCameraStateData* data, uint32_t code, uint16_t number, const uint8_t* bytes,
                        uint32_t size, std::vector<CaStateRequest>* followUps);
// Takes the results into the sensor data of the frames.
void caApplyCameraState(const CaCameraStateData& data, CaFrameSensorData* sensor);
