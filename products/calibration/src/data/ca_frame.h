#pragma once
// One delivered picture with everything the camera reports about it: the camera's lens and orientation
// readings (CaFrameSensorData), its lens calibration and mounting pose (CaFrameLensData) and the per-frame
// metadata block. Plain fixed-size records without pointers, copied and compared by value; any thread.

#include "video/camera_calibration.h"
#include "video/deencap/frame_metadata.h"

#include <cstdint>

// The camera's orientation reading: three raw values, tilt, roll and roll reference in radians, and the
// tolerances of tilt and roll.
struct CaOrientationReading {
    float values[3] = {};
    float tilt = 0;
    float roll = 0;
    float rollReference = 0;
    float tiltTolerance = 0;
    float rollTolerance = 0;
};

struct CaImageWindow {
    float left = 0;
    float right = 1.0f;
    float top = 0;
    float bottom = 1.0f;
};

inline constexpr uint32_t kCaDistortionSampleCapacity = 32;

// What the camera reports about its lens, sensor and orientation. Each group is valid while its caps bit is
// set; lengths of the lens group are micrometres.
struct CaFrameSensorData {
    static constexpr uint32_t CAPS_INCLINATION = 0x1;
    static constexpr uint32_t CAPS_INCLINATION2 = 0x2;
    static constexpr uint32_t CAPS_HEAD_ORIENTATION = 0x4;
    static constexpr uint32_t CAPS_LENS = 0x8;
    static constexpr uint32_t CAPS_IMAGE_WINDOW = 0x10;
    static constexpr uint32_t CAPS_DISTORTION = 0x20;
    static constexpr uint32_t CAPS_INPUT_FORMAT = 0x40;
    static constexpr uint32_t CAPS_DISTORTION_TABLE = 0x80;
    static constexpr uint32_t CAPS_EFFECTIVE_SENSOR_SIZE = 0x100;
    static constexpr uint32_t CAPS_PTZ_RAW = 0x200;
    // Set with CAPS_HEAD_ORIENTATION by the camera source; guards no field.
    static constexpr uint32_t CAPS_HEAD_ORIENTATION_SOURCE = 0x400;

    // Which metadata groups updateFromMetadata may take (the distortion table is always taken).
    static constexpr uint32_t GROUP_HEAD_ORIENTATION = 0x1;
    static constexpr uint32_t GROUP_IMAGE_WINDOW = 0x2;
    static constexpr uint32_t GROUP_LENS = 0x4;

    uint32_t caps = 0;
    CaOrientationReading orientation1;
    CaOrientationReading orientation2;
    float headAngles[3] = {};
    float focalLength = 0;
    float sensorHeight = 0;
    float sensorWidth = 0;
    uint32_t effectiveSensorWidth = 0;
    uint32_t effectiveSensorHeight = 0;
    uint32_t inputFormat[2] = {};
    CaImageWindow imageWindow;
    float k1 = 0;
    float k2 = 0;
    float distortionScale = 1.0f;
    float distortionSamples[kCaDistortionSampleCapacity][2] = {};
    uint32_t distortionSampleCount = 0;
    uint32_t ptzRaw[3] = {};

    // Takes the metadata groups allowed by `groups` that differ from the record (or whose caps bit is clear)
    // and returns the caps bits that changed; they are also ORed into `caps`.
    static uint32_t updateFromMetadata(const video::FrameMetadata& metadata, CaFrameSensorData* data,
                                       uint32_t groups);
    // The focal length in millimetres on the effective sensor.
    static float focalLengthMillimetres(const CaFrameSensorData& data);
};

// The camera's lens calibration and mounting pose as it reports them.
struct CaFrameLensData {
    static constexpr uint32_t CHANGED_LENS = 0x1;
    static constexpr uint32_t CHANGED_POSE = 0x2;

    uint32_t changeFlags = 0;
    video::CameraCalibrationIntrinsics lens;
    video::CameraCalibrationPose pose;

    // Takes the metadata's lens, distortion table, pose and geographic items; returns the changed items
    // (CHANGED_LENS, CHANGED_POSE), also ORed into `changeFlags`.
    static uint32_t updateFromMetadata(const video::FrameMetadata& metadata, CaFrameLensData* data);
};

struct CaFrame {
    uint64_t frameId = 0; // 0: no frame
    uint32_t image = 0;   // render-system image holding the picture
    uint32_t width = 0;
    uint32_t height = 0;
    CaFrameLensData lens;
    CaFrameSensorData sensor;
    video::FrameMetadata metadata;
};
