#include "camsim/fisheye_lens.h"
#include "camsim/test_pattern.h"
#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "support/view_fakes.h"
#include "utils/four_cc.h"
#include "video/deencap/frame_metadata.h"
#include "video/view/dewarp_video_view_state.h"
#include "video/view/dewarp_view_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace video {
namespace {

using math::DewarpMountMode;
using testing_support::RecordingCanvas;
using testing_support::ScriptedVideo;
using testing_support::touchEvent;
using testing_support::wheelEvent;

constexpr float kViewW = 400;
constexpr float kViewH = 300;
constexpr float kPi = 3.14159265f;

// Keeps the last job of each kind, exactly as the dewarp stages would receive it.
class RecordingCompositing : public DewarpVideoViewStateCompositing {
public:
    void setProcessors(gfx::ImageProcessing*, gfx::ImageProcessingDewarp*) override {}
    void releaseTarget() override {}
    bool isReady() const override { return true; }
    void submitPanoramaJob(const gfx::DewarpPanoramaParams& job, const ViewRect& destination) override {
        panorama = job;
        panoramaDestination = destination;
        ++jobs;
    }
    void submitPTZJob(const gfx::DewarpVirtualPTZParams& job, const ViewRect& destination) override {
        ptz = job;
        ptzDestination = destination;
        ++jobs;
    }
    gfx::ResourceHandle targetImage() const override { return {}; }
    ViewRect targetSize() const override { return {0, 0, 0, 0}; }
    void ensureTarget(math::vec2, float) override {}

    gfx::DewarpPanoramaParams panorama;
    gfx::DewarpVirtualPTZParams ptz;
    ViewRect panoramaDestination, ptzDestination;
    int jobs = 0;
};

math::DewarpLensData idealLens(DewarpMountMode mode, float aspect = 16.0f / 9.0f) {
    math::DewarpLensData data;
    data.mode = mode;
    math::dewarpInitLens(data.lens, aspect);
    data.lens.radius = 0.48f;
    data.lens.centreX = 0.02f;
    data.lens.centreY = -0.01f;
    math::dewarpBuildIdealTables(data);
    return data;
}

struct DewarpFixture {
    explicit DewarpFixture(DewarpMountMode mode) : lens(idealLens(mode)) {}

    template<typename T>
    T make(uint64_t kind, const float parameters[3]) {
        T view({kind, 0, 0, 1, 1}, &compositing);
        view.setBounds({0, 0, kViewW, kViewH});
        view.setParameters(parameters);
        view.setLensData(&lens);
        return view;
    }

