#include "data/ca_frame.h"

#include "utils/assert.h"

#include <algorithm>

namespace {

using video::FrameMetadataHeader;

template<typename T, size_t N>
bool caFrameSameValues(const T (&a)[N], const T (&b)[N]) {
    return std::equal(a, a + N, b);
}

uint32_t caFrameTakeHeadOrientation(const FrameMetadataHeader& header, CaFrameSensorData& data) {
    const float angles[3] = {header.pan, -header.tilt, 0.0f};
    if ((data.caps & CaFrameSensorData::CAPS_HEAD_ORIENTATION) != 0 &&
        caFrameSameValues(angles, data.headAngles)) {
        return 0;
    }
    std::copy(angles, angles + 3, data.headAngles);
    return CaFrameSensorData::CAPS_HEAD_ORIENTATION;
}

// The lens item holds sensor width, sensor height and focal length in that order.
uint32_t caFrameTakeLens(const FrameMetadataHeader& header, CaFrameSensorData& data) {
    const float focal = header.values128[2];
    const float height = header.values128[1];
    const float width = header.values128[0];
    if ((data.caps & CaFrameSensorData::CAPS_LENS) != 0 && data.focalLength == focal &&
        data.sensorHeight == height && data.sensorWidth == width) {
        return 0;
    }
    data.focalLength = focal;
    data.sensorHeight = height;
    data.sensorWidth = width;
    return CaFrameSensorData::CAPS_LENS;
}

// The window item holds left, top, right, bottom.
uint32_t caFrameTakeImageWindow(const FrameMetadataHeader& header, CaFrameSensorData& data) {
    const CaImageWindow window{header.region[0], header.region[2], header.region[1], header.region[3]};
    const CaImageWindow& old = data.imageWindow;
    if ((data.caps & CaFrameSensorData::CAPS_IMAGE_WINDOW) != 0 && old.left == window.left &&
        old.right == window.right && old.top == window.top && old.bottom == window.bottom) {
        return 0;
    }
    data.imageWindow = window;
    return CaFrameSensorData::CAPS_IMAGE_WINDOW;
}

uint32_t caFrameTakeDistortionTable(const FrameMetadataHeader& header, CaFrameSensorData& data) {
    const uint32_t count = std::min(header.lensPairCount, kCaDistortionSampleCapacity);
    float samples[kCaDistortionSampleCapacity][2] = {};
    for (uint32_t i = 0; i < count; ++i) {
        samples[i][0] = header.lensPairs[i][0];
        samples[i][1] = header.lensPairs[i][1];
    }
    bool same =
        (data.caps & CaFrameSensorData::CAPS_DISTORTION_TABLE) != 0 && data.distortionSampleCount == count;
    for (uint32_t i = 0; same && i < kCaDistortionSampleCapacity; ++i) {
        same = samples[i][0] == data.distortionSamples[i][0] && samples[i][1] == data.distortionSamples[i][1];
    }
    if (same) {
        return 0;
    }
    std::copy(&samples[0][0], &samples[0][0] + 2 * kCaDistortionSampleCapacity,
              &data.distortionSamples[0][0]);
    data.distortionSampleCount = count;
    return CaFrameSensorData::CAPS_DISTORTION_TABLE;
}

uint32_t caFrameTakeLensRatios(const FrameMetadataHeader& header, video::CameraCalibrationIntrinsics& lens) {
    const float sensorWidth = header.values128[0];
    const float sensorHeight = header.values128[1];
    const float focal = header.values128[2];
    // A camera that reports no focal length gives no ratios: keep the old ones rather than store infinities.
    const float widthRatio = focal > 0.0f ? sensorWidth / focal : lens.widthRatio;
    const float heightRatio = focal > 0.0f ? sensorHeight / focal : lens.heightRatio;
    const auto width = static_cast<uint32_t>(std::max(sensorWidth, 0.0f));
    const auto height = static_cast<uint32_t>(std::max(sensorHeight, 0.0f));
    if (widthRatio == lens.widthRatio && heightRatio == lens.heightRatio && width == lens.sensorWidth &&
        height == lens.sensorHeight) {
        return 0;
    }
    lens.widthRatio = widthRatio;
    lens.heightRatio = heightRatio;
    lens.sensorWidth = width;
    lens.sensorHeight = height;
    return CaFrameLensData::CHANGED_LENS;
}

uint32_t caFrameTakeLensTable(const FrameMetadataHeader& header, video::CameraCalibrationIntrinsics& lens) {
    video::CameraCalibrationDistortion& distortion = lens.distortion;
    if (header.lensPairCount == 0) {
        const bool changed = distortion.type != video::kCalibrationDistortionNone;
        distortion.type = video::kCalibrationDistortionNone;
        distortion.k1 = 0;
        distortion.k2 = 0;
        lens.principalPoint.x = 0;
        lens.principalPoint.y = 0;
        distortion.count = 0;
        return changed ? CaFrameLensData::CHANGED_LENS : 0;
    }
    const uint32_t count = std::min(header.lensPairCount, video::kCameraCalibrationTableSize);
    bool changed = distortion.count != static_cast<int32_t>(count) ||
                   lens.principalPoint.x != header.lensCentreX || lens.principalPoint.y != header.lensCentreY;
    for (uint32_t i = 0; i < count; ++i) {
        const float radius = header.lensPairs[i][0];
        const float mapped = 2.0f * header.lensPairs[i][1];
        changed = changed || distortion.radius[i] != radius || distortion.mapped[i] != mapped;
        distortion.radius[i] = radius;
        distortion.mapped[i] = mapped;
    }
    distortion.count = static_cast<int32_t>(count);
    lens.principalPoint.x = header.lensCentreX;
    lens.principalPoint.y = header.lensCentreY;
    distortion.type = video::kCalibrationDistortionTable;
    return changed ? CaFrameLensData::CHANGED_LENS : 0;
}

uint32_t caFrameTakePose(const FrameMetadataHeader& header, bool poseWritten,
                         video::CameraCalibrationPose& pose) {
    uint32_t result = 0;
    if (!poseWritten || pose.orientationValid == 0 || !caFrameSameValues(pose.angles, header.angles130)) {
        std::copy(header.angles130, header.angles130 + 3, pose.angles);
        pose.orientationValid = 1;
        result = CaFrameLensData::CHANGED_POSE;
    }
    if ((header.flags & FrameMetadataHeader::Flag135) != 0) {
        return result;
    }
    if (!poseWritten || pose.positionKind != video::kCalibrationPositionLocal ||
        pose.x != header.fixed130[0] || pose.y != header.fixed130[1] || pose.z != header.fixed130[2]) {
        pose.x = header.fixed130[0];
        pose.y = header.fixed130[1];
        pose.z = header.fixed130[2];
        pose.positionKind = video::kCalibrationPositionLocal;
        result = CaFrameLensData::CHANGED_POSE;
    }
    return result;
}

uint32_t caFrameTakeGeographic(const FrameMetadataHeader& header, bool poseWritten,
                               video::CameraCalibrationPose& pose) {
    const auto altitude = static_cast<float>(header.values135[2]);
    if (poseWritten && pose.positionKind == video::kCalibrationPositionGeographic &&
        pose.latitude == header.values135[0] && pose.longitude == header.values135[1] &&
        pose.altitude == altitude) {
        return 0;
    }
    pose.latitude = header.values135[0];
    pose.longitude = header.values135[1];
    pose.altitude = altitude;
    pose.positionKind = video::kCalibrationPositionGeographic;
    return CaFrameLensData::CHANGED_POSE;
}

} // namespace

