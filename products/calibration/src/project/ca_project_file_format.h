#pragma once
// The records of the ".calproj" archive, shared by its writer and its reader.

#include "project/ca_project_data.h"

#include <cstdint>

namespace ca_project_file {

inline constexpr uint32_t kCaPfProject = 0x10000000;
inline constexpr uint32_t kCaPfUuid = 0x10000001;
inline constexpr uint32_t kCaPfInfo = 0x10020000;
inline constexpr uint32_t kCaPfName = 0x10020001;
inline constexpr uint32_t kCaPfDescriptors = 0x10020040;
inline constexpr uint32_t kCaPfComplete = 0x10020004;
inline constexpr uint32_t kCaPfResultHash = 0x10020003;
inline constexpr uint32_t kCaPfUploadedHash = 0x10020012;
inline constexpr uint32_t kCaPfResultParams = 0x10020031;
inline constexpr uint32_t kCaPfFinishParams = 0x10020032;
inline constexpr uint32_t kCaPfSource = 0x10010000;
inline constexpr uint32_t kCaPfSourceType = 0x10010001;
inline constexpr uint32_t kCaPfSourceImage = 0x10010002;
inline constexpr uint32_t kCaPfSourceLocation = 0x10010003;
inline constexpr uint32_t kCaPfSourceInput = 0x10010005;
inline constexpr uint32_t kCaPfSourceMac = 0x10010006;
inline constexpr uint32_t kCaPfViews = 0x10010007;
inline constexpr uint32_t kCaPfPortal = 0x10010020;
inline constexpr uint32_t kCaPfPortalId = 0x10010021;
inline constexpr uint32_t kCaPfPose = 0x10010010;
inline constexpr uint32_t kCaPfPoseKind = 0x10010011;
inline constexpr uint32_t kCaPfPoseOrientation = 0x10010012;
inline constexpr uint32_t kCaPfPosePosition = 0x10010013;
inline constexpr uint32_t kCaPfPosePreset = 0x10010014;
inline constexpr uint32_t kCaPfSnapshots = 0x10010100;
inline constexpr uint32_t kCaPfSnapshotImage = 0x10010101;
inline constexpr uint32_t kCaPfSnapshotThumbnail = 0x10010102;
inline constexpr uint32_t kCaPfSnapshotSensor = 0x10010103;
inline constexpr uint32_t kCaPfScenario = 0x10010200;
inline constexpr uint32_t kCaPfScenarioKind = 0x10010210;
inline constexpr uint32_t kCaPfScenarioRange = 0x10010220;
inline constexpr uint32_t kCaPfScenarioOption = 0x10010230;
inline constexpr uint32_t kCaPfDistortion = 0x10010300;
inline constexpr uint32_t kCaPfDistortionLines = 0x10010310;
inline constexpr uint32_t kCaPfDistortionLine = 0x1010;
inline constexpr uint32_t kCaPfDistortionMode = 0x10010320;
inline constexpr uint32_t kCaPfPerspective = 0x10010500;
inline constexpr uint32_t kCaPfAngles = 0x10010510;
inline constexpr uint32_t kCaPfAngle = 0x1040;
inline constexpr uint32_t kCaPfVerticals = 0x10010520;
inline constexpr uint32_t kCaPfVertical = 0x1030;
inline constexpr uint32_t kCaPfVerticalsB = 0x10010570;
inline constexpr uint32_t kCaPfVerticalB = 0x1050;
inline constexpr uint32_t kCaPfGroundLines = 0x10010530;
inline constexpr uint32_t kCaPfGroundLine = 0x1020;
inline constexpr uint32_t kCaPfHeight = 0x10010540;
inline constexpr uint32_t kCaPfTilt = 0x10010550;
inline constexpr uint32_t kCaPfRoll = 0x10010560;
inline constexpr uint32_t kCaPfFocalLength = 0x10010580;
inline constexpr uint32_t kCaPfVerification = 0x10010590;
inline constexpr uint32_t kCaPfPositions = 0x1002;

inline constexpr uint32_t kCaPfParamTags[9] = {0x1001, 0x1002, 0x1003, 0x1004, 0x1010,
                                               0x1011, 0x2001, 0x2002, 0x2003};
inline constexpr uint32_t kCaPfCopyChunk = 65536;
inline constexpr uint32_t kCaPfLineBytes = 20;
inline constexpr uint32_t kCaPfAngleBytes = 28;
inline constexpr uint32_t kCaPfPointBytes = 8;
inline constexpr uint32_t kCaPfPositionBytes = 12;

// The parameter of a set stored under kCaPfParamTags[index].
inline float* caPfParamSlot(CaCalibrationParams& p, uint32_t index) {
    float* slots[9] = {&p.ppx, &p.ppy, &p.fov_x, &p.aspect, &p.k1, &p.k2, &p.height, &p.tilt, &p.roll};
    return slots[index];
}

} // namespace ca_project_file