    math::DewarpLensData lens;
    RecordingCompositing compositing;
};

const DewarpMountMode kModes[] = {DewarpMountMode::Wall, DewarpMountMode::Ceiling, DewarpMountMode::Floor};

// Over a grid of the view: view -> image -> view returns within 0.01 view pixel, and the view -> image
// mapping agrees with the stage mapping computed from the job record alone.
TEST(DewarpViewMappingTest, VirtualPTZRoundTripsAndAgreesWithTheStageMapping) {
    for (DewarpMountMode mode : kModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        DewarpFixture f(mode);
        const float look[3] = {0.3f, 0.2f, 1.0f};
        DewarpViewInstancePTZ view({kDewarpInstancePTZ, 0, 0, 1, 1}, &f.compositing);
        view.setBounds({0, 0, kViewW, kViewH});
        view.setParameters(look);
        view.setLensData(&f.lens);
        DewarpFrameInfo info;
        info.sourceSize = {1920, 1080};
        view.render(info);
        ASSERT_EQ(f.compositing.jobs, 1);
        for (int j = 0; j <= 10; ++j) {
            for (int i = 0; i <= 10; ++i) {
                const math::vec2 p{static_cast<float>(i) / 10, static_cast<float>(j) / 10};
                math::vec2 source{0, 0};
                view.viewToSource(&p, 1, &source);
                float u = 0, v = 0;
                ASSERT_TRUE(gfx::dewarpVirtualPTZMap(f.compositing.ptz, p.x, p.y, u, v));
                EXPECT_NEAR(u, source.x, 1e-5f);
                EXPECT_NEAR(v, source.y, 1e-5f);
                math::vec2 back{0, 0};
                ASSERT_EQ(view.sourceToView(&source, 1, &back), 1u);
                EXPECT_NEAR(back.x * kViewW, p.x * kViewW, 0.01f) << i << "," << j;
                EXPECT_NEAR(back.y * kViewH, p.y * kViewH, 0.01f) << i << "," << j;
            }
        }
    }
}

TEST(DewarpViewMappingTest, PanoramaRoundTripsAndAgreesWithTheStageMapping) {
    for (DewarpMountMode mode : kModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        DewarpFixture f(mode);
        const float parameters[3] = {0.3f, 0.5f, 0.8f}; // oh, ov, z
        DewarpViewInstancePanorama view({kDewarpInstancePanorama, 0, 0, 1, 1}, &f.compositing);
        view.setBounds({0, 0, kViewW, kViewH});
        view.setParameters(parameters);
        view.setLensData(&f.lens);
        DewarpFrameInfo info;
        info.sourceSize = {1920, 1080};
        view.render(info);
        ASSERT_EQ(f.compositing.jobs, 1);
        EXPECT_EQ(f.compositing.panorama.mountMode, static_cast<uint32_t>(mode));
        int checked = 0;
        for (int j = 1; j < 10; ++j) {
            for (int i = 1; i < 10; ++i) {
                const math::vec2 p{static_cast<float>(i) / 10, static_cast<float>(j) / 10};
                math::vec2 source{0, 0};
                view.viewToSource(&p, 1, &source);
                float u = 0, v = 0;
                if (mode == DewarpMountMode::Wall) {
                    gfx::dewarpPanorama180Map(f.compositing.panorama, p.x, p.y, u, v);
                } else {
                    gfx::dewarpPanorama360Map(f.compositing.panorama, p.x, p.y, u, v);
                }
                EXPECT_NEAR(u, source.x, 1e-5f);
                EXPECT_NEAR(v, source.y, 1e-5f);
                // Rows beyond the centre or the rim of the circle all land on it and cannot come back.
                const float x = (source.x - 0.5f) * f.lens.lens.aspect - f.lens.lens.centreX;
                const float y = source.y - 0.5f - f.lens.lens.centreY;
                const float rho = std::sqrt(x * x + y * y) / f.lens.lens.radius;
                if (!(rho > 0.01f && rho < 0.999f)) {
                    continue;
                }
                ++checked;
                math::vec2 back{0, 0};
                ASSERT_EQ(view.sourceToView(&source, 1, &back), 1u);
                EXPECT_NEAR(back.x * kViewW, p.x * kViewW, 0.01f) << i << "," << j;
                EXPECT_NEAR(back.y * kViewH, p.y * kViewH, 0.01f) << i << "," << j;
            }
        }
        EXPECT_GT(checked, 20);
    }
}

TEST(DewarpViewMappingTest, WholeCircleViewMapsLinearlyIntoTheFittedPicture) {
    DewarpFixture f(DewarpMountMode::Ceiling);
    DewarpViewInstanceOriginal view({kDewarpInstanceOriginal, 0, 0, 1, 1}, &f.compositing);
    view.setBounds({0, 0, kViewW, kViewH});
    view.fitFrame(1.0f); // a square picture: 300 x 300 centred, 50 px each side
    EXPECT_FLOAT_EQ(view.getPictureRect().left, 50);
    for (int i = 0; i <= 10; ++i) {
        const math::vec2 p{static_cast<float>(i) / 10, 1.0f - static_cast<float>(i) / 10};
        math::vec2 source{0, 0}, back{0, 0};
        view.viewToSource(&p, 1, &source);
        view.sourceToView(&source, 1, &back);
        EXPECT_NEAR(back.x * kViewW, p.x * kViewW, 0.01f);
        EXPECT_NEAR(back.y * kViewH, p.y * kViewH, 0.01f);
    }
    const math::vec2 left{50.0f / kViewW, 0};
    math::vec2 source{1, 1};
    view.viewToSource(&left, 1, &source);
    EXPECT_NEAR(source.x, 0, 1e-6f);
}

TEST(DewarpViewMappingTest, JobRecordsCarryTheLensBlockAndTheFrameRectangles) {
    DewarpFixture f(DewarpMountMode::Ceiling);
    const float look[3] = {0, 0.25f, 1};
    DewarpViewInstancePTZ view({kDewarpInstancePTZ, 0, 0, 1, 1}, &f.compositing);
    view.setBounds({10, 20, 410, 320});
    view.setParameters(look);
    view.setLensData(&f.lens);
    DewarpFrameInfo info;
    info.sourceSize = {1280, 960};
    info.source.id = 7;
    info.secondSource.id = 9;
    info.crop = {0.125f, 0, 0.875f, 1};
    info.displayScale = 2;
    view.render(info);
    const gfx::DewarpVirtualPTZParams& job = f.compositing.ptz;
    EXPECT_EQ(std::memcmp(job.lens, &f.lens.lens, sizeof(job.lens)), 0);
    EXPECT_EQ(std::memcmp(&job.table, &f.lens.forward, sizeof(job.table)), 0);
    EXPECT_EQ(job.mountMode, 1u);
    EXPECT_EQ(job.source.id, 7u);
    EXPECT_EQ(job.secondImage.id, 9u);
    EXPECT_EQ(job.sourceRect.x0, 160);
    EXPECT_EQ(job.sourceRect.x1, 1120);
    EXPECT_EQ(job.sourceRect.y1, 960);
    EXPECT_EQ(std::memcmp(&job.right, &view.plane(), sizeof(math::DewarpViewPlane)), 0);
    EXPECT_FLOAT_EQ(f.compositing.ptzDestination.left, 20);
    EXPECT_FLOAT_EQ(f.compositing.ptzDestination.bottom, 640);
}

// --- virtual PTZ interaction ------------------------------------------------------------------------------

struct PtzViewTest : ::testing::Test {
    void build(DewarpMountMode mode, const float look[3]) {
        lens = idealLens(mode, 1.0f);
        view = std::make_unique<DewarpViewInstancePTZ>(ViewInstanceDescriptor{kDewarpInstancePTZ, 0, 0, 1, 1},
                                                       &compositing);
        view->setBounds({0, 0, kViewW, kViewH});
        view->setParameters(look);
        view->setLensData(&lens);
        view->layoutChanged();
    }
    math::DewarpLensData lens;
    RecordingCompositing compositing;
    std::unique_ptr<DewarpViewInstancePTZ> view;
};

TEST_F(PtzViewTest, AbsolutePositionsReadBackAndCeilingTiltZeroBecomesSmall) {
    struct Case {
        DewarpMountMode mode;
        float pan, tilt, zoom;
        float wantTilt;
    };
    const Case cases[] = {
        {DewarpMountMode::Ceiling, 0.5f, 0.6f, 0.3f, 0.6f},
        {DewarpMountMode::Ceiling, -1.0f, 0.0f, 0.5f, 0.01f},
        {DewarpMountMode::Floor, 0.4f, -0.5f, 0.2f, -0.5f}, // looking up: tilts are negative
        {DewarpMountMode::Wall, 0.3f, 0.2f, 0.4f, 0.2f},
    };
    const float look[3] = {0, 0.25f, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        build(c.mode, look);
        ASSERT_TRUE(view->setPosition(c.pan, c.tilt, c.zoom));
        float pan = 0, tilt = 0, zoom = 0;
        ASSERT_TRUE(view->getPosition(pan, tilt, zoom));
        EXPECT_NEAR(zoom, c.zoom, 1e-4f);
        EXPECT_NEAR(tilt, c.wantTilt, 1e-4f);
        if (c.mode != DewarpMountMode::Ceiling || c.tilt != 0) {
            EXPECT_NEAR(pan, c.pan, 1e-4f);
        }
    }
}

TEST_F(PtzViewTest, JoystickStepsNeedMotionAndRangesNeedAKnownMode) {
    const float look[3] = {0, 0.25f, 1};
    build(DewarpMountMode::Ceiling, look);
    float before[3], after[3];
    view->getParameters(before);
    EXPECT_FALSE(view->moveBy(0, 0, 0, true));
    view->getParameters(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
    EXPECT_TRUE(view->moveBy(0.5f, 0.5f, 0, true));
    view->getParameters(after);
    EXPECT_NE(std::memcmp(before, after, sizeof(before)), 0);

    math::vec2 pan{}, tilt{}, zoom{};
    EXPECT_TRUE(view->getPositionRange(pan, tilt, zoom));
    EXPECT_FLOAT_EQ(pan.y, kPi);
    lens.mode = static_cast<DewarpMountMode>(3);
    view->setLensData(&lens);
    EXPECT_FALSE(view->getPositionRange(pan, tilt, zoom));
}

TEST_F(PtzViewTest, WheelZoomStaysWithinTheFieldOfViewLimits) {
    for (DewarpMountMode mode : kModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        const float look[3] = {0.05f, 0.05f, 1.5f};
        build(mode, look);
        for (const float step : {1.0f / 3, -1.0f / 3}) {
            for (int i = 0; i < 60; ++i) {
                VideoViewEvent wheel = wheelEvent(200, 150, step);
                view->handleEvent(wheel, {200, 150}, nullptr);
                const float fov = math::dewarpPlaneFieldOfView(view->plane());
                ASSERT_GE(fov, view->minFieldOfView() - 1e-4f);
                ASSERT_LE(fov, view->maxFieldOfView() + 1e-4f);
            }
        }
    }
}

TEST_F(PtzViewTest, DoubleClickRecentresAndTheFollowingDragDoesNothing) {
    const float look[3] = {0, 0.25f, 1};
    build(DewarpMountMode::Ceiling, look);
    float before[3], recentred[3], dragged[3];
    view->getParameters(before);
    VideoViewEvent down = touchEvent(kViewEventTouchBegin, 300, 100, 1, 2);
    EXPECT_TRUE(view->handleEvent(down, {300, 100}, nullptr));
    view->getParameters(recentred);
    EXPECT_NE(std::memcmp(before, recentred, sizeof(before)), 0);
    // The point that was under the pointer is now at the centre of the view.
    VideoViewEvent move = touchEvent(kViewEventTouchMove, 100, 250);
    EXPECT_TRUE(view->handleEvent(move, {100, 250}, nullptr));
    view->getParameters(dragged);
    EXPECT_EQ(std::memcmp(recentred, dragged, sizeof(dragged)), 0);

    // A single press and drag pans.
    VideoViewEvent press = touchEvent(kViewEventTouchBegin, 200, 150);
    view->handleEvent(press, {200, 150}, nullptr);
    VideoViewEvent drag = touchEvent(kViewEventTouchMove, 220, 150);
    view->handleEvent(drag, {220, 150}, nullptr);
    view->getParameters(dragged);
    EXPECT_NE(std::memcmp(recentred, dragged, sizeof(dragged)), 0);
}

TEST_F(PtzViewTest, DegenerateLooksGiveFiniteMappings) {
    // Straight down the lens axis (a ceiling plane with zero right and up vectors) and a zero-sized view.
    const float axis[3] = {0, 0, 1};
    build(DewarpMountMode::Ceiling, axis);
    view->setBounds({0, 0, 0, 0});
    const math::vec2 corners[3] = {{0, 0}, {0.5f, 0.5f}, {1, 1}};
    math::vec2 out[3];
    view->viewToSource(corners, 3, out);
    for (const math::vec2& p : out) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    const ViewRect bounds = view->sourceBounds();
    EXPECT_TRUE(std::isfinite(bounds.left) && std::isfinite(bounds.right));
    float pan = 0, tilt = 0, zoom = 0;
    view->getPosition(pan, tilt, zoom);
    EXPECT_TRUE(std::isfinite(pan) && std::isfinite(tilt) && std::isfinite(zoom));
}

TEST_F(PtzViewTest, RegionReportsGoToTheVideoOnlyWhenReportingIsOn) {
    const float look[3] = {0.2f, 0.2f, 1};
    build(DewarpMountMode::Ceiling, look);
    ScriptedVideo video;
    view->setVideo(&video);
    view->setRegionIndex(0);
    EXPECT_TRUE(view->setPosition(0.3f, 0.5f, 0.5f));
    EXPECT_TRUE(video.regions.empty());
    view->setRegionReporting(true);
    EXPECT_TRUE(view->setPosition(0.3f, 0.5f, 0.5f));
    ASSERT_EQ(video.regions.size(), 1u);
    const ViewRect b = view->sourceBounds();
    EXPECT_NEAR(video.regions[0].values[0], (b.left + b.right) / 2, 1e-6f);
    EXPECT_GT(video.regions[0].values[2], 0);
}

// --- panorama ---------------------------------------------------------------------------------------------

struct PanoramaViewTest : ::testing::Test {
    void build(DewarpMountMode mode, float oh, float ov, float z) {
        lens = idealLens(mode, 1.0f);
        view = std::make_unique<DewarpViewInstancePanorama>(
            ViewInstanceDescriptor{kDewarpInstancePanorama, 0, 0, 1, 1}, &compositing);
        view->setBounds({0, 0, kViewW, kViewH});
        const float parameters[3] = {oh, ov, z};
        view->setParameters(parameters);
        view->setLensData(&lens);
    }
    float parameter(int i) const {
        float p[3];
        view->getParameters(p);
        return p[i];
    }
    math::DewarpLensData lens;
    RecordingCompositing compositing;
    std::unique_ptr<DewarpViewInstancePanorama> view;
};

TEST_F(PanoramaViewTest, PolarDragWrapsAroundTheSeam) {
    build(DewarpMountMode::Ceiling, 0.95f, 0.5f, 1);
    VideoViewEvent down = touchEvent(kViewEventTouchBegin, 100, 150);
    ASSERT_TRUE(view->handleEvent(down, {100, 150}, nullptr));
    VideoViewEvent move = touchEvent(kViewEventTouchMove, 140, 150); // 0.1 of the width
    ASSERT_TRUE(view->handleEvent(move, {140, 150}, nullptr));
    EXPECT_NEAR(parameter(0), 0.05f, 1e-5f);
}

TEST_F(PanoramaViewTest, WheelZoomStopsAtItsLimits) {
    struct Case {
        DewarpMountMode mode;
        float minimum;
    };
    for (const Case& c : {Case{DewarpMountMode::Ceiling, 0.21220659f}, Case{DewarpMountMode::Wall, 0.01f}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        build(c.mode, 0.5f, 0.5f, 1);
        for (int i = 0; i < 200; ++i) {
            VideoViewEvent wheel = wheelEvent(200, 150, 1.0f / 3);
            view->handleEvent(wheel, {200, 150}, nullptr);
        }
        EXPECT_FLOAT_EQ(parameter(2), c.minimum);
        for (int i = 0; i < 200; ++i) {
            VideoViewEvent wheel = wheelEvent(200, 150, -1.0f / 3);
            view->handleEvent(wheel, {200, 150}, nullptr);
        }
        EXPECT_FLOAT_EQ(parameter(2), 1.0f);
        EXPECT_GE(parameter(0), 0.0f);
        EXPECT_LE(parameter(1), 1.0f);
    }
}

TEST_F(PanoramaViewTest, OutlineCrossingTheSeamOnceSplitsIntoTwoPathsAtOneHeight) {
    build(DewarpMountMode::Ceiling, 0.5f, 0.5f, 1);
    const math::vec2 outline[4] = {{300, 100}, {390, 120}, {10, 140}, {100, 160}};
    DewarpViewInstancePanorama::SeamPaths paths;
    view->splitAtSeam(outline, 4, false, paths);
    EXPECT_EQ(paths.crossings, 1);
    ASSERT_EQ(paths.counts[0], 3u);
    ASSERT_EQ(paths.counts[1], 3u);
    EXPECT_FLOAT_EQ(paths.points[0][2].x, kViewW);
    EXPECT_FLOAT_EQ(paths.points[1][0].x, 0);
    EXPECT_FLOAT_EQ(paths.points[0][2].y, paths.points[1][0].y);
    EXPECT_GT(paths.points[1][0].y, 120);
    EXPECT_LT(paths.points[1][0].y, 140);

    // Drawn over the panorama: a rectangle in the source across the seam gives two open polylines.
    RecordingCanvas canvas;
    VideoViewDrawStyleDefault style;
    style.canvas = &canvas;
    math::vec2 corners[2] = {{0.4f, 0.6f}, {0.6f, 0.9f}};
    VideoViewShape shape;
    shape.kind = kShapeRectangle;
    shape.count = 2;
    shape.points = corners;
    EXPECT_TRUE(view->addShape(&style, shape));
    EXPECT_GE(canvas.count("drawPolyline") + canvas.count("strokePolygon"), 1u);
    EXPECT_EQ(view->shapeCount(), 0u); // drawn at once, not stored
}

TEST_F(PanoramaViewTest, CylindricalUnwrapStopsAtPointsOutsideTheCircle) {
    build(DewarpMountMode::Wall, 0.5f, 0.5f, 1);
    const math::vec2 points[3] = {{0.5f, 0.5f}, {0.5f, 0.995f}, {0.5f, 0.6f}};
    math::vec2 out[3];
    EXPECT_EQ(view->sourceToView(points, 3, out), 1u);
}

TEST_F(PanoramaViewTest, PanoramaOnlyNarrowsTheSpanForALargeCircle) {
    build(DewarpMountMode::Ceiling, 0, 1, 1);
    lens.lens.radius = 0.6f;
    view->setPanoramaOnly(true);
    view->setLensData(&lens);
    EXPECT_NEAR(view->job().view[4], std::acos(0.6f) / kPi, 1e-6f);
    view->setPanoramaOnly(false);
    view->setLensData(&lens);
    EXPECT_FLOAT_EQ(view->job().view[4], 1);
    // A radius beyond the frame gives a defined span, never NaN.
    lens.lens.radius = 1.5f;
    view->setPanoramaOnly(true);
    view->setLensData(&lens);
    EXPECT_FLOAT_EQ(view->job().view[4], 1);
}

// --- view state
// ---------------------------------------------------------------------------------------------

TEST(DewarpStateTest, LayoutsBuildTheirViewsAndKeepTheLens) {
    struct Case {
        uint32_t preset;
        std::vector<uint64_t> kinds;
        bool edit;
        bool panoramaOnly;
    };
    const Case cases[] = {
        {0, {16}, false, false},      {1, {4}, false, false},   {2, {4, 4, 4, 4}, false, false},
        {3, {8}, false, true},        {4, {8, 8}, false, true}, {6, {8, 4, 4}, false, false},
        {7, {16, 8, 4}, true, false},
    };
    RecordingCompositing compositing;
    DewarpVideoViewState state(&compositing);
    math::DewarpLensDescription description;
    description.count = 2;
    description.samples[0] = {0, 0};
    description.samples[1] = {1.6f, 0.4f};
    description.radius = 0.45f;
    state.applyLensDescription(description, 4.0f / 3.0f, true);
    const math::DewarpLens lens = state.lensData().lens;
    const DewarpMountMode mode = state.lensData().mode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        ASSERT_TRUE(state.setLayout(c.preset));
        ASSERT_EQ(state.instances().size(), c.kinds.size());
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            auto* instance = static_cast<DewarpViewInstance*>(state.instances().at(i));
            EXPECT_EQ(instance->kind(), c.kinds[i]);
            EXPECT_EQ(instance->overlay(), c.edit);
            EXPECT_EQ(instance->lensData(), &state.lensData());
            if (instance->kind() == kDewarpInstancePanorama) {
                EXPECT_EQ(static_cast<DewarpViewInstancePanorama*>(instance)->panoramaOnly(), c.panoramaOnly);
            }
        }
        EXPECT_EQ(state.editFlag(), c.edit);
        EXPECT_EQ(std::memcmp(&state.lensData().lens, &lens, sizeof(lens)), 0);
        EXPECT_EQ(state.lensData().mode, mode);
    }
    EXPECT_FALSE(state.setLayout(8));
    EXPECT_EQ(state.instances().size(), 3u);
}

// Draws nothing; keeps every shape it is given with its points.
class RecordingShapeStyle final : public VideoViewDrawStyle {
public:
    void drawImage(const VideoViewDrawParams&, const ViewRect&) override {}
    size_t drawShapes(const VideoViewShape* shapes, size_t count, uint32_t passFlags) override {
        for (size_t i = 0; i < count; ++i) {
            drawn.push_back(shapes[i]);
            points.emplace_back(shapes[i].points, shapes[i].points + shapes[i].count);
            flags.push_back(passFlags);
        }
        return count;
    }
    std::vector<VideoViewShape> drawn;
    std::vector<std::vector<math::vec2>> points;
    std::vector<uint32_t> flags;
};

// While the active view's outline shows, the state frames the middle of the view in the lens's aspect with
// the outline's colours; without an outline, or with one of more points than an outline has, it draws none.
TEST(DewarpStateTest, TheActiveOutlineBringsTheRegionFrame) {
    DewarpVideoViewState state;
    ASSERT_TRUE(state.setLayout(1));
    std::vector<math::vec2> outline(VideoViewControl::VERTEX_NUM + 1, math::vec2{0.5f, 0.5f});
    VideoViewShape highlight;
    highlight.kind = kShapePolygon;
    highlight.points = outline.data();
    highlight.strokeColour = 0x80FFFFFFu;
    highlight.fillColour = 0x20FFFFFFu;
    RecordingShapeStyle style;
    VideoViewDrawInfo info;
    info.viewRect = {0, 0, 900, 600};
    info.drawStyle = &style;
    info.highlight = &highlight;
    struct Case {
        uint64_t points;
        float aspect;
        bool framed;
        ViewRect frame;
    };
    // 0.33 x 600 = 198 off every side leaves 504 x 204 around (450, 300).
    const Case cases[] = {
        {VideoViewControl::VERTEX_NUM, 1.0f, true, {348, 198, 552, 402}},
        {VideoViewControl::VERTEX_NUM, 4.0f, true, {198, 237, 702, 363}},
        {VideoViewControl::VERTEX_NUM + 1, 1.0f, false, {}},
        {0, 1.0f, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " " << c.aspect);
        style.drawn.clear();
        style.points.clear();
        highlight.count = c.points;
        math::DewarpLens lens = state.lensData().lens;
        lens.aspect = c.aspect;
        state.setLensGeometry(lens, false);
        EXPECT_EQ(state.drawRegionFrame(info), c.framed);
        ASSERT_EQ(style.drawn.size(), c.framed ? 1u : 0u);
        if (!c.framed) {
            continue;
        }
        EXPECT_EQ(style.drawn[0].kind, kShapeRectangle);
        EXPECT_EQ(style.drawn[0].strokeColour, highlight.strokeColour);
        EXPECT_EQ(style.drawn[0].fillColour, highlight.fillColour);
        ASSERT_EQ(style.points[0].size(), 2u);
        EXPECT_NEAR(style.points[0][0].x, c.frame.left, 0.01f);
        EXPECT_NEAR(style.points[0][0].y, c.frame.top, 0.01f);
        EXPECT_NEAR(style.points[0][1].x, c.frame.right, 0.01f);
        EXPECT_NEAR(style.points[0][1].y, c.frame.bottom, 0.01f);
    }
    info.highlight = nullptr;
    EXPECT_FALSE(state.drawRegionFrame(info));
}

TEST(DewarpStateTest, LensCurveAndOrientationChooseTheMount) {
    DewarpVideoViewState state;
    math::DewarpLensDescription description;
    description.count = 2;
    description.samples[0] = {0, 0};
    description.samples[1] = {1.6f, 0.5f};
    // R = fraction · diagonal; with aspect 1 the diagonal is √2.
    const float atLimit = 0.6f / std::sqrt(2.0f);
    description.radius = atLimit;
    state.applyLensDescription(description, 1.0f, true);
    EXPECT_EQ(state.lensData().mode, DewarpMountMode::Ceiling);
    description.radius = atLimit * 1.01f;
    state.applyLensDescription(description, 1.0f, true);
    EXPECT_EQ(state.lensData().mode, DewarpMountMode::Wall);

    const math::vec3 down{0, kPi / 2, 0};
    EXPECT_TRUE(state.applyOrientation(down));
    EXPECT_EQ(state.lensData().mode, DewarpMountMode::Ceiling);
    EXPECT_FALSE(state.applyOrientation(down));               // unchanged angles
    EXPECT_FALSE(state.applyOrientation({0.2f, kPi / 2, 0})); // new angles, same mode: stored, not changed
    EXPECT_TRUE(state.applyOrientation({0, 0.01f, 0}));       // about horizontal
    EXPECT_EQ(state.lensData().mode, DewarpMountMode::Wall);

    DewarpLayout fixed;
    buildLayout(1, 2, fixed);
    state.applyLayout(fixed, true);
    EXPECT_FALSE(state.autoMount());
    EXPECT_EQ(state.lensData().mode, DewarpMountMode::Floor);
    EXPECT_FALSE(state.applyOrientation({0, 0, 0}));

    state.resetLens();
    EXPECT_TRUE(state.autoMount());
    EXPECT_FALSE(state.hasOrientation());
    EXPECT_EQ(state.lensData().mode, DewarpMountMode::Ceiling);
    EXPECT_FLOAT_EQ(state.lensData().forward.entries[128], 0.5f); // k·R = 1/π: entry i = i/256
}

TEST(DewarpStateTest, PositionsByIndexAndOutOfRange) {
    DewarpVideoViewState state;
    ASSERT_TRUE(state.setLayout(2));
    for (size_t i = 0; i < 4; ++i) {
        static_cast<DewarpViewInstance*>(state.instances().at(i))->setBounds({0, 0, 200, 150});
    }
    EXPECT_TRUE(state.setPositionAt(1, 0.4f, 0.5f, 0.25f));
    float pan = 0, tilt = 0, zoom = 0;
    EXPECT_TRUE(state.getPositionAt(1, pan, tilt, zoom));
    EXPECT_NEAR(zoom, 0.25f, 1e-4f);
    EXPECT_TRUE(state.moveInstanceBy(0, 0, 0, 0)); // no motion required here
    math::vec2 a{}, b{}, c{};
    EXPECT_TRUE(state.getPositionRangeAt(3, a, b, c));
    EXPECT_FALSE(state.setPositionAt(4, 0, 0, 0));
    EXPECT_FALSE(state.getPositionAt(4, pan, tilt, zoom));
    EXPECT_FALSE(state.getPositionRangeAt(9, a, b, c));
    EXPECT_FALSE(state.moveInstanceBy(4, 1, 0, 0));
    ASSERT_TRUE(state.setLayout(3));
    EXPECT_FALSE(state.setPositionAt(0, 0, 0, 0)); // a panorama answers no joystick operations
}

TEST(DewarpStateTest, CompositingTargetGrowsInStepsOf64AndIsKeptWhileItFits) {
    DewarpVideoViewStateCompositingDefault compositing;
    struct Step {
        float side;
        float want;
    };
    const Step steps[] = {{100, 128}, {120, 128}, {60, 64}, {0, 64}, {1000, 1024}, {513, 1024}, {512, 512}};
    for (const Step& s : steps) {
        compositing.ensureTarget({s.side, s.side}, 1.0f);
        EXPECT_FLOAT_EQ(compositing.targetSize().right, s.want) << s.side;
        EXPECT_FLOAT_EQ(compositing.targetSize().bottom, s.want) << s.side;
    }
    compositing.ensureTarget({50, 40}, 2.0f);
    EXPECT_FLOAT_EQ(compositing.targetSize().right, 128);
    EXPECT_FLOAT_EQ(compositing.targetSize().bottom, 128);
}

TEST(DewarpStateTest, LayoutsWithAVideoAskForTheirRegions) {
    ScriptedVideo video;
    VideoViewControl control;
    control.setVideo(&video);
    DewarpVideoViewState state;
    control.addLayer(&state, 10);
    state.setLayout(6);
    EXPECT_EQ(state.regionCount(), 3u);
    EXPECT_TRUE(state.hasPTZ());
    ASSERT_FALSE(video.regions.empty());
    EXPECT_FLOAT_EQ(video.regions[0].values[2], 1); // the whole picture while the layout changes
    for (size_t i = 0; i < state.instances().size(); ++i) {
        auto* instance = static_cast<DewarpViewInstance*>(state.instances().at(i));
        EXPECT_EQ(instance->regionIndex(), static_cast<int32_t>(i));
        EXPECT_TRUE(instance->regionReporting());
    }
    state.setLayout(0);
    EXPECT_FALSE(state.hasPTZ());
    EXPECT_EQ(static_cast<DewarpViewInstance*>(state.instances().at(0))->regionIndex(), -1);
    control.removeLayer(&state);
}

// A view's parameters saved into an archive come back into a view made with them; a damaged record is
// refused and changes nothing.
TEST(DewarpStateTest, ViewDataRoundTripsThroughAnArchive) {
    DewarpVideoViewStateCompositingDefault compositing;
    DewarpViewInstanceFactory factory(&compositing);
    ViewInstanceSet set(&factory);
    auto* ptz = static_cast<DewarpViewInstance*>(set.createInstance({kDewarpInstancePTZ, 0, 0, 1, 1}));
    auto* panorama =
        static_cast<DewarpViewInstance*>(set.createInstance({kDewarpInstancePanorama, 0, 0, 1, 1}));
    const float look[3] = {-0.45f, 0.45f, 0.3926991f};
    const float unwrap[3] = {0.25f, 0.5f, 0.75f};
    ptz->setParameters(look);
    panorama->setParameters(unwrap);
    for (DewarpViewInstance* saved : {ptz, panorama}) {
        const std::unique_ptr<ViewInstanceData> data = saved->createData();
        ASSERT_NE(data, nullptr);
        io::DynamicBufferRWStream stream(utils::defaultHeap(), 256, 256, 8);
        io::TaggedArchiver archiver(&stream);
        ASSERT_TRUE(data->write(archiver));
        EXPECT_EQ(stream.tell(), io::kArchiveHeaderSize + 16u);

        DewarpViewInstance::DewarpData loaded;
        io::BufferRWStream view(const_cast<uint8_t*>(stream.data()), stream.tell());
        io::TaggedUnarchiver unarchiver(&view);
        ASSERT_TRUE(loaded.read(unarchiver));
        auto* made = static_cast<DewarpViewInstance*>(set.createInstance(saved->descriptor(), &loaded));
        ASSERT_NE(made, nullptr);
        float before[3], after[3];
        saved->getParameters(before);
        made->getParameters(after);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(after[i], before[i]) << saved->kind() << " " << i;
        }
    }

