#include "data/ca_frame.h"
#include "data/ca_kernel_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using video::FrameMetadata;
using video::FrameMetadataHeader;

// A metadata message as the camera sends it: {tag, length, value} items, big-endian.
void putItem(std::vector<uint8_t>& message, uint16_t tag, std::initializer_list<uint16_t> words) {
    message.push_back(static_cast<uint8_t>(tag >> 8));
    message.push_back(static_cast<uint8_t>(tag));
    const auto length = static_cast<uint16_t>(2 * words.size());
    message.push_back(static_cast<uint8_t>(length >> 8));
    message.push_back(static_cast<uint8_t>(length));
    for (uint16_t word : words) {
        message.push_back(static_cast<uint8_t>(word >> 8));
        message.push_back(static_cast<uint8_t>(word));
    }
}

FrameMetadata parsed(const std::vector<uint8_t>& message) {
    FrameMetadata metadata;
    FrameMetadata::init(metadata);
    EXPECT_TRUE(FrameMetadata::parse(metadata, message.data(), message.size()));
    return metadata;
}

FrameMetadata withTable(uint32_t count, float centreX = 0.5f, float centreY = 0.5f) {
    FrameMetadata metadata;
    FrameMetadata::init(metadata);
    metadata.header.flags |= FrameMetadataHeader::FlagLensTable;
    metadata.header.lensPairCount = count;
    metadata.header.lensCentreX = centreX;
    metadata.header.lensCentreY = centreY;
    for (uint32_t i = 0; i < FrameMetadataHeader::kMaxLensPairs; ++i) {
        metadata.header.lensPairs[i][0] = 0.01f * static_cast<float>(i);
        metadata.header.lensPairs[i][1] = 0.02f * static_cast<float>(i);
    }
    return metadata;
}

TEST(CaFrameRecords, DefaultsAreZeroExceptTheDocumentedValues) {
    const CaFrame frame;
    EXPECT_EQ(frame.frameId, 0u);
    EXPECT_EQ(frame.sensor.caps, 0u);
    EXPECT_EQ(frame.sensor.imageWindow.left, 0.0f);
    EXPECT_EQ(frame.sensor.imageWindow.right, 1.0f);
    EXPECT_EQ(frame.sensor.imageWindow.top, 0.0f);
    EXPECT_EQ(frame.sensor.imageWindow.bottom, 1.0f);
    EXPECT_EQ(frame.sensor.distortionScale, 1.0f);

    const CaKernelInput input;
    for (const float* view : {input.polylines.view.values, input.elements.view.values}) {
        EXPECT_EQ(view[0], 1.0f);
        EXPECT_EQ(view[1], 1.0f);
        EXPECT_EQ(view[2], 0.5f);
        EXPECT_EQ(view[3], 0.5f);
    }
    EXPECT_EQ(input.verification.principalPointX, 0.5f);
    EXPECT_EQ(input.verification.principalPointY, 0.5f);
    EXPECT_EQ(input.verification.aspect, 1.0f);
    EXPECT_EQ(input.focalLength.mode, 0u);
    EXPECT_EQ(input.imageWidth, 0u);
}

TEST(CaFrameRecords, InputsCompareByTheirBits) {
    CaKernelInput a;
    CaKernelInput b;
    EXPECT_TRUE(caSameBits(a, b));
    b.elements.angles[7].elementId = 9;
    EXPECT_FALSE(caSameBits(a, b));
    b = a;
    b.reference.extra[2] = -0.0f; // equal as a value, different bits
    EXPECT_FALSE(caSameBits(a, b));
}

