// The render view on a real render scene (headless GL): its render view follows the view's size in device
// pixels, its scene shows up inside its frame, input and the run loop reach its camera controller; and the
// orbit camera answering synthetic drags, wheel notches and held keys with the run loop as the clock.

#include "gfx/render_debug_vis.h"
#include "gfx/render_scene.h"
#include "math/vector.h"
#include "support/event_fixtures.h"
#include "support/fake_view_manager.h"
#include "support/gl_render_fixture.h"
#include "support/view_golden_fixture.h"
#include "ui/event.h"
#include "ui/render_view.h"
#include "ui/run_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ui {
namespace {

using testing_support::mouseEvent;

// A view manager with a run loop and a window scale.
class RenderViewManager final : public testing_support::FakeViewManager {
public:
    UIRunLoop* getRunLoop() const override { return &runLoop; }
    float getWindowScale() const override { return scale; }

    mutable UIRunLoop runLoop;
    float scale = 1.0f;
};

float orbitDistanceOf(const gfx::RenderView& view, const math::vec3& target) {
    const math::vec3 eye = view.getCameraPosition();
    return math::vec3Length({eye.x - target.x, eye.y - target.y, eye.z - target.z});
}

void expectNearVec(const math::vec3& actual, const math::vec3& expected, const char* what,
                   float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

math::vec3 cameraAxisOf(const gfx::RenderView& view, int axis) {
    const math::mat4& camera = view.getCameraMatrix();
    return {camera.m[axis * 4], camera.m[axis * 4 + 1], camera.m[axis * 4 + 2]};
}

UIEvent wheelAt(int x, int y, float deltaY) {
    UIEvent event;
    event.type = UET_Wheel;
    event.wheel = {0, x, y, deltaY, 0, 0};
    return event;
}

UIEvent dragEvent(UIPointerPhase phase, int16_t x, int16_t y, int16_t prevX, int16_t prevY,
                  std::uint32_t buttons, std::uint32_t modifiers = 0) {
    UIEvent event = mouseEvent(phase, x, y, prevX, prevY, 0);
    event.pointer.buttons = buttons;
    event.pointer.modifiers = modifiers;
    return event;
}

// ---- the orbit camera on a render view without targets

class OrbitCameraTest : public testing_support::GlRenderTest {
protected:
    void SetUp() override {
        GlRenderTest::SetUp();
        scene = gfx::createRenderScene(nullptr, {});
        view = scene->createView({});
        orbit.setOrbit({0, 0, 0}, {-1, -1, -1}, 10, view);
    }
    void TearDown() override {
        gfx::destroyRenderScene(scene);
        GlRenderTest::TearDown();
    }

    static constexpr math::vec4 kRect{0, 0, 200, 100};
    gfx::RenderScene* scene = nullptr;
    gfx::RenderView* view = nullptr;
    OrbitCameraController orbit;
};

TEST_F(OrbitCameraTest, WheelNotchesMoveTheEyeWithinItsLimits) {
    EXPECT_NEAR(orbitDistanceOf(*view, {0, 0, 0}), 10, 1e-4);
    struct Case {
        const char* what;
        float deltaY;
        int notches;
        float distance;
    };
    const Case cases[] = {
        {"nine notches in", 1.0f / 3, 9, 1.0f},
        {"the tenth stops at the near limit", 1.0f / 3, 1, 0.1f},
        {"one notch out", -1.0f / 3, 1, 1.1f},
        {"far out stops at the far limit", -1.0f, 400, 1000.0f},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.notches; ++i) {
            EXPECT_TRUE(orbit.handleScroll(wheelAt(50, 50, c.deltaY), kRect, view)) << c.what;
        }
        EXPECT_NEAR(orbit.getDistance(), c.distance, 1e-3) << c.what;
        EXPECT_NEAR(orbitDistanceOf(*view, {0, 0, 0}), c.distance, 1e-2) << c.what;
    }
    EXPECT_FALSE(orbit.handleScroll(wheelAt(250, 50, 1), kRect, view)) << "outside the rectangle";
    UIEvent notWheel = wheelAt(50, 50, 1);
    notWheel.type = UET_KeyDown;
    EXPECT_FALSE(orbit.handleScroll(notWheel, kRect, view));
    EXPECT_NEAR(orbit.getDistance(), 1000, 1e-3);
}

TEST_F(OrbitCameraTest, HeldArrowKeysFlyTheTargetAlongTheCameraAxes) {
    struct Case {
        UIKeyCode key;
        std::uint32_t modifiers;
        int axis;
        float units; // along the axis after 2 s
    };
    const Case cases[] = {
        {UIKeyCode::Right, 0, 0, 2}, {UIKeyCode::Right, kModifierShift, 0, 20}, {UIKeyCode::Left, 0, 0, -2},
        {UIKeyCode::Up, 0, 2, -2},   {UIKeyCode::Down, kModifierShift, 2, 20},  {UIKeyCode::A, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        const math::vec3 start = orbit.getTarget();
        const math::vec3 axis = cameraAxisOf(*view, c.axis);
        EXPECT_FALSE(orbit.handleKey(UIEvent::makeKey(UET_KeyDown, c.key, c.modifiers), true, kRect, view))
            << "keys are never consumed";
        for (int frame = 0; frame < 125; ++frame) {
            orbit.update(16, 0, view); // 2 s in 16 ms frames
        }
        orbit.handleKey(UIEvent::makeKey(UET_KeyUp, c.key, c.modifiers), false, kRect, view);
        orbit.update(500, 0, view);
        const math::vec3 expected{start.x + axis.x * c.units, start.y + axis.y * c.units,
                                  start.z + axis.z * c.units};
        expectNearVec(orbit.getTarget(), expected, "target after 2 s and a release", 1e-2f);
        EXPECT_NEAR(orbitDistanceOf(*view, orbit.getTarget()), 10, 1e-3) << "the eye follows the target";
    }
}

TEST_F(OrbitCameraTest, SecondaryDragPansInTheCameraPlane) {
    const math::vec3 right = cameraAxisOf(*view, 0);
    const math::vec3 up = cameraAxisOf(*view, 1);
    ASSERT_TRUE(orbit.handlePointerDown(dragEvent(UIPointerPhase::Down, 10, 50, 10, 50, 2), kRect, view));
    // 100 points to the right in two moves: one unit against the camera's right axis.
    orbit.handlePointerMove(dragEvent(UIPointerPhase::MovedInContact, 60, 50, 10, 50, 2), kRect, view);
    orbit.handlePointerMove(dragEvent(UIPointerPhase::MovedInContact, 110, 50, 60, 50, 2), kRect, view);
    expectNearVec(orbit.getTarget(), {-right.x, -right.y, -right.z}, "panned right");
    // With Shift ten times as far; down the screen moves the target along the camera's up axis.
    orbit.handlePointerMove(dragEvent(UIPointerPhase::MovedInContact, 110, 60, 110, 50, 2, kModifierShift),
                            kRect, view);
    expectNearVec(orbit.getTarget(), {-right.x + up.x, -right.y + up.y, -right.z + up.z}, "panned down fast");
    EXPECT_NEAR(orbitDistanceOf(*view, orbit.getTarget()), 10, 1e-3);
    // A new drag starts from where the last one ended.
    orbit.handlePointerUp(dragEvent(UIPointerPhase::Up, 110, 60, 110, 60, 0), kRect, view);
    orbit.handlePointerDown(dragEvent(UIPointerPhase::Down, 0, 0, 0, 0, 2), kRect, view);
    const math::vec3 before = orbit.getTarget();
    orbit.handlePointerMove(dragEvent(UIPointerPhase::MovedInContact, 0, 0, 0, 0, 2), kRect, view);
    expectNearVec(orbit.getTarget(), before, "no movement, no pan");
}

TEST_F(OrbitCameraTest, PrimaryDragRotatesAboutTheTarget) {
    orbit.handlePointerDown(dragEvent(UIPointerPhase::Down, 0, 50, 0, 50, 1), kRect, view);
    // A quarter turn of yaw: 1571 points to the right turn the direction by -90 degrees about world z.
    orbit.handlePointerMove(dragEvent(UIPointerPhase::MovedInContact, 1571, 50, 0, 50, 1), kRect, view);
    const float k = 1.0f / std::sqrt(3.0f);
    expectNearVec(orbit.getDirection(), {-k, k, -k}, "yawed direction", 2e-3f);
    expectNearVec(view->getCameraPosition(), {10 * k, -10 * k, 10 * k}, "eye on the orbit", 2e-2f);
    // The projection follows the rectangle: 60 degrees vertical, aspect 2.
    const math::mat4& projection = view->getProjectionMatrix();
    EXPECT_NEAR(projection.m[5] / projection.m[0], 2.0f, 1e-4);
    EXPECT_NEAR(projection.m[5], 1.0f / std::tan(std::acos(-1.0f) / 6), 1e-4);

    // Pitch: 100 points down tilt the direction by 0.1 radians, keeping the distance.
    orbit.handlePointerDown(dragEvent(UIPointerPhase::Down, 0, 0, 0, 0, 1), kRect, view);
    const math::vec3 before = orbit.getDirection();
    orbit.handlePointerMove(dragEvent(UIPointerPhase::MovedInContact, 0, 100, 0, 0, 1), kRect, view);
    const math::vec3 after = orbit.getDirection();
    EXPECT_NEAR(std::acos(math::vec3Dot(before, after)), 0.1f, 1e-3);
    EXPECT_NEAR(orbitDistanceOf(*view, orbit.getTarget()), 10, 1e-3);
    expectNearVec(orbit.getTarget(), {0, 0, 0}, "rotating leaves the target");
}

// ---- the render view in a view tree

// Records what the render view hands it.
class RecordingCameraController final : public CameraController {
public:
    explicit RecordingCameraController(std::vector<std::string>* log, const char* name)
        : log_(log), name_(name) {}
    bool handlePointerDown(const UIEvent&, const math::vec4& r, gfx::RenderView* v) override {
        rect = r;
        return add("down", v);
    }
    bool handlePointerMove(const UIEvent&, const math::vec4&, gfx::RenderView* v) override {
        return add("move", v);
    }
    bool handlePointerUp(const UIEvent&, const math::vec4&, gfx::RenderView* v) override {
        return add("up", v);
    }
    bool handleScroll(const UIEvent&, const math::vec4&, gfx::RenderView* v) override {
        return add("scroll", v);
    }
    bool handleKey(const UIEvent&, bool pressed, const math::vec4&, gfx::RenderView* v) override {
        return add(pressed ? "key pressed" : "key released", v);
    }
    void update(std::uint32_t elapsed, std::uint64_t sinceStart, gfx::RenderView* v) override {
        add(("update " + std::to_string(elapsed) + " " + std::to_string(sinceStart)).c_str(), v);
    }
    void onAttached(gfx::RenderView* v, CameraController* other) override {
        add("attached", v);
        lastOther = other;
    }
    void onDetached(gfx::RenderView* v, CameraController* other) override {
        add("detached", v);
        lastOther = other;
    }

    gfx::RenderView* lastView = nullptr;
    CameraController* lastOther = nullptr;
    math::vec4 rect{};

private:
    bool add(const char* what, gfx::RenderView* v) {
        log_->push_back(name_ + ":" + what);
        lastView = v;
        return true;
    }
    std::vector<std::string>* log_;
    std::string name_;
};

class RenderViewTest : public testing_support::ViewGoldenTest {
protected:
    void SetUp() override {
        ViewGoldenTest::SetUp();
        scene = gfx::createRenderScene(nullptr, {});
    }
    void TearDown() override {
        gfx::destroyRenderScene(scene);
        ViewGoldenTest::TearDown();
    }

    static std::uint32_t send(UIView& target, UIEvent event, bool toChildren = true) {
        UIEventDispatch dispatch(&event);
        return target.dispatchEvent(dispatch, toChildren);
    }

    gfx::RenderScene* scene = nullptr;
    RenderViewManager manager;
};

TEST_F(RenderViewTest, DrawsItsSceneInsideItsFrame) {
    gfx::RenderDebugVis* vis = gfx::createRenderDebugVis(nullptr);
    scene->addRenderable(vis, 0xFFFFFFFF);
    vis->drawSolidBox({0, 0, 0}, {2, 2, 2}, 0xFF1080F0);          // orange (red in the lowest byte)
    vis->drawSolidBox({0, 0, 1.5f}, {0.6f, 0.6f, 1}, 0xFF20C020); // a green top shows which way is up
    vis->upload();

    auto root = makeSharedUIView("render0-1#UIView", {0, 0}, {120, 90});
    root->setBackgroundColor({1, 1, 1, 1});
    auto view = std::make_shared<UIRenderView>(scene, math::vec2{20, 15}, UISize{80, 60},
                                               UIColor{0.2f, 0.2f, 0.2f, 1});
    root->addChild(view);
    view->getOrbitCameraController().setOrbit({0, 0, 0.5f}, {-1, 1, -0.6f}, 7, view->getRenderView());
    root->updateLayout(false);
    view->getRenderView()->setPerspective(50.0f, 0.5f, 100.0f);
    scene->renderAllViews();

    const testing_support::Pixels pixels = renderViewTree(*root, {120, 90}, 1);
    testing_support::expectGolden(pixels, 120, 90, "render_view_scene");
    EXPECT_EQ(graphicsContext().drawnImages, 1);
    const auto at = [&](float x, float y) { return pixelAt(pixels, 120, int(x), int(y)); };
    EXPECT_EQ(at(5, 5)[0], 255) << "outside the render view";
    EXPECT_NEAR(at(22, 17)[0], 51, 2) << "the clear colour in the frame's corner";
    // The box's centre and its green top appear where the view projects them.
    math::vec2 centre{};
    math::vec2 top{};
    ASSERT_TRUE(view->projectToView({0, 0, 0}, &centre));
    ASSERT_TRUE(view->projectToView({0, 0, 1.9f}, &top));
    EXPECT_LT(top.y, centre.y) << "up is up";
    const std::uint8_t* boxPixel = at(20 + centre.x, 15 + centre.y);
    EXPECT_GT(boxPixel[0], boxPixel[2] + 60) << "the orange box at its projected centre";
    const std::uint8_t* topPixel = at(20 + top.x, 15 + top.y);
    EXPECT_GT(topPixel[1], topPixel[0] + 60) << "the green top at its projected place";
    EXPECT_GT(topPixel[1], topPixel[2] + 60);
    EXPECT_TRUE(view->needsDisplay(false)) << "asks to be drawn again next frame";

    // A ray through the projected centre passes through the world origin.
    UIRay ray;
    ASSERT_TRUE(view->viewPointToRay(centre, ray));
    const math::vec3 toOrigin{-ray.origin.x, -ray.origin.y, -ray.origin.z};
    EXPECT_NEAR(math::vec3Dot(toOrigin, ray.direction), math::vec3Length(toOrigin), 0.05f);
    EXPECT_FALSE(view->viewPointToRay({81, 10}, ray)) << "outside the view";
    EXPECT_FALSE(view->projectToView({10, -10, 6}, nullptr)) << "behind the camera";

    scene->removeRenderable(vis);
    gfx::destroyRenderDebugVis(vis);
}

TEST_F(RenderViewTest, RenderViewFollowsTheViewSizeInDevicePixels) {
    manager.scale = 2.0f;
    auto root = makeSharedUIView("render0-2#UIView", {0, 0}, {400, 300});
    auto view =
        std::make_shared<UIRenderView>(scene, math::vec2{0, 0}, UISize{50.7f, 40.2f}, UIColor{0, 0, 0, 1});
    const gfx::ImageDescriptor& image = view->getRenderView()->getColorImageDescriptor();
    EXPECT_EQ(image.desc.width, 50u) << "whole units before the first layout";
    EXPECT_EQ(image.desc.height, 40u);
    EXPECT_EQ(image.desc.format, gfx::ERHIFormat::RGBA8_UNORM);
    root->addChild(view);
    struct Case {
        UISize size;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {{50.7f, 40.2f}, 101, 80}, // truncated device pixels
        {{10, 40}, 101, 80},       // 20 pixels wide: kept
        {{60, 16}, 101, 80},       // 32 pixels high: kept
        {{60, 17}, 120, 34},
    };
    for (const Case& c : cases) {
        view->setSize(c.size);
        root->updateLayout(false);
        EXPECT_EQ(image.desc.width, c.width) << c.size.width << " x " << c.size.height;
        EXPECT_EQ(image.desc.height, c.height) << c.size.width << " x " << c.size.height;
    }
    const auto negative = std::make_shared<UIRenderView>(scene, math::vec2{0, 0}, UISize{-5, 40}, UIColor{});
    EXPECT_FALSE(negative->getRenderView()->getColorImage().valid()) << "no targets for a zero width";
    EXPECT_EQ(scene->getViewCount(), 2u);
    view.reset();
    root.reset();
    EXPECT_EQ(scene->getViewCount(), 1u) << "the scene destroys the view's render view";
}

TEST_F(RenderViewTest, InputAndFramesReachTheCurrentController) {
    std::vector<std::string> log;
    RecordingCameraController first(&log, "A");
    RecordingCameraController second(&log, "B");
    auto root = makeSharedUIView("render0-3#UIView", {0, 0}, {200, 200});
    auto view = std::make_shared<UIRenderView>(scene, math::vec2{50, 40}, UISize{100, 80}, UIColor{});
    root->addChild(view);
    root->updateLayout(false);
    EXPECT_EQ(manager.runLoop.entryCount(), 1u);

    view->setCameraController(&first);
    view->setCameraController(&second);
    EXPECT_EQ(log, (std::vector<std::string>{"A:attached", "A:detached", "B:attached"}));
    EXPECT_EQ(first.lastOther, &second);
    EXPECT_EQ(second.lastOther, &first);
    log.clear();

    send(*root, mouseEvent(UIPointerPhase::Down, 60, 50, 60, 50, 0));
    EXPECT_FLOAT_EQ(second.rect.x, 50);
    EXPECT_FLOAT_EQ(second.rect.w, 120);
    send(*root, mouseEvent(UIPointerPhase::MovedInContact, 70, 55, 60, 50, 16));
    send(*view, mouseEvent(UIPointerPhase::MovedInContact, 170, 55, 70, 55, 32), false);
    send(*view, mouseEvent(UIPointerPhase::Up, 170, 55, 170, 55, 48), false);
    send(*root, mouseEvent(UIPointerPhase::Down, 10, 10, 10, 10, 64));
    send(*root, wheelAt(60, 50, 1.0f / 3));
    send(*view, UIEvent::makeKey(UET_KeyDown, UIKeyCode::Right, 0), false);
    send(*view, UIEvent::makeKey(UET_KeyUp, UIKeyCode::Right, 0), false);
    manager.runLoop.update(16, 1000);
    EXPECT_EQ(log, (std::vector<std::string>{"B:down", "B:move", "B:up", "B:scroll", "B:key pressed",
                                             "B:key released", "B:update 16 1000"}))
        << "a move outside the view and a press beside it do not reach the controller";
    EXPECT_EQ(second.lastView, view->getRenderView());

    // Without a render view the view draws nothing, passes nothing on, and still asks to be drawn.
    log.clear();
    view->releaseRenderView();
    EXPECT_EQ(view->getRenderView(), nullptr);
    send(*root, mouseEvent(UIPointerPhase::Down, 60, 50, 60, 50, 80));
    manager.runLoop.update(16, 1016);
    EXPECT_TRUE(log.empty());
    renderViewTree(*root, {200, 200}, 1);
    EXPECT_EQ(graphicsContext().drawnImages, 0);
    EXPECT_TRUE(view->needsDisplay(false));

    view.reset();
    root.reset();
    manager.runLoop.update(16, 1032);
    EXPECT_EQ(manager.runLoop.entryCount(), 0u) << "the destroyed view left the run loop";
}

// The embedded orbit camera moves the render view's camera from the run loop while an arrow key is held.
TEST_F(RenderViewTest, OrbitCameraFliesWithTheRunLoopClock) {
    auto view = std::make_shared<UIRenderView>(scene, math::vec2{0, 0}, UISize{100, 80}, UIColor{});
    EXPECT_EQ(view->getCameraController(), &view->getOrbitCameraController());
    manager.runLoop.update(16, 16);
    const math::vec3 right = cameraAxisOf(*view->getRenderView(), 0);
    const math::vec3 eye = view->getRenderView()->getCameraPosition();
    send(*view, UIEvent::makeKey(UET_KeyDown, UIKeyCode::Right, kModifierShift), false);
    for (int frame = 0; frame < 10; ++frame) {
        manager.runLoop.update(50, 32 + 50 * frame);
    }
    expectNearVec(view->getRenderView()->getCameraPosition(),
                  {eye.x + 5 * right.x, eye.y + 5 * right.y, eye.z + 5 * right.z},
                  "half a second at 10 units/s", 1e-2f);
}

} // namespace
} // namespace ui