    DewarpViewInstance::DewarpData kept;
    kept.values[0] = 7;
    const float nan = std::nanf("");
    const float notFinite[4] = {0, nan, 1, 0};
    struct Damage {
        const void* bytes;
        uint32_t size;
        uint32_t tag;
    } damages[] = {{look, 12, utils::fourCC("data")},      // too short
                   {notFinite, 16, utils::fourCC("data")}, // not a number
                   {look, 12, utils::fourCC("dat_")}};     // no record under the tag
    for (const Damage& d : damages) {
        io::DynamicBufferRWStream bad(utils::defaultHeap(), 256, 256, 8);
        io::TaggedArchiver badArchiver(&bad);
        ASSERT_TRUE(badArchiver.writeData(d.tag, d.bytes, d.size, io::kArchiveRaw));
        io::BufferRWStream view(const_cast<uint8_t*>(bad.data()), bad.tell());
        io::TaggedUnarchiver unarchiver(&view);
        EXPECT_FALSE(kept.read(unarchiver)) << d.size;
        EXPECT_FLOAT_EQ(kept.values[0], 7);
    }
}

// --- lens editor
// ----------------------------------------------------------------------------------------------

struct LensEditorTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(state.setLayout(7));
        editor = static_cast<DewarpViewInstanceOriginal*>(state.instances().at(0));
        editor->setBounds({0, 0, 400, 400});
        editor->fitFrame(1.0f);
        state.setViewSize({400, 400});
    }
    bool send(uint32_t kind, float x, float y, uint32_t action = 0) {
        VideoViewEvent event = touchEvent(kind, x, y);
        event.action = action;
        return editor->handleEvent(event, {x, y}, nullptr);
    }
    DewarpVideoViewState state;
    DewarpViewInstanceOriginal* editor = nullptr;
};