TEST(CaFrameSensorData, TakesEachAllowedGroupInItsFieldOrder) {
    std::vector<uint8_t> message;
    putItem(message, 128, {6000, 4500, 4000});         // sensor width, sensor height, focal length
    putItem(message, 133, {1024, 2048, 30720, 32000}); // left, top, right, bottom (/ 32768)
    FrameMetadata metadata = parsed(message);
    metadata.header.flags |= FrameMetadataHeader::FlagPanTilt;
    metadata.header.pan = 0.25f;
    metadata.header.tilt = 0.5f;

    CaFrameSensorData data;
    const uint32_t changed = CaFrameSensorData::updateFromMetadata(metadata, &data,
                                                                   CaFrameSensorData::GROUP_HEAD_ORIENTATION |
                                                                       CaFrameSensorData::GROUP_IMAGE_WINDOW |
                                                                       CaFrameSensorData::GROUP_LENS);
    EXPECT_EQ(changed, CaFrameSensorData::CAPS_HEAD_ORIENTATION | CaFrameSensorData::CAPS_LENS |
                           CaFrameSensorData::CAPS_IMAGE_WINDOW);
    EXPECT_EQ(data.caps, changed);
    EXPECT_EQ(data.headAngles[0], 0.25f);
    EXPECT_EQ(data.headAngles[1], -0.5f);
    EXPECT_EQ(data.headAngles[2], 0.0f);
    EXPECT_EQ(data.sensorWidth, 6000.0f);
    EXPECT_EQ(data.sensorHeight, 4500.0f);
    EXPECT_EQ(data.focalLength, 4000.0f);
    EXPECT_FLOAT_EQ(data.imageWindow.left, 1024.0f / 32768);
    EXPECT_FLOAT_EQ(data.imageWindow.top, 2048.0f / 32768);
    EXPECT_FLOAT_EQ(data.imageWindow.right, 30720.0f / 32768);
    EXPECT_FLOAT_EQ(data.imageWindow.bottom, 32000.0f / 32768);

    // The same metadata again changes nothing.
    const CaFrameSensorData before = data;
    EXPECT_EQ(CaFrameSensorData::updateFromMetadata(metadata, &data, 0x7), 0u);
    EXPECT_TRUE(caSameBits(before, data));
}

TEST(CaFrameSensorData, GroupsNotAllowedAreLeftButTheTableIsAlwaysTaken) {
    std::vector<uint8_t> message;
    putItem(message, 128, {6000, 4500, 4000});
    FrameMetadata metadata = parsed(message);
    const FrameMetadata table = withTable(3);
    metadata.header.flags |= FrameMetadataHeader::FlagLensTable;
    metadata.header.lensPairCount = table.header.lensPairCount;
    std::copy(&table.header.lensPairs[0][0], &table.header.lensPairs[0][0] + 64,
              &metadata.header.lensPairs[0][0]);

    CaFrameSensorData data;
    EXPECT_EQ(CaFrameSensorData::updateFromMetadata(metadata, &data, 0),
              CaFrameSensorData::CAPS_DISTORTION_TABLE);
    EXPECT_EQ(data.focalLength, 0.0f);
    EXPECT_EQ(data.distortionSampleCount, 3u);
    EXPECT_FLOAT_EQ(data.distortionSamples[2][1], 0.04f);
    EXPECT_EQ(data.distortionSamples[3][0], 0.0f);
}

TEST(CaFrameSensorData, TableOfMoreThan32SamplesKeeps32) {
    CaFrameSensorData data;
    EXPECT_EQ(CaFrameSensorData::updateFromMetadata(withTable(40), &data, 0),
              CaFrameSensorData::CAPS_DISTORTION_TABLE);
    EXPECT_EQ(data.distortionSampleCount, 32u);
    EXPECT_FLOAT_EQ(data.distortionSamples[31][0], 0.31f);
}

TEST(CaFrameSensorData, FocalLengthInMillimetres) {
    CaFrameSensorData data;
    data.focalLength = 4;
    data.sensorWidth = 8;
    data.effectiveSensorWidth = 6000;
    EXPECT_FLOAT_EQ(CaFrameSensorData::focalLengthMillimetres(data), 3.0f);
    data.sensorWidth = 0;
    EXPECT_EQ(CaFrameSensorData::focalLengthMillimetres(data), 0.0f);
}

