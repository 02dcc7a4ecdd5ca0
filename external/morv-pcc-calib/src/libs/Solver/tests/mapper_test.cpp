#include "Solver/Mapper.h"
#include "support/scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MOGCC {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Whether the viewing ray through an image point heads down, worked out from the camera axes.
double rayDownwards(const SCamOri& camera, const SPoint2d& point) {
    const double x = (point.x - camera.intr.cx) / camera.intr.focal;
    const double y = (point.y - camera.intr.cy) / (camera.intr.aspect * camera.intr.focal);
    const double unrolledDown = std::sin(camera.ext.roll) * x + std::cos(camera.ext.roll) * y;
    return -std::cos(camera.ext.tilt) * unrolledDown - std::sin(camera.ext.tilt);
}

TEST(Mapper, ImageToGroundAndBackOverGridsOfCameras) {
    const double heights[] = {0.5, 2.0, 10.0, 100.0};
    const double tilts[] = {degrees(-8.0), degrees(10.0), degrees(45.0), degrees(90.0), degrees(118.0)};
    const double rolls[] = {degrees(-44.0), 0.0, degrees(25.0)};
    const double focals[] = {0.3, 1.0, 5.0};
    const double scales[] = {1.0, 640.0};
    for (double scale : scales) {
        for (double height : heights) {
            for (double tilt : tilts) {
                for (double roll : rolls) {
                    for (double focal : focals) {
                        // The coefficients are checked and carried; the mapping does not use them.
                        const SCamOri camera = makeCamera(height, tilt, roll, focal, scale,
                                                          {0.4 * std::sin(tilt), -0.1, 0.02, 0.0, 0.0, 1.0});
                        SCOPED_TRACE(testing::Message() << "h " << height << " tilt " << tilt << " roll "
                                                        << roll << " f " << focal << " scale " << scale);
                        CMapper mapper;
                        ASSERT_TRUE(mapper.init(0));
                        ASSERT_TRUE(
                            mapper.setParameters(camera.intr, camera.ext, SOtherParams{scale, 0.001}));
                        int mapped = 0;
                        int downwards = 0;
                        for (int i = 0; i <= 20; ++i) {
                            for (int j = 0; j <= 20; ++j) {
                                const SPoint2d image{scale * (0.025 + 0.0475 * i),
                                                     scale * (0.025 + 0.0475 * j)};
                                const double down = rayDownwards(camera, image);
                                const bool can = mapper.canMapFromIpToPlaneIn3dParalToGpAtH(image, 0.0);
                                // Well below the horizon (three margins of 0.001 of the scale) a point maps.
                                if (down < -3e-3 / focal) {
                                    ++downwards;
                                    EXPECT_TRUE(can) << image.x << ", " << image.y;
                                } else if (down > 0.0) {
                                    EXPECT_FALSE(can) << image.x << ", " << image.y;
                                }
                                if (!can) {
                                    continue;
                                }
                                const SPoint3d ground = mapper.mapFromIpToPlaneIn3dParalToGpAtH(image, 0.0);
                                EXPECT_EQ(ground.z, 0.0);
                                SPoint2d independent;
                                ASSERT_TRUE(projectPinhole(camera, ground, independent));
                                ASSERT_TRUE(mapper.canMapFrom3dToIp(ground));
                                const SPoint2d back = mapper.mapFrom3dToIp(ground);
                                const double tolerance =
                                    1e-9 * scale * (1.0 + std::hypot(ground.x, ground.y));
                                EXPECT_NEAR(back.x, image.x, tolerance);
                                EXPECT_NEAR(back.y, image.y, tolerance);
                                EXPECT_NEAR(independent.x, image.x, tolerance);
                                EXPECT_NEAR(independent.y, image.y, tolerance);
                                ++mapped;
                            }
                        }
                        EXPECT_GE(mapped, downwards);
                    }
                }
            }
        }
    }
}