uint32_t CaFrameSensorData::updateFromMetadata(const video::FrameMetadata& metadata, CaFrameSensorData* data,
                                               uint32_t groups) {
    KV_CHECK(data);
    const FrameMetadataHeader& header = metadata.header;
    uint32_t changed = 0;
    if ((header.flags & FrameMetadataHeader::FlagPanTilt) != 0 && (groups & GROUP_HEAD_ORIENTATION) != 0) {
        changed |= caFrameTakeHeadOrientation(header, *data);
    }
    if ((header.flags & FrameMetadataHeader::Flag128) != 0 && (groups & GROUP_LENS) != 0) {
        changed |= caFrameTakeLens(header, *data);
    }
    if ((header.flags & FrameMetadataHeader::FlagRegion) != 0 && (groups & GROUP_IMAGE_WINDOW) != 0) {
        changed |= caFrameTakeImageWindow(header, *data);
    }
    if ((header.flags & FrameMetadataHeader::FlagLensTable) != 0) {
        changed |= caFrameTakeDistortionTable(header, *data);
    }
    data->caps |= changed;
    return changed;
}

float CaFrameSensorData::focalLengthMillimetres(const CaFrameSensorData& data) {
    if (data.sensorWidth == 0.0f) {
        return 0.0f;
    }
    return data.focalLength / data.sensorWidth * static_cast<float>(data.effectiveSensorWidth) * 0.001f;
}

uint32_t CaFrameLensData::updateFromMetadata(const video::FrameMetadata& metadata, CaFrameLensData* data) {
    KV_CHECK(data);
    const FrameMetadataHeader& header = metadata.header;
    const bool poseWritten = (data->changeFlags & CHANGED_POSE) != 0;
    uint32_t changed = 0;
    if ((header.flags & FrameMetadataHeader::Flag128) != 0) {
        changed |= caFrameTakeLensRatios(header, data->lens);
    }
    if ((header.flags & FrameMetadataHeader::FlagLensTable) != 0) {
        changed |= caFrameTakeLensTable(header, data->lens);
    }
    if ((header.flags & FrameMetadataHeader::FlagOrientation) != 0) {
        changed |= caFrameTakePose(header, poseWritten, data->pose);
    }
    if ((header.flags & FrameMetadataHeader::Flag135) != 0) {
        changed |= caFrameTakeGeographic(header, poseWritten, data->pose);
    }
    data->changeFlags |= changed;
    return changed;
}
