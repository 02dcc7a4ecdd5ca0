// The application window in a real X server started by the test (Xvfb): SDL events pushed into SDL's queue
// travel through the window and the view manager to the views, and frames drawn into the window are read
// back.

#include "gfx/render_system.h"
#include "platform/ui_window_sdl.h"
#include "rendering/vector-renderer/graphicscontext_vg.h"
#include "support/screenshot_window.h"
#include "support/vg_render_fixture.h"
#include "support/view_manager_fixture.h"
#include "support/xvfb_server.h"
#include "ui/animation.h"
#include "ui/view_controller.h"
#include "vg_rs/adapter.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
// After the test framework: the X11 headers define macros (None, Bool) that it uses as names.
#include "support/x11_window_pixels.h"

#include <string>
#include <vector>

namespace {

using testing_support::ProbeView;
using namespace ui;

constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;

testing_support::XvfbServer gWindowTestServer;

class UIWindowSDLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_TRUE(gWindowTestServer.start("640x480x24")) << "Xvfb did not start";
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // a time-out's SIGTERM must end the test
        // The GL driver is unloaded with the window's display; what it still holds would then look leaked.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() {
        SDL_Quit();
        gWindowTestServer.stop();
    }

    void SetUp() override {
        UIAnimation::manager().stopAllAnimations();
        UIWindowSDL::Options options;
        options.width = kWindowWidth;
        options.height = kWindowHeight;
        std::string error;
        window = UIWindowSDL::create(options, &error);
        ASSERT_NE(window, nullptr) << error;
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = KV_RENDER_SHADER_DIR;
        rs = gfx::rsCreateRenderSystem(nullptr, desc);
        ASSERT_NE(rs, nullptr);
        renderer = vg_rs::createRenderer();
        vg_rs::initialize(renderer);
        ASSERT_TRUE(window->attachGraphics(renderer, nullptr, nullptr));
        content = window->getViewManager().getContentViewShared();
        drainQueue();
    }
    void TearDown() override {
        if (window) {
            window->detachGraphics();
        }
        if (renderer != nullptr) {
            vg_rs::shutdown(renderer);
            vg_rs::destroyRenderer(renderer);
        }
        if (rs != nullptr) {
            gfx::rsExecute();
            gfx::rsDestroyRenderSystem(rs);
        }
        window.reset();
        UIAnimation::manager().stopAllAnimations();
    }

    // Whatever the X server sent so far (exposure, focus) is handled before a test pushes its own events.
    void drainQueue() { window->pumpEvents(); }

    std::shared_ptr<ProbeView> addProbe(UIView& parent, float x, float y, float w, float h,
                                        const char* name) {
        auto view = std::make_shared<ProbeView>(x, y, w, h, &log, name);
        parent.addChild(view);
        return view;
    }
    void frame() {
        window->update(16, elapsed += 16);
        window->render();
    }
    void settle() {
        for (int i = 0; i < 60 && UIAnimation::manager().needsUpdate(); ++i) {
            UIAnimation::manager().advance(0.05f);
            frame();
        }
        frame();
    }

    // A bar and a bordered card on a grey content view: the scene of the window's golden.
    std::shared_ptr<UIView> addGoldenScene() {
        window->setBackgroundColor(UIColor{1, 1, 1, 1});
        content->setBackgroundColor(UIColor{0.9f, 0.9f, 0.9f, 1});
        auto bar = makeSharedUIView("uiwind9-3#UIView", {0, 0}, {kWindowWidth, 32});
        bar->setBackgroundColor(UIColor{0.1f, 0.3f, 0.6f, 1});
        content->addChild(bar);
        auto card = makeSharedUIView("uiwind9-4#UIView", {20, 60}, {140, 100});
        card->setBackgroundColor(UIColor{1, 1, 1, 1});
        card->setBorder(UIColor{0.8f, 0.1f, 0.1f, 1}, 15, 2);
        content->addChild(card);
        return card;
    }
    // What the X server shows, as RGBA8 rows.
    std::vector<std::uint8_t> shownPixels() const {
        const std::vector<std::uint32_t> shown =
            testing_support::x11WindowPixels(window->getSdlWindow(), kWindowWidth, kWindowHeight);
        std::vector<std::uint8_t> pixels;
        for (std::uint32_t rgb : shown) {
            pixels.insert(pixels.end(),
                          {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255});
        }
        return pixels;
    }

    std::uint32_t windowId() const { return SDL_GetWindowID(window->getSdlWindow()); }
    void pushButton(std::uint32_t type, int x, int y, std::uint32_t which = 0) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = windowId();
        event.button.which = which;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    void pushMotion(int x, int y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = windowId();
        event.motion.x = x;
        event.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    void pushKey(SDL_Keycode key) {
        for (std::uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event event{};
            event.type = type;
            event.key.windowID = windowId();
            event.key.keysym.sym = key;
            ASSERT_EQ(SDL_PushEvent(&event), 1);
        }
    }
    void click(int x, int y) {
        pushButton(SDL_MOUSEBUTTONDOWN, x, y);
        pushButton(SDL_MOUSEBUTTONUP, x, y);
    }

    std::unique_ptr<UIWindowSDL> window;
    gfx::RenderSystem* rs = nullptr;
    vg_rs::Renderer* renderer = nullptr;
    std::shared_ptr<UIView> content;
    std::vector<std::string> log;
    std::uint64_t elapsed = 0;
};

