#include "video/camera_model.h"

#include "math/mat4.h"
#include "math/vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>

namespace video {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

std::unique_ptr<CameraModel> makeModel(float tilt, float k1, float k2, float aspect = 16.0f / 9.0f) {
    CameraCalibrationIntrinsics intrinsics;
    intrinsics.widthRatio = 1.25f;
    intrinsics.distortion.type = kCalibrationDistortionPolynomial;
    intrinsics.distortion.k1 = k1;
    intrinsics.distortion.k2 = k2;
    intrinsics.principalPoint = {1, 0.02f, -0.01f};
    CameraCalibrationPose pose;
    pose.orientationValid = 1;
    pose.angles[0] = 0.3f;
    pose.angles[1] = tilt;
    pose.positionKind = kCalibrationPositionLocal;
    pose.x = 1.0f;
    pose.y = 2.0f;
    pose.z = 5.0f;
    pose.heightValid = 1;
    pose.height = 5.0f;
    auto model = std::make_unique<CameraModel>();
    EXPECT_TRUE(CameraModel::init(*model, intrinsics, pose, aspect));
    return model;
}

// Where the ray meets the ground z = 0.
math::vec3 groundPoint(const gfx::Ray& ray) {
    const float t = -ray.origin.z / ray.direction.z;
    return {ray.origin.x + t * ray.direction.x, ray.origin.y + t * ray.direction.y, 0.0f};
}

TEST(CameraModel, LensTableLookup) {
    auto table = std::make_unique<float[]>(kLensTableSize);
    for (uint32_t i = 0; i < 1024; ++i) {
        table[i] = static_cast<float>(i);
    }
    table[1024] = 2.0f;
    EXPECT_FLOAT_EQ(lookupLensTable(table.get(), 1.0f), 511.5f);
    EXPECT_FLOAT_EQ(lookupLensTable(table.get(), -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(lookupLensTable(table.get(), 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(lookupLensTable(table.get(), 2.0f), 1023.0f);
    EXPECT_FLOAT_EQ(lookupLensTable(table.get(), std::numeric_limits<float>::quiet_NaN()), 1023.0f);
}

TEST(CameraModel, InitTakesLensAndPose) {
    const auto model = makeModel(0.6f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(model->focalLength, 0.8f);
    EXPECT_FLOAT_EQ(model->sensor.principalPointX, 0.52f);
    EXPECT_FLOAT_EQ(model->sensor.principalPointY, 0.49f);
    EXPECT_FLOAT_EQ(model->sensor.height, 9.0f / 16.0f);
    EXPECT_EQ(model->sensor.distortion_type, CameraModelSensor::DM_Polynomal);
    EXPECT_NEAR(model->pose.pan, 0.3f, 1e-5);
    EXPECT_NEAR(model->pose.tilt, 0.6f, 1e-5);
    EXPECT_NEAR(model->pose.roll, 0.0f, 1e-5);
    EXPECT_FLOAT_EQ(model->pose.z, 5.0f);
    EXPECT_EQ(model->heightValid, 1);

    CameraCalibrationIntrinsics intrinsics;
    CameraCalibrationPose geographic;
    geographic.positionKind = kCalibrationPositionGeographic;
    geographic.latitude = 0.8;
    CameraModel other;
    EXPECT_FALSE(CameraModel::init(other, intrinsics, geographic, 1.5f));
    EXPECT_FLOAT_EQ(other.pose.x, 0.0f);
    EXPECT_FLOAT_EQ(other.focalLength, 1.0f); // no field of view: left as it was
}

TEST(CameraModel, UnposedCameraLooksAlongXWithZUp) {
    auto model = std::make_unique<CameraModel>();
    ASSERT_TRUE(CameraModel::init(*model, CameraCalibrationIntrinsics{}, CameraCalibrationPose{}, 1.0f));
    const gfx::Ray centre = CameraModel::imagePointToRay(*model, {0.5f, 0.5f}, false);
    EXPECT_NEAR(centre.direction.x, 1.0f, 1e-5);
    EXPECT_NEAR(centre.direction.y, 0.0f, 1e-5);
    EXPECT_NEAR(centre.direction.z, 0.0f, 1e-5);
    const gfx::Ray top = CameraModel::imagePointToRay(*model, {0.5f, 0.0f}, false);
    EXPECT_GT(top.direction.z, 0.0f);
    const gfx::Ray left = CameraModel::imagePointToRay(*model, {0.0f, 0.5f}, false);
    EXPECT_GT(left.direction.y, 0.0f);
}

TEST(CameraModel, DistortAndUndistortAreInverse) {
    for (const float k1 : {0.0f, 0.08f, 0.2f}) {
        SCOPED_TRACE(k1);
        const auto model = makeModel(0.6f, k1, 0.02f);
        for (float x = 0.05f; x < 1.0f; x += 0.15f) {
            for (float y = 0.05f; y < 1.0f; y += 0.15f) {
                const math::vec2 ideal = CameraModelSensor::undistortPoint(model->sensor, {x, y});
                const math::vec2 back = CameraModelSensor::distortPoint(model->sensor, ideal);
                EXPECT_NEAR(back.x, x, 2e-3);
                EXPECT_NEAR(back.y, y, 2e-3);
            }
        }
    }
}

TEST(CameraModel, ImageToGroundToImageRoundTrips) {
    for (const float tilt : {0.4f, 0.8f, 1.2f}) {
        for (const float k1 : {0.0f, 0.1f}) {
            SCOPED_TRACE(testing::Message() << "tilt " << tilt << " k1 " << k1);
            const auto model = makeModel(tilt, k1, 0.01f);
            for (float x = 0.1f; x < 1.0f; x += 0.2f) {
                for (float y = 0.6f; y < 1.0f; y += 0.1f) {
                    const gfx::Ray ray = CameraModel::imagePointToRay(*model, {x, y}, true);
                    ASSERT_LT(ray.direction.z, 0.0f);
                    math::vec2 image;
                    ASSERT_TRUE(CameraModel::projectPoint(*model, groundPoint(ray), math::mat4IdentityRef(),
                                                          image, true));
                    EXPECT_NEAR(image.x, x, 2e-3);
                    EXPECT_NEAR(image.y, y, 2e-3);
                }
            }
            math::vec2 image;
            EXPECT_FALSE(CameraModel::projectPoint(
                *model,
                {model->pose.x - 10.0f * std::cos(0.3f), model->pose.y - 10.0f * std::sin(0.3f), 5.0f},
                math::mat4IdentityRef(), image, false))
                << "behind the camera";
        }
    }
}

// Every lens the model distorts with is undone exactly: image point -> ground ray -> image point, and the
// ground mesh's vertices project back onto their texture coordinates. Pincushion lenses (k1 < 0) included,
// as strong as they come while the ideal radius still grows out to the picture's corners.
TEST(CameraModel, EveryPolynomialLensRoundTripsWellUnderAPixel) {
    constexpr float kQuarterPixel = 0.25f / 1920.0f;
    struct Lens {
        float k1;
        float k2;
    };
    const Lens lenses[] = {{-0.22f, 0.0f}, {-0.2f, 0.0f}, {-0.15f, 0.02f}, {-0.05f, 0.0f}, {-0.02f, -0.01f},
                           {0.0f, -0.03f}, {0.0f, 0.0f},  {0.05f, -0.02f}, {0.2f, 0.0f},   {0.5f, 0.1f}};
    auto surface = std::make_unique<gfx::RayCaster::Surface>();
    for (const Lens& lens : lenses) {
        SCOPED_TRACE(testing::Message() << "k1 " << lens.k1 << " k2 " << lens.k2);
        auto model = makeModel(1.0f, lens.k1, lens.k2);
        float worstRay = 0.0f;
        for (float x = 0.05f; x < 1.0f; x += 0.05f) {
            for (float y = 0.45f; y < 1.0f; y += 0.05f) {
                const gfx::Ray ray = CameraModel::imagePointToRay(*model, {x, y}, true);
                ASSERT_LT(ray.direction.z, 0.0f);
                math::vec2 image;
                ASSERT_TRUE(CameraModel::projectPoint(*model, groundPoint(ray), math::mat4IdentityRef(),
                                                      image, false));
                worstRay = std::max({worstRay, std::fabs(image.x - x), std::fabs(image.y - y)});
            }
        }
        EXPECT_LT(worstRay, kQuarterPixel) << "image -> ray -> image";
        model->surfaceKind = CameraModelSurface::Plane;
        model->surfaceParams = {0, 0, 1};
        model->surfaceDistance = 0;
        ASSERT_TRUE(CameraModel::buildSurfaceMesh(*model, *surface));
        float worstMesh = 0.0f;
        for (uint32_t row = 50; row < 96; row += 5) {
            for (uint32_t column = 1; column < 95; column += 7) {
                const auto& v = surface->vertices[row * 96 + column];
                math::vec2 image;
                ASSERT_TRUE(CameraModel::projectPoint(*model, {v.x, v.y, v.z}, math::mat4IdentityRef(), image,
                                                      false));
                worstMesh = std::max({worstMesh, std::fabs(image.x - v.u), std::fabs(image.y - v.v)});
            }
        }
        EXPECT_LT(worstMesh, kQuarterPixel) << "mesh vertex -> image";
    }
}

TEST(CameraModel, FisheyeRaysRoundTrip) {
    auto model = makeModel(kPi / 2, 0.0f, 0.0f, 1.0f);
    model->fisheye = 1;
    for (float x = 0.2f; x < 0.85f; x += 0.15f) {
        for (float y = 0.2f; y < 0.85f; y += 0.15f) {
            const gfx::Ray ray = CameraModel::imagePointToRay(*model, {x, y}, false);
            const math::vec3 world = {ray.origin.x + 3.0f * ray.direction.x,
                                      ray.origin.y + 3.0f * ray.direction.y,
                                      ray.origin.z + 3.0f * ray.direction.z};
            math::vec2 image;
            ASSERT_TRUE(CameraModel::projectPoint(*model, world, math::mat4IdentityRef(), image, false));
            EXPECT_NEAR(image.x, x, 1e-3);
            EXPECT_NEAR(image.y, y, 1e-3);
        }
    }
    const gfx::Ray centre = CameraModel::imagePointToRay(*model, {0.5f, 0.5f}, false);
    EXPECT_NEAR(centre.direction.z, -1.0f, 1e-4) << "looking straight down";
}

TEST(CameraModel, SurfacesAreHit) {
    auto model = makeModel(0.8f, 0.0f, 0.0f);
    model->surfaceKind = CameraModelSurface::Plane;
    model->surfaceParams = {0, 0, 1};
    model->surfaceDistance = 0;
    CameraModelHit hit;
    ASSERT_TRUE(CameraModel::intersectImagePoint(*model, {0.4f, 0.7f}, math::mat4IdentityRef(), hit, false));
    const math::vec3 ground = groundPoint(hit.ray);
    EXPECT_NEAR(hit.ray.origin.z + hit.distance * hit.ray.direction.z, 0.0f, 1e-3);
    EXPECT_NEAR(hit.ray.origin.x + hit.distance * hit.ray.direction.x, ground.x, 1e-3);
    auto level = makeModel(0.1f, 0.0f, 0.0f);
    level->surfaceKind = CameraModelSurface::Plane;
    level->surfaceParams = {0, 0, 1};
    level->surfaceDistance = 0;
    EXPECT_FALSE(CameraModel::intersectImagePoint(*level, {0.5f, 0.0f}, math::mat4IdentityRef(), hit, false))
        << "above the horizon";

    model->surfaceKind = CameraModelSurface::ScreenPlane;
    model->surfaceDistance = 4.0f;
    const CameraModelPlane plane = CameraModel::getViewPlane(*model, 4.0f);
    ASSERT_TRUE(CameraModel::intersectImagePoint(*model, {0.5f, 0.5f}, math::mat4IdentityRef(), hit, false));
    const math::vec3 p = {hit.ray.origin.x + hit.distance * hit.ray.direction.x,
                          hit.ray.origin.y + hit.distance * hit.ray.direction.y,
                          hit.ray.origin.z + hit.distance * hit.ray.direction.z};
    EXPECT_NEAR(plane.normal.x * p.x + plane.normal.y * p.y + plane.normal.z * p.z + plane.offset, 0.0f,
                1e-3);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-2) << "the centre ray meets the screen plane at its distance";
}

TEST(CameraModel, MeasuredTableBuildsAFisheyeLens) {
    CameraCalibrationIntrinsics intrinsics;
    intrinsics.distortion.type = kCalibrationDistortionTable;
    const int count = 10;
    intrinsics.distortion.count = count;
    for (int i = 0; i < count; ++i) {
        intrinsics.distortion.radius[i] = static_cast<float>(i) * 1.6f / (count - 1); // up to ~92 degrees
        intrinsics.distortion.mapped[i] = static_cast<float>(i) / (count - 1);
    }
    auto model = std::make_unique<CameraModel>();
    ASSERT_TRUE(CameraModel::init(*model, intrinsics, CameraCalibrationPose{}, 1.0f));
    EXPECT_EQ(model->fisheye, 1);
    EXPECT_EQ(model->sensor.distortion_type, CameraModelSensor::DM_MeasuredTable);
    const float* angles = model->sensor.angleTable;
    EXPECT_FLOAT_EQ(angles[0], 0.0f);
    for (uint32_t i = 1; i < 1024; ++i) {
        ASSERT_TRUE(std::isfinite(angles[i])) << i;
    }
    EXPECT_LT(angles[100], angles[300]);
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_TRUE(std::isfinite(model->sensor.radiusTable[i])) << i;
    }
}

// Measured lens tables as cameras report them: `count` samples of (field angle, mapped radius) out to the
// rim.
enum class TestProjection { Equidistant, Equisolid, Stereographic, Orthographic };

double testLensRadius(TestProjection projection, double theta) {
    switch (projection) {
    case TestProjection::Equidistant:
        return theta;
    case TestProjection::Equisolid:
        return 2.0 * std::sin(theta / 2.0);
    case TestProjection::Stereographic:
        return 2.0 * std::tan(theta / 2.0);
    case TestProjection::Orthographic:
        return std::sin(theta);
    }
    return 0.0;
}

struct TestTableLens {
    const char* name;
    TestProjection projection;
    float rimDegrees; // field angle of the image circle's rim
    float mappedRim;  // mapped radius of the rim
    float aspect;
    int count;
};

constexpr TestTableLens kTestTableLenses[] = {
    {"equidistant 95", TestProjection::Equidistant, 95.0f, 1.0f, 16.0f / 9.0f, 20},
    {"equidistant 120", TestProjection::Equidistant, 120.0f, 1.0f, 16.0f / 9.0f, 32},
    {"equisolid 95", TestProjection::Equisolid, 95.0f, 1.0f, 4.0f / 3.0f, 20},
    {"equisolid 110", TestProjection::Equisolid, 110.0f, 1.6f, 16.0f / 9.0f, 12},
    {"stereographic 95", TestProjection::Stereographic, 95.0f, 1.0f, 16.0f / 9.0f, 20},
    {"stereographic 120", TestProjection::Stereographic, 120.0f, 1.0f, 4.0f / 3.0f, 32},
    {"orthographic 90", TestProjection::Orthographic, 90.0f, 1.0f, 1.0f, 20},
    {"equidistant 80, few samples", TestProjection::Equidistant, 80.0f, 1.0f, 16.0f / 9.0f, 5},
};

std::unique_ptr<CameraModel> makeTableModel(const TestTableLens& lens) {
    CameraCalibrationIntrinsics intrinsics;
    intrinsics.distortion.type = kCalibrationDistortionTable;
    intrinsics.distortion.count = lens.count;
    const double rim = lens.rimDegrees * std::numbers::pi / 180.0;
    for (int i = 0; i < lens.count; ++i) {
        const double theta = rim * i / (lens.count - 1);
        intrinsics.distortion.radius[i] = static_cast<float>(theta);
        intrinsics.distortion.mapped[i] = static_cast<float>(
            lens.mappedRim * testLensRadius(lens.projection, theta) / testLensRadius(lens.projection, rim));
    }
    CameraCalibrationPose pose;
    pose.orientationValid = 1;
    pose.angles[0] = 0.4f;
    pose.angles[1] = 1.1f;
    pose.positionKind = kCalibrationPositionLocal;
    pose.z = 4.0f;
    auto model = std::make_unique<CameraModel>();
    EXPECT_TRUE(CameraModel::init(*model, intrinsics, pose, lens.aspect));
    return model;
}

// The largest image -> ray -> image error in pixels (on a picture 1920 wide) over the lens's image circle.
// The rim lands on the circle of normalised radius 1 (half the picture's width); within the last 1/1024 of it
// the table lookup holds its last entry, so the grid stops just inside.
float worstTableRoundTripPixels(const CameraModel& model, float aspect) {
    constexpr float kWidthPixels = 1920.0f;
    constexpr float kRim = 0.999f;
    constexpr int kSteps = 60;
    const float heightPixels = kWidthPixels / aspect;
    float worst = 0.0f;
    for (int i = -kSteps; i <= kSteps; ++i) {
        for (int k = -kSteps; k <= kSteps; ++k) {
            const math::vec2 n = {kRim * static_cast<float>(i) / kSteps,
                                  kRim * static_cast<float>(k) / kSteps};
            if (n.x * n.x + n.y * n.y > kRim * kRim) {
                continue;
            }
            const math::vec2 p = {(n.x + 1.0f) / 2.0f, (aspect * n.y + 1.0f) / 2.0f};
            const gfx::Ray ray = CameraModel::imagePointToRay(model, p, true);
            const math::vec3 world = {ray.origin.x + 3.0f * ray.direction.x,
                                      ray.origin.y + 3.0f * ray.direction.y,
                                      ray.origin.z + 3.0f * ray.direction.z};
            math::vec2 image;
            if (!CameraModel::projectPoint(model, world, math::mat4IdentityRef(), image, false)) {
                return std::numeric_limits<float>::infinity();
            }
            worst =
                std::max(worst, std::hypot((image.x - p.x) * kWidthPixels, (image.y - p.y) * heightPixels));
        }
    }
    return worst;
}

TEST(CameraModel, EveryTableLensRoundTripsOverItsWholeImageCircle) {
    for (const TestTableLens& lens : kTestTableLenses) {
        SCOPED_TRACE(lens.name);
        const auto model = makeTableModel(lens);
        ASSERT_EQ(model->fisheye, 1);
        EXPECT_LT(worstTableRoundTripPixels(*model, lens.aspect), 0.5f) << "largest error in pixels";
    }
}

// Samples that flatten towards the rim make the spline through them overshoot and come back.
TEST(CameraModel, ALensFlatteningAtItsRimKeepsOneAnglePerRadius) {
    constexpr float kAspect = 16.0f / 9.0f;
    constexpr float kAngles[] = {0.0f, 0.5f, 1.0f, 1.5f, 1.6f};
    constexpr float kMapped[] = {0.0f, 0.45f, 0.85f, 0.999f, 1.0f};
    CameraCalibrationIntrinsics intrinsics;
    intrinsics.distortion.type = kCalibrationDistortionTable;
    intrinsics.distortion.count = static_cast<int32_t>(std::size(kAngles));
    std::copy(std::begin(kAngles), std::end(kAngles), intrinsics.distortion.radius);
    std::copy(std::begin(kMapped), std::end(kMapped), intrinsics.distortion.mapped);
    auto model = std::make_unique<CameraModel>();
    ASSERT_TRUE(CameraModel::init(*model, intrinsics, CameraCalibrationPose{}, kAspect));
    const float* radii = model->sensor.angleTable;
    for (uint32_t i = 1; i < 1024; ++i) {
        ASSERT_GE(radii[i], radii[i - 1]) << "the image radius falls at entry " << i;
    }
    EXPECT_LT(worstTableRoundTripPixels(*model, kAspect), 0.5f) << "largest error in pixels";
}

// A ray at a field angle lands where the lens puts that angle, also beyond 90 degrees.
TEST(CameraModel, TableLensesPutEveryFieldAngleWhereTheLensDoes) {
    constexpr float kWidthPixels = 1920.0f;
    for (const TestTableLens& lens : kTestTableLenses) {
        SCOPED_TRACE(lens.name);
        const auto model = makeTableModel(lens);
        const double rim = lens.rimDegrees * std::numbers::pi / 180.0;
        const math::mat4 cameraToWorld = CameraModel::getCameraToWorld(*model);
        const math::vec3 origin = {cameraToWorld.m[12], cameraToWorld.m[13], cameraToWorld.m[14]};
        const gfx::Ray axis = CameraModel::imagePointToRay(*model, {0.5f, 0.5f}, true);
        // A direction across the image: the ray through a point right of the centre, taken out of the axis.
        const gfx::Ray side = CameraModel::imagePointToRay(*model, {0.75f, 0.5f}, true);
        math::vec3 across = {side.direction.x - axis.direction.x, side.direction.y - axis.direction.y,
                             side.direction.z - axis.direction.z};
        const float along =
            across.x * axis.direction.x + across.y * axis.direction.y + across.z * axis.direction.z;
        across = {across.x - along * axis.direction.x, across.y - along * axis.direction.y,
                  across.z - along * axis.direction.z};
        math::vec3Normalize(across, across);
        float worst = 0.0f;
        for (int i = 0; i <= 40; ++i) {
            const double theta = rim * i / 40.0 * 0.998;
            const float c = static_cast<float>(std::cos(theta));
            const float s = static_cast<float>(std::sin(theta));
            const math::vec3 world = {origin.x + 3.0f * (c * axis.direction.x + s * across.x),
                                      origin.y + 3.0f * (c * axis.direction.y + s * across.y),
                                      origin.z + 3.0f * (c * axis.direction.z + s * across.z)};
            math::vec2 image;
            ASSERT_TRUE(CameraModel::projectPoint(*model, world, math::mat4IdentityRef(), image, false));
            const double expected =
                testLensRadius(lens.projection, theta) / testLensRadius(lens.projection, rim);
            const double radius = std::hypot(2.0 * image.x - 1.0, (2.0 * image.y - 1.0) / lens.aspect);
            worst = std::max(worst, static_cast<float>(std::fabs(radius - expected) * kWidthPixels / 2.0));
        }
        EXPECT_LT(worst, 0.5f) << "largest error in pixels of a field angle's image radius";
    }
}

TEST(CameraModel, SurfaceMeshes) {
    auto surface = std::make_unique<gfx::RayCaster::Surface>();
    // Perspective onto the ground: every vertex below the horizon lies on z = 0 and maps back to its image
    // point; vertices above it are NaN.
    auto model = makeModel(0.3f, 0.0f, 0.0f);
    model->surfaceKind = CameraModelSurface::Plane;
    model->surfaceParams = {0, 0, 1};
    model->surfaceDistance = 0;
    ASSERT_TRUE(CameraModel::buildSurfaceMesh(*model, *surface));
    ASSERT_EQ(surface->num_vertices, 96u * 96u);
    const auto& bottom = surface->vertices[95 * 96 + 40];
    EXPECT_NEAR(bottom.z, 0.0f, 1e-3);
    math::vec2 image;
    ASSERT_TRUE(CameraModel::projectPoint(*model, {bottom.x, bottom.y, bottom.z}, math::mat4IdentityRef(),
                                          image, false));
    EXPECT_NEAR(image.x, bottom.u, 1e-3);
    EXPECT_NEAR(image.y, bottom.v, 1e-3);
    EXPECT_TRUE(std::isnan(surface->vertices[40].x)) << "the top row looks above the horizon";

    // Fisheye hemisphere of radius 2 around the camera.
    auto fisheye = makeModel(kPi / 2, 0.0f, 0.0f, 1.0f);
    fisheye->fisheye = 1;
    fisheye->surfaceKind = CameraModelSurface::Sphere;
    fisheye->surfaceDistance = 2.0f;
    ASSERT_TRUE(CameraModel::buildSurfaceMesh(*fisheye, *surface));
    EXPECT_EQ(surface->num_vertices, 33u * 279u);
    EXPECT_EQ(surface->num_indices, 53568u);
    for (uint32_t i : {0u, 500u, 9206u}) {
        const auto& v = surface->vertices[i];
        const float dx = v.x - fisheye->pose.x;
        const float dy = v.y - fisheye->pose.y;
        const float dz = v.z - fisheye->pose.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.0f, 1e-4);
        ASSERT_TRUE(
            CameraModel::projectPoint(*fisheye, {v.x, v.y, v.z}, math::mat4IdentityRef(), image, false));
        EXPECT_NEAR(image.x, v.u, 2e-3) << i;
        EXPECT_NEAR(image.y, v.v, 2e-3) << i;
    }
}

} // namespace
} // namespace video
