#pragma once
// What one kernel job produces for one camera view: the known and solved camera parameters with their flag
// bits, quality values, the horizon, the reconstructed elements with their deviations, the coverage hull and
// the task list. Plain data: it embeds copies of the input and sensor data it was computed from and points
// only to its evaluation. Any thread, one at a time per record.

#include "calibration/calibration_fwd.h"
#include "data/ca_frame.h"
#include "data/ca_kernel_input.h"
#include "video/video_fwd.h"

#include <cstdint>

// Flag bits of CaKernelResult::flags and CaKernelKnownParameters::flags.
inline constexpr uint32_t kCaFlagPrincipalPoint = 0x1;
inline constexpr uint32_t kCaFlagFieldOfView = 0x2;
inline constexpr uint32_t kCaFlagAspect = 0x4;
inline constexpr uint32_t kCaFlagDistortion = 0x8;
inline constexpr uint32_t kCaFlagHeight = 0x8000;
inline constexpr uint32_t kCaFlagTilt = 0x10000;
inline constexpr uint32_t kCaFlagRoll = 0x20000;
// Every perspective value, and the same without the aspect: the condition of coverage and verification.
inline constexpr uint32_t kCaFlagsCompletePerspective = 0x38006;
inline constexpr uint32_t kCaFlagsPerspectiveBasis = 0x38002;

inline constexpr uint32_t kCaHorizonCapacity = 16;
inline constexpr uint32_t kCaHullCapacity = 64;

// The parameters known before solving.
struct CaKernelKnownParameters {
    uint32_t flags = 0;
    float principalPointX = 0.5f;
    float principalPointY = 0.5f;
    float fovTangentX = 0; // sensor width / focal length
    float aspect = 1.0f;
    float k1 = 0;
    float k2 = 0;
    float height = 0; // metres
    float tilt = 0;   // radians
    float roll = 0;   // radians
};

struct CaKernelResult {
    uint64_t serial = 0;
    uint32_t flags = 0;
    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
    float principalPointX = 0.5f; // image units
    float principalPointY = 0.5f;
    float fovTangentX = 0;
    float aspect = 1.0f;
    float k1 = 0;
    float k2 = 0;
    float height = 0;
    float tilt = 0;
    float roll = 0;
    uint64_t parameterHash = 0;
    uint64_t finishTime = 0; // Time64
    CaKernelKnownParameters known;
    CaFrameSensorData sensor;
    CaKernelInput input;
    CaEvaluation* evaluation = nullptr;
    float distortionLineAngles[kCaPolylineCapacity] = {};
    uint32_t distortionLineCount = 0;
    float distortionQuality = 0;
    float perspectiveQuality = 0;
    float perspectiveQualityCheck = 0; // the value the completeness test reads
    CaPoint horizon[kCaHorizonCapacity];
    uint32_t horizonCount = 0;
    CaElementSet reconstructed;
    float groundLineDeviations[kCaElementCapacity] = {};
    float verticalLineDeviations[kCaElementCapacity] = {};
    float angleDeviations[kCaElementCapacity] = {};
    uint8_t groundLineReconstructed[kCaElementCapacity] = {};
    uint8_t verticalLineReconstructed[kCaElementCapacity] = {};
    uint8_t angleReconstructed[kCaElementCapacity] = {};
    uint32_t hullCount = 0;
    CaPoint hull[kCaHullCapacity];

    // All perspective values known and a perspective quality above 0.
    static bool isCalibrationComplete(const CaKernelResult& result);
    // A camera model from the values the result knows (see getCameraModelParameters).
    static void buildCameraModel(const CaKernelResult& result, video::CameraModel& model);
    // Writes into the caller's lens and pose only the values the result knows.
    static void getCameraModelParameters(const CaKernelResult& result,
                                         video::CameraCalibrationIntrinsics& lens,
                                         video::CameraCalibrationPose& pose);
    // The first 64 bits of SpookyHash V2 (seeds 0) over the nine parameters principal point x to roll.
    static uint64_t computeParameterHash(const CaKernelResult& result);
};