TEST_F(UIWindowSDLTest, IsABorderlessWindowWithAnOpenGL45CoreContext) {
    EXPECT_NE(SDL_GetWindowFlags(window->getSdlWindow()) & SDL_WINDOW_BORDERLESS, 0u);
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 45);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    EXPECT_EQ(window->getRootView()->getSize().width, kWindowWidth);
    EXPECT_EQ(window->getMetrics()->sizeClass, 0); // 320 points: the small set
    EXPECT_EQ(window->getViewManager().getWindow(), window.get());

    // The caption band moves the window, its buttons and everything below it do not.
    EXPECT_EQ(window->hitTestPoint(100, 10), SDL_HITTEST_DRAGGABLE);
    EXPECT_EQ(window->hitTestPoint(100, 100), SDL_HITTEST_NORMAL);
    EXPECT_EQ(window->hitTestPoint(1, 100), SDL_HITTEST_RESIZE_LEFT);
    auto caption = makeSharedUIView("uiwind9-1#UIView", {kWindowWidth - 90, 0}, {90, 32});
    window->getRootView()->addChild(caption);
    window->getViewManager().setCaptionView(caption);
    EXPECT_EQ(window->hitTestPoint(kWindowWidth - 40, 10), SDL_HITTEST_NORMAL);
}

TEST_F(UIWindowSDLTest, PushedEventsReachTheViewsAndMoveTheFirstResponder) {
    auto a = addProbe(*content, 10, 50, 100, 60, "a");
    auto b = addProbe(*content, 150, 50, 100, 60, "b");
    a->setSelfAsNextResponder();
    b->setSelfAsNextResponder();
    a->takesKeys = b->takesKeys = false;
    frame();
    click(20, 60);
    pushKey(SDLK_RETURN);
    window->pumpEvents();
    EXPECT_EQ(window->getViewManager().getFirstResponder(), a.get());
    EXPECT_EQ((std::vector<std::string>{"a:down", "a:become(current)", "a:up", "a:key"}), log);
    EXPECT_EQ(window->getViewManager().getLastInputDeviceKind(), 3);

    pushKey(SDLK_TAB); // the following chain head in reading order
    window->pumpEvents();
    EXPECT_EQ(window->getViewManager().getFirstResponder(), b.get());
    pushKey(SDLK_TAB); // the last one: the window's unhandled repeat wraps around
    window->pumpEvents();
    EXPECT_EQ(window->getViewManager().getFirstResponder(), a.get());
}

TEST_F(UIWindowSDLTest, MouseEventsSynthesisedFromTouchAreDropped) {
    auto a = addProbe(*content, 10, 50, 100, 60, "a");
    frame();
    pushButton(SDL_MOUSEBUTTONDOWN, 20, 60, SDL_TOUCH_MOUSEID);
    window->pumpEvents();
    EXPECT_TRUE(log.empty());

    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.windowID = windowId();
    finger.tfinger.fingerId = 7;
    finger.tfinger.x = 20.0f / kWindowWidth;
    finger.tfinger.y = 60.0f / kWindowHeight;
    ASSERT_EQ(SDL_PushEvent(&finger), 1);
    window->pumpEvents();
    EXPECT_EQ(window->getViewManager().getFirstResponder(), a.get());
    EXPECT_EQ(window->getViewManager().getLastInputDeviceKind(), 1);
    EXPECT_EQ(window->getViewManager().getInputCapabilities(), 1); // touch: the input mode followed

    click(20, 60);
    window->pumpEvents();
    EXPECT_EQ(window->getViewManager().getInputCapabilities(), 3);
}

class ProbeDialog final : public UIViewController {
public:
    std::shared_ptr<UIView> onLoadView() override {
        return makeSharedUIView("uiwind9-2#UIView", {40, 40}, {200, 150});
    }
};

TEST_F(UIWindowSDLTest, AModalControllerKeepsPressesFromTheContent) {
    auto field = addProbe(*content, 10, 210, 100, 20, "field");
    frame();
    click(20, 215);
    window->pumpEvents();
    ASSERT_EQ(window->getViewManager().getFirstResponder(), field.get());
    window->getViewManager().presentModalViewController(std::make_shared<ProbeDialog>(), nullptr, 1, nullptr);
    settle();
    EXPECT_EQ(window->getViewManager().getFirstResponder(), nullptr);
    log.clear();
    click(20, 215); // outside the dialog, on the field under the modal layer
    pushKey(SDLK_a);
    window->pumpEvents();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(window->getViewManager().dismissModalViewController(false));
    click(20, 215);
    window->pumpEvents();
    EXPECT_EQ(window->getViewManager().getFirstResponder(), field.get());
}

