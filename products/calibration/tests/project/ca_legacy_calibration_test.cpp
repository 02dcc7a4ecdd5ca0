// Legacy calibrations mapped into a project view: the scenario from the pose's tilt, the known values by
// their flags, elements appended to what the view holds; and a ".clb" blob read into a view.

#include "project/ca_legacy_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

TEST(CaLegacyCalibrationTest, TiltGivesTheScenario) {
    struct Case {
        const char* name;
        int32_t orientationValid;
        float tilt;
        uint32_t scenario;
        uint32_t range;
    };
    const float sixth = 0.5235988f;
    const Case cases[] = {
        {"pose not valid: unchanged", 0, 1.0f, CaProjectView::ScenarioNotChosen, 0},
        {"straight down: bird's eye", 1, 1.5707964f, 1, 1},
        {"straight down, negative", 1, -1.5707964f, 1, 1},
        {"exactly pi/6: near", 1, sixth, 0, 1},
        {"just below pi/6: far", 1, std::nextafter(sixth, 0.0f), 0, 3},
        {"level: far", 1, 0.0f, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaProjectView view;
        initProjectView(&view);
        video::CameraCalibrationElements elements;
        video::CameraCalibrationPose pose;
        pose.orientationValid = c.orientationValid;
        pose.angles[1] = c.tilt;
        applyLegacyCalibration(&view, elements, pose);
        EXPECT_EQ(view.scenario, c.scenario);
        EXPECT_EQ(view.scenario_range, c.range);
        EXPECT_EQ(view.scenario_option, 1u);
        EXPECT_EQ(view.distortion_mode, (CaKnownParam{2, 0}));
    }
}

TEST(CaLegacyCalibrationTest, KnownValuesByFlagAndElementsAppended) {
    CaProjectView view;
    initProjectView(&view);
    view.ground_lines.resize(2);
    view.vertical_lines_b.resize(1);
    view.height = CaKnownParam{1, 0};

    video::CameraCalibrationElements elements;
    elements.groundLineCount = 1;
    elements.groundLines[0] = {0.1f, 0.2f, 0.3f, 0.4f, 2.5f};
    elements.verticalLineCount = 1;
    elements.verticalLines[0] = {0.5f, 0.9f, 0.5f, 0.6f, 1.8f};
    elements.angleCount = 1;
    elements.angles[0].x[2] = 0.75f;
    elements.angles[0].y[1] = 0.25f;
    elements.tilt = {1, 9.0f}; // the flag counts; the value comes from the pose
    elements.focalLengthMm = {1, 4.2f};
    video::CameraCalibrationPose pose;
    pose.angles[1] = 0.4f;
    pose.angles[2] = 0.05f;
    applyLegacyCalibration(&view, elements, pose);

    EXPECT_EQ(view.tilt, (CaKnownParam{2, 0.4f}));
    EXPECT_EQ(view.focal_length, (CaKnownParam{2, 4.2f}));
    EXPECT_EQ(view.roll, (CaKnownParam{0, 0})) << "no flag: unchanged";
    EXPECT_EQ(view.height, (CaKnownParam{1, 0})) << "no flag: unchanged";
    ASSERT_EQ(view.ground_lines.size(), 3u);
    EXPECT_FLOAT_EQ(view.ground_lines[2].x1, 0.3f);
    EXPECT_FLOAT_EQ(view.ground_lines[2].length, 2.5f);
    EXPECT_EQ(view.ground_lines[2].elementId, 0u);
    ASSERT_EQ(view.vertical_lines.size(), 1u);
    EXPECT_FLOAT_EQ(view.vertical_lines[0].y1, 0.6f);
    ASSERT_EQ(view.angles.size(), 1u);
    EXPECT_FLOAT_EQ(view.angles[0].x2, 0.75f);
    EXPECT_FLOAT_EQ(view.angles[0].y1, 0.25f);
    EXPECT_FLOAT_EQ(view.angles[0].angle, 0.0f);
    EXPECT_EQ(view.vertical_lines_b.size(), 1u);
    EXPECT_TRUE(legacyCalibrationHasContent(elements));
    EXPECT_FALSE(legacyCalibrationHasContent(video::CameraCalibrationElements{}));
}

TEST(CaLegacyCalibrationTest, BlobsWithoutElementsAreRefused) {
    CaProjectView view;
    initProjectView(&view);
    const std::vector<uint8_t> cut = {0x80, 0x01};
    EXPECT_FALSE(importLegacyCalibration(cut.data(), static_cast<uint32_t>(cut.size()), &view));
    EXPECT_FALSE(importLegacyCalibration(nullptr, 0, &view));
    EXPECT_EQ(view.scenario_option, 0u) << "a refused blob changes nothing";
}

} // namespace