TEST_F(LensEditorTest, RimResizesInsideMovesAndReleaseWritesTheLens) {
    // Circle: centre (200, 200), radius 0.5 · 400 = 200 px.
    EXPECT_TRUE(send(kViewEventTouchBegin, 395, 200));
    EXPECT_EQ(editor->editMode(), DewarpViewInstanceOriginal::EditMode::Radius);
    EXPECT_TRUE(send(kViewEventTouchMove, 355, 200));
    EXPECT_TRUE(send(kViewEventTouchEnd, 355, 200));
    EXPECT_NEAR(state.lensData().lens.radius, 0.4f, 1e-4f);
    EXPECT_NEAR(state.lensData().forward.entries[255], 255.0f / 256 * 0.4f * 0.63661975f * kPi * 0.5f / 0.5f,
                1e-3f);

    EXPECT_TRUE(send(kViewEventTouchBegin, 220, 230));
    EXPECT_EQ(editor->editMode(), DewarpViewInstanceOriginal::EditMode::Centre);
    send(kViewEventTouchMove, 260, 230);
    send(kViewEventTouchEnd, 260, 230);
    EXPECT_NEAR(state.lensData().lens.centreX, 0.1f, 1e-4f);
}

TEST_F(LensEditorTest, ReleaseWithButtonFourResetsTheRotationAndWheelTilts) {
    VideoViewEvent wheel = wheelEvent(200, 200, 2.0f);
    EXPECT_TRUE(editor->handleEvent(wheel, {200, 200}, nullptr));
    // Written at once: rotation about x by 0.1.
    EXPECT_NEAR(state.lensData().lens.rows[1][1], -std::cos(0.1f), 1e-5f);
    EXPECT_NEAR(state.lensData().lens.rows[1][2], std::sin(0.1f), 1e-5f);
    EXPECT_TRUE(send(kViewEventTouchBegin, 220, 230));
    EXPECT_TRUE(send(kViewEventTouchEnd, 220, 230, 4));
    EXPECT_FLOAT_EQ(state.lensData().lens.rows[1][1], -1);
    EXPECT_FLOAT_EQ(state.lensData().lens.rows[1][2], 0);
}