TEST(Mapper, KnownCameraAndTheNearestPointsItMaps) {
    const SCamOri camera = makeCamera(2.0, kTestPi / 4.0, 0.0, 1.0);
    CMapper mapper;
    ASSERT_TRUE(mapper.init(0));
    ASSERT_TRUE(mapper.setParameters(camera.intr, camera.ext, unitScale()));
    const SPoint2d centre = mapper.mapFrom3dToIp(SPoint3d{0.0, 2.0, 0.0});
    EXPECT_EQ(centre.x, 0.5);
    EXPECT_EQ(centre.y, 0.5);
    const SPoint3d ground = mapper.mapFromIpToPlaneIn3dParalToGpAtH(SPoint2d{0.5, 0.5}, 0.0);
    EXPECT_NEAR(ground.x, 0.0, 1e-12);
    EXPECT_NEAR(ground.y, 2.0, 1e-12);
    const double axis = std::sqrt(0.5);
    EXPECT_FALSE(mapper.canMapFrom3dToIp(SPoint3d{0.0, 0.079 * axis, 2.0 - 0.079 * axis}));
    EXPECT_TRUE(mapper.canMapFrom3dToIp(SPoint3d{0.0, 0.081 * axis, 2.0 - 0.081 * axis}));

    // The horizon lies at v = 0.5 - f tan(tilt) = -0.5; points on it or within the margin are refused.
    EXPECT_FALSE(mapper.canMapFromIpToPlaneIn3dParalToGpAtH(SPoint2d{0.5, -0.5}, 0.0));
    EXPECT_FALSE(mapper.canMapFromIpToPlaneIn3dParalToGpAtH(SPoint2d{0.5, -0.4995}, 0.0));
    EXPECT_TRUE(mapper.canMapFromIpToPlaneIn3dParalToGpAtH(SPoint2d{0.5, -0.4985}, 0.0));
    // A plane within 0.08 of the camera is refused whatever the point; one above it is seen above the
    // horizon.
    EXPECT_FALSE(mapper.canMapFromIpToPlaneIn3dParalToGpAtH(SPoint2d{0.5, 0.9}, 1.93));
    EXPECT_TRUE(mapper.canMapFromIpToPlaneIn3dParalToGpAtH(SPoint2d{0.5, 0.9}, 1.9));
    EXPECT_TRUE(mapper.canMapFromIpToPlaneIn3dParalToGpAtH(SPoint2d{0.5, -0.6}, 3.0));
    EXPECT_FALSE(mapper.canMapFromIpToPlaneIn3dParalToGpAtH(SPoint2d{0.5, 0.6}, 3.0));
    const SPoint3d ceiling = mapper.mapFromIpToPlaneIn3dParalToGpAtH(SPoint2d{0.5, -0.6}, 3.0);
    EXPECT_EQ(ceiling.z, 3.0);
    const SPoint2d again = mapper.mapFrom3dToIp(ceiling);
    EXPECT_NEAR(again.y, -0.6, 1e-12);
}

struct RangeCase {
    const char* name;
    SCamOri camera;
    SOtherParams other;
    bool accepted;
    const char* message; // printed on refusal
};

SCamOri withHeight(double h) {
    SCamOri camera = makeCamera(2.0, 0.5, 0.0, 1.0);
    camera.ext.height = h;
    return camera;
}

SCamOri withCx(double cx, double scale) {
    SCamOri camera = makeCamera(2.0, 0.5, 0.0, 1.0, scale);
    camera.intr.cx = cx;
    return camera;
}

SCamOri withCoefficient(double c) {
    return makeCamera(2.0, 0.5, 0.0, 1.0, 1.0, {c, -c, c, -c, c, -c});
}

TEST(Mapper, ParameterRanges) {
    const RangeCase cases[] = {
        {"lowest height", withHeight(0.098), unitScale(), true, ""},
        {"highest height", withHeight(1020.0), unitScale(), true, ""},
        {"too low", withHeight(0.097), unitScale(), false, "ext ori out of range"},
        {"too high", withHeight(1020.5), unitScale(), false, "ext ori out of range"},
        {"cx left", withCx(-0.02, 1.0), unitScale(), true, ""},
        {"cx right", withCx(1.02, 1.0), unitScale(), true, ""},
        {"cx beyond", withCx(1.03, 1.0), unitScale(), false, "int ori out of range"},
        {"cx left at 640", withCx(-12.8, 640.0), SOtherParams{640.0, 0.001}, true, ""},
        {"cx right at 640", withCx(652.8, 640.0), SOtherParams{640.0, 0.001}, true, ""},
        {"cx beyond at 640", withCx(-12.9, 640.0), SOtherParams{640.0, 0.001}, false, "int ori out of range"},
        {"coefficients at their limit", withCoefficient(1.02), unitScale(), true, ""},
        {"coefficients beyond", withCoefficient(1.03), unitScale(), false, "int ori out of range"},
        {"scale too large", makeCamera(2.0, 0.5, 0.0, 1.0, 40000.0), SOtherParams{40000.0, 0.001}, false,
         "other params out of range"},
        {"margin too small", makeCamera(2.0, 0.5, 0.0, 1.0), unitScale(0.00005), false,
         "other params out of range"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMapper mapper;
        ASSERT_TRUE(mapper.init(0));
        CaptureStdout();
        EXPECT_EQ(mapper.setParameters(c.camera.intr, c.camera.ext, c.other), c.accepted);
        const std::string out = GetCapturedStdout();
        if (c.accepted) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out, std::string("WARN: CMapper::areParamsWithinRange(): ") + c.message + "\n");
        }
        EXPECT_EQ(mapper.areAllParamsValid(), c.accepted);
    }
}