TEST(CaFrameLensData, LensRatiosAndTable) {
    std::vector<uint8_t> message;
    putItem(message, 128, {6000, 4500, 4000});
    FrameMetadata metadata = parsed(message);
    const FrameMetadata table = withTable(4, 0.52f, 0.47f);
    metadata.header.flags |= FrameMetadataHeader::FlagLensTable;
    metadata.header.lensPairCount = 4;
    metadata.header.lensCentreX = table.header.lensCentreX;
    metadata.header.lensCentreY = table.header.lensCentreY;
    std::copy(&table.header.lensPairs[0][0], &table.header.lensPairs[0][0] + 64,
              &metadata.header.lensPairs[0][0]);

    CaFrameLensData data;
    EXPECT_EQ(CaFrameLensData::updateFromMetadata(metadata, &data), CaFrameLensData::CHANGED_LENS);
    EXPECT_FLOAT_EQ(data.lens.widthRatio, 1.5f);
    EXPECT_FLOAT_EQ(data.lens.heightRatio, 1.125f);
    EXPECT_EQ(data.lens.sensorWidth, 6000u);
    EXPECT_EQ(data.lens.sensorHeight, 4500u);
    EXPECT_EQ(data.lens.fovValid, 0);
    EXPECT_EQ(data.lens.distortion.type, video::kCalibrationDistortionTable);
    EXPECT_EQ(data.lens.distortion.count, 4);
    EXPECT_FLOAT_EQ(data.lens.distortion.radius[3], 0.03f);
    EXPECT_FLOAT_EQ(data.lens.distortion.mapped[3], 0.12f); // twice the sample's second value
    EXPECT_EQ(data.lens.principalPoint.x, 0.52f);
    EXPECT_EQ(data.lens.principalPoint.valid, 0);
    EXPECT_EQ(CaFrameLensData::updateFromMetadata(metadata, &data), 0u);

    // An empty table clears the lens table once.
    const FrameMetadata empty = withTable(0);
    EXPECT_EQ(CaFrameLensData::updateFromMetadata(empty, &data), CaFrameLensData::CHANGED_LENS);
    EXPECT_EQ(data.lens.distortion.type, video::kCalibrationDistortionNone);
    EXPECT_EQ(data.lens.distortion.count, 0);
    EXPECT_EQ(data.lens.principalPoint.x, 0.0f);
    EXPECT_EQ(CaFrameLensData::updateFromMetadata(empty, &data), 0u);
}

TEST(CaFrameLensData, PoseTakesLocalPositionUnlessGeographic) {
    FrameMetadata metadata;
    FrameMetadata::init(metadata);
    metadata.header.flags |= FrameMetadataHeader::FlagOrientation;
    metadata.header.angles130[0] = 0.1f;
    metadata.header.angles130[1] = 0.2f;
    metadata.header.angles130[2] = 0.3f;
    metadata.header.fixed130[2] = 4.5f;

    CaFrameLensData data;
    EXPECT_EQ(CaFrameLensData::updateFromMetadata(metadata, &data), CaFrameLensData::CHANGED_POSE);
    EXPECT_EQ(data.pose.orientationValid, 1);
    EXPECT_EQ(data.pose.angles[2], 0.3f);
    EXPECT_EQ(data.pose.positionKind, video::kCalibrationPositionLocal);
    EXPECT_EQ(data.pose.z, 4.5f);
    EXPECT_EQ(data.changeFlags, CaFrameLensData::CHANGED_POSE);
    EXPECT_EQ(CaFrameLensData::updateFromMetadata(metadata, &data), 0u);

    metadata.header.flags |= FrameMetadataHeader::Flag135;
    metadata.header.values135[0] = 0.8;
    metadata.header.values135[1] = 0.15;
    metadata.header.values135[2] = 312.5;
    metadata.header.fixed130[2] = 9.0f;
    EXPECT_EQ(CaFrameLensData::updateFromMetadata(metadata, &data), CaFrameLensData::CHANGED_POSE);
    EXPECT_EQ(data.pose.positionKind, video::kCalibrationPositionGeographic);
    EXPECT_EQ(data.pose.latitude, 0.8);
    EXPECT_EQ(data.pose.altitude, 312.5f);
    EXPECT_EQ(data.pose.z, 4.5f); // the local position is not taken beside a geographic one
}

TEST(CaFrameLensData, NoFocalLengthGivesNoInfiniteRatios) {
    std::vector<uint8_t> message;
    putItem(message, 128, {6000, 4500, 0});
    CaFrameLensData data;
    CaFrameLensData::updateFromMetadata(parsed(message), &data);
    EXPECT_EQ(data.lens.widthRatio, 0.0f);
    EXPECT_EQ(data.lens.sensorWidth, 6000u);
}

} // namespace