TEST_F(LensEditorTest, WithoutTheEditFlagNothingIsHandledOrDrawnOver) {
    state.setEditFlag(false);
    EXPECT_FALSE(send(kViewEventTouchBegin, 395, 200));
    RecordingCanvas canvas;
    VideoViewDrawStyleDefault style;
    style.canvas = &canvas;
    VideoViewDrawParams params;
    params.size = {1000, 1000};
    EXPECT_EQ(editor->draw(&style, params), 0);
    EXPECT_EQ(canvas.count("strokeEllipse"), 0u);
    state.setEditFlag(true);
    EXPECT_EQ(editor->draw(&style, params), 1);
    EXPECT_EQ(canvas.count("strokeEllipse"), 1u);
}

// --- the simulated camera's fisheye line
// ----------------------------------------------------------------------

TEST(DewarpCamsimTest, FisheyeLineCarriesALensTableTheStateTurnsIntoItsCircle) {
    const std::vector<uint8_t> message = camsim::fisheyeMetadataMessage(320, 240);
    FrameMetadata record;
    FrameMetadata::init(record);
    ASSERT_TRUE(FrameMetadata::parse(record, message.data(), message.size()));
    const FrameMetadataHeader& header = record.header;
    ASSERT_NE(header.flags & FrameMetadataHeader::FlagLensTable, 0u);
    EXPECT_TRUE(FrameMetadata::isFisheye(header));

    math::DewarpLensDescription description;
    description.centreX = header.lensCentreX;
    description.centreY = header.lensCentreY;
    description.count = header.lensPairCount;
    for (uint32_t i = 0; i < header.lensPairCount; ++i) {
        description.samples[i] = {header.lensPairs[i][0], header.lensPairs[i][1]};
    }
    description.radius = header.lensMaxValue;
    DewarpVideoViewState state;
    state.applyLensDescription(description, 320.0f / 240.0f, true);
    EXPECT_NEAR(state.lensData().lens.radius, 0.48f, 1e-3f);
    EXPECT_NEAR(state.lensData().lens.centreX, 0, 1e-4f);
    EXPECT_EQ(state.lensData().mode, DewarpMountMode::Ceiling);
    // Equidistant: 1.2 rad from the axis lies at 1.2 / (π/2) of the circle's radius.
    const float radius = math::dewarpLookupTable(state.lensData().forward, 1.2f / (0.48f * kPi));
    EXPECT_NEAR(radius, 1.2f / (kPi / 2), 2e-3f);

    // The picture lies in the circle: black corners, colour inside.
    camsim::TestPattern pattern(320, 240);
    pattern.setFisheye(true);
    camsim::YuvFrame frame;
    pattern.render(0, frame);
    EXPECT_EQ(frame.y[0], 16);
    EXPECT_EQ(frame.y[319], 16);
    EXPECT_NE(frame.y[static_cast<size_t>(60) * 320 + 140], 16); // a bar inside the circle
}

} // namespace
} // namespace video