TEST(Mapper, RefusedRecordsKeepTheirPredecessors) {
    CMapper mapper;
    ASSERT_TRUE(mapper.init(0));
    const SCamOri first = makeCamera(3.0, 0.5, 0.1, 1.0);
    ASSERT_TRUE(mapper.setParameters(first.intr, first.ext, unitScale()));
    SCamOri second = makeCamera(0.097, 0.7, 0.0, 2.0);
    CaptureStdout();
    EXPECT_FALSE(mapper.setParameters(second.intr, second.ext, unitScale()));
    GetCapturedStdout();
    SExtOri exterior;
    CaptureStdout();
    EXPECT_FALSE(mapper.getExtOri(exterior));
    EXPECT_EQ(GetCapturedStdout(), "WARN: CMapper::getExtOri(): not valid\n");
    EXPECT_EQ(exterior.height, -9999.9);
    // A valid exterior afterwards completes the set: the interior of the refused call was taken.
    SCamOri third = second;
    third.ext = first.ext;
    third.intr.focal = 7.0; // never reaches the mapper: its exterior is good but this call's interior is not
    third.intr.aspect = 5.0;
    CaptureStdout();
    EXPECT_FALSE(mapper.setParameters(third.intr, first.ext, unitScale()));
    GetCapturedStdout();
    SPoint3d ahead{0.0, 10.0, 0.0};
    EXPECT_FALSE(mapper.canMapFrom3dToIp(ahead));
    ASSERT_TRUE(mapper.setParameters(second.intr, first.ext, unitScale()));
    ASSERT_TRUE(mapper.getExtOri(exterior));
    EXPECT_EQ(exterior.height, 3.0);
    SPoint2d expected;
    ASSERT_TRUE(projectPinhole(SCamOri{first.ext, second.intr}, ahead, expected));
    const SPoint2d image = mapper.mapFrom3dToIp(ahead);
    EXPECT_NEAR(image.x, expected.x, 1e-12);
    EXPECT_NEAR(image.y, expected.y, 1e-12);
}

TEST(Mapper, EquidistantTypeIsCarriedButDoesNotMap) {
    SCamOri camera = makeCamera(2.0, 0.5, 0.0, 1.0);
    camera.intr.type = 2;
    CMapper mapper;
    ASSERT_TRUE(mapper.init(0));
    CaptureStdout();
    EXPECT_TRUE(mapper.setParameters(camera.intr, camera.ext, unitScale()));
    EXPECT_EQ(GetCapturedStdout(),
              "WARN: CMapper::computeMembersDependentOnPars(): equidistant base projection "
              "not supported yet\n");
    CaptureStdout();
    const SPoint2d image = mapper.mapFrom3dToIp(SPoint3d{0.0, 5.0, 0.0});
    EXPECT_EQ(GetCapturedStdout(), "WARN: CMapper::mapFrom3dToIp(): projection type '2' NOT supported\n");
    EXPECT_EQ(image.x, -1000.0);
    EXPECT_EQ(image.y, -1000.0);
    CaptureStdout();
    const SPoint3d ground = mapper.mapFromIpToPlaneIn3dParalToGpAtH(SPoint2d{0.5, 0.7}, 0.0);
    GetCapturedStdout();
    EXPECT_EQ(ground.x, 0.0);
    EXPECT_EQ(ground.y, 0.0);
    EXPECT_EQ(ground.z, 0.0);
    EXPECT_FALSE(mapper.canMapFrom3dToIp(SPoint3d{0.0, 5.0, 0.0}));
}

TEST(Mapper, LifecycleMessages) {
    CMapper mapper;
    const SCamOri camera = makeCamera(2.0, 0.5, 0.0, 1.0);
    CaptureStdout();
    EXPECT_FALSE(mapper.setParameters(camera.intr, camera.ext, unitScale()));
    mapper.close();
    mapper.clear();
    EXPECT_EQ(GetCapturedStdout(), "WARN: CMapper::setParameters(): not init'd\n"
                                   "WARN: CMapper::close(): instance NOT initiaized\n"
                                   "WARN: CMapper::clear(): instance NOT initiaized\n");
    EXPECT_TRUE(mapper.isInitialized());
    EXPECT_FALSE(mapper.areAllParamsValid());
    CaptureStdout();
    EXPECT_TRUE(mapper.init(0));
    EXPECT_FALSE(mapper.init(-1));
    EXPECT_EQ(GetCapturedStdout(), "WARN: CMapper::init(): instance IS already initiaized\n"
                                   "WARN: CMapper::init(): instance IS already initiaized\n");
    EXPECT_FALSE(mapper.isInitialized());
    CaptureStdout();
    const SPoint2d image = mapper.mapFrom3dToIp(SPoint3d{0.0, 5.0, 0.0});
    EXPECT_FALSE(mapper.canMapFromIpToPlaneIn3dParalToGpAtH(SPoint2d{0.5, 0.5}, 0.0));
    EXPECT_EQ(
        GetCapturedStdout(),
        "WARN: CMapper::mapFrom3dToIp(): params are not valid, return values are meaningless\n"
        "WARN: CMapper::canMapFromIpToPlaneIn3dParalToGpAtH(): instance NOT initialized or params NOT set\n");
    EXPECT_EQ(image.x, -1000.0);
    SOtherParams minimum;
    SOtherParams maximum;
    CMapper::getOtherParamLimits(minimum, maximum);
    EXPECT_EQ(minimum.scale, 1.0);
    EXPECT_EQ(minimum.marginFraction, 0.0001);
    EXPECT_EQ(maximum.scale, 32768.0);
    EXPECT_EQ(maximum.marginFraction, 0.1);
}