TEST_F(UIWindowSDLTest, AFileDroppedOnAViewArrivesAsPaths) {
    auto target = addProbe(*content, 100, 100, 100, 80, "target");
    std::vector<std::string> received;
    target->setDropHandler([&received](void* payload) {
        const auto* data = static_cast<UIDragAndDropData*>(payload);
        const auto* uri = dynamic_cast<const UIDragAndDropDataURI*>(data->payload.get());
        if (uri == nullptr) {
            return false;
        }
        received = uri->paths;
        return true;
    });
    frame();
    pushMotion(150, 140);
    for (std::uint32_t type : {SDL_DROPBEGIN, SDL_DROPFILE, SDL_DROPFILE, SDL_DROPCOMPLETE}) {
        SDL_Event drop{};
        drop.type = type;
        drop.drop.windowID = windowId();
        if (type == SDL_DROPFILE) {
            drop.drop.file = SDL_strdup(received.empty() && log.empty() ? "/tmp/a camera.cfg" : "/tmp/b.cfg");
            log.push_back("pushed");
        }
        ASSERT_EQ(SDL_PushEvent(&drop), 1);
    }
    window->pumpEvents();
    EXPECT_EQ((std::vector<std::string>{"/tmp/a camera.cfg", "/tmp/b.cfg"}), received);
    EXPECT_EQ(window->getViewManager().getDragOperation(), nullptr);

    // Dropped where no view takes files: nothing arrives, nothing stays behind.
    received.clear();
    pushMotion(10, 230);
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.windowID = windowId();
    drop.drop.file = SDL_strdup("/tmp/c.cfg");
    ASSERT_EQ(SDL_PushEvent(&drop), 1);
    window->pumpEvents();
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(window->getViewManager().getDragOperation(), nullptr);
}

TEST_F(UIWindowSDLTest, ADrawnFrameMatchesTheGolden) {
    addGoldenScene();
    frame();
    ASSERT_EQ(window->framesDrawn(), 1u);
    testing_support::expectGolden(shownPixels(), kWindowWidth, kWindowHeight, "ui_window_sdl_frame");
    // Once no animation runs and nothing changed, a pass draws nothing.
    settle();
    const std::uint64_t drawn = window->framesDrawn();
    frame();
    EXPECT_EQ(window->framesDrawn(), drawn);
}

TEST_F(UIWindowSDLTest, ScreenshotsHoldWhatTheWindowShows) {
    // Without a graphics context there is nothing to make a bitmap with.
    EXPECT_EQ(window->createScreenshot(nullptr, 2), nullptr);
    window->detachGraphics();
    UIGraphicsContextImpl graphics(renderer, nullptr, nullptr);
    graphics.initialize();
    ASSERT_TRUE(window->attachGraphics(renderer, &graphics, nullptr));
    std::shared_ptr<UIView> card = addGoldenScene();
    frame();
    const std::vector<std::uint8_t> shown = shownPixels();
    {
        // The whole window, taken between frames, equals what XGetImage reads and the window's golden.
        std::shared_ptr<UIBitmap> whole = window->createScreenshot(nullptr, 2);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(whole->size().width, kWindowWidth);
        EXPECT_EQ(whole->size().height, kWindowHeight);
        const std::vector<std::uint8_t> pixels = testing_support::screenshotPixels(*whole);
        ASSERT_EQ(pixels.size(), shown.size());
        const testing_support::Difference d = testing_support::compare(shown, pixels);
        EXPECT_EQ(d.pixelsOver64, 0);
        EXPECT_LT(d.mean, 0.5);
        testing_support::expectGolden(pixels, kWindowWidth, kWindowHeight, "ui_window_sdl_frame");

        // One view: its own rectangle of the window, at the bitmap's origin.
        std::shared_ptr<UIBitmap> part = window->createScreenshot(card.get(), 2);
        ASSERT_NE(part, nullptr);
        const std::vector<std::uint8_t> cardPixels = testing_support::screenshotPixels(*part);
        ASSERT_EQ(cardPixels.size(), std::size_t(140 * 100 * 4));
        std::vector<std::uint8_t> expected;
        for (int y = 60; y < 160; ++y) {
            const auto* begin = shown.data() + (std::size_t(y) * kWindowWidth + 20) * 4;
            expected.insert(expected.end(), begin, begin + 140 * 4);
        }
        EXPECT_EQ(testing_support::compare(expected, cardPixels).pixelsOver64, 0);
        EXPECT_LT(testing_support::compare(expected, cardPixels).mean, 0.5);
    }
    // Taking screenshots drew nothing into the window: the next forced frame shows the same.
    window->setNeedsRedraw();
    frame();
    EXPECT_LT(testing_support::compare(shown, shownPixels()).mean, 0.5);
    window->detachGraphics();
    graphics.uninitialize();
}

} // namespace