TEST(Mapper, RaisedPointsAndVerticalLines) {
    const SCamOri cameras[] = {makeCamera(4.0, degrees(30.0), degrees(10.0), 1.2),
                               makeCamera(12.0, degrees(60.0), degrees(-20.0), 0.8),
                               makeCamera(2.5, degrees(5.0), 0.0, 2.0)};
    for (const SCamOri& camera : cameras) {
        CMapper mapper;
        ASSERT_TRUE(mapper.init(0));
        ASSERT_TRUE(mapper.setParameters(camera.intr, camera.ext, unitScale()));
        for (const SPoint3d& foot :
             {SPoint3d{-2.0, 9.0, 0.0}, SPoint3d{1.5, 14.0, 0.0}, SPoint3d{0.3, 30.0, 0.0}}) {
            SPoint2d footImage;
            SPoint2d topImage;
            const double lineHeight = 1.7;
            ASSERT_TRUE(projectPinhole(camera, foot, footImage));
            ASSERT_TRUE(projectPinhole(camera, SPoint3d{foot.x, foot.y, lineHeight}, topImage));
            SPoint2d raised;
            ASSERT_TRUE(mapper.mapIpToRaisedIp(footImage, lineHeight, raised));
            EXPECT_NEAR(raised.x, topImage.x, 1e-9);
            EXPECT_NEAR(raised.y, topImage.y, 1e-9);
            EXPECT_TRUE(mapper.isFootPointUsable(footImage));
            const SPoint3d top = mapper.mapFromIpRadiusToCamTheta(topImage, footImage);
            EXPECT_NEAR(top.x, foot.x, 1e-7);
            EXPECT_NEAR(top.y, foot.y, 1e-7);
            EXPECT_NEAR(top.z, lineHeight, 1e-7);
        }
    }
    // Looking straight down on a foot point below the camera: the line of sight runs along the vertical line.
    const SCamOri down = makeCamera(5.0, kTestPi / 2.0, 0.0, 1.0);
    CMapper mapper;
    ASSERT_TRUE(mapper.init(0));
    ASSERT_TRUE(mapper.setParameters(down.intr, down.ext, unitScale()));
    EXPECT_FALSE(mapper.isFootPointUsable(SPoint2d{0.5, 0.5}));
    EXPECT_FALSE(mapper.isFootPointUsable(SPoint2d{0.5, 0.8}))
        << "the sight is 16.7 degrees off the vertical";
    EXPECT_TRUE(mapper.isFootPointUsable(SPoint2d{0.5, 0.9})) << "and here 21.8 degrees";
}

TEST(Mapper, PolesBesideACameraLookingStraightDown) {
    // The top's viewing ray runs across the camera's forward direction (its Y component vanishes): the cut
    // with the vertical plane through the foot must not divide by that component.
    const SCamOri camera = makeCamera(6.0, kTestPi / 2.0, 0.0, 1.0);
    CMapper mapper;
    ASSERT_TRUE(mapper.init(0));
    ASSERT_TRUE(mapper.setParameters(camera.intr, camera.ext, unitScale()));
    for (const SPoint3d& foot : {SPoint3d{2.7, 0.0, 0.0}, SPoint3d{-3.0, 0.0, 0.0}}) {
        SPoint2d footImage;
        SPoint2d topImage;
        ASSERT_TRUE(projectPinhole(camera, foot, footImage));
        ASSERT_TRUE(projectPinhole(camera, SPoint3d{foot.x, foot.y, 1.5}, topImage));
        ASSERT_TRUE(mapper.isFootPointUsable(footImage));
        const SPoint3d top = mapper.mapFromIpRadiusToCamTheta(topImage, footImage);
        EXPECT_NEAR(top.x, foot.x, 1e-9);
        EXPECT_NEAR(top.z, 1.5, 1e-9);
        const SPoint3d ground = mapper.mapFromIpRadiusToCamTheta(footImage, footImage);
        EXPECT_NEAR(ground.z, 0.0, 1e-9);
    }
}

} // namespace
} // namespace MOGCC
