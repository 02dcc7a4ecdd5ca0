// The application window in a real X server started by the test (Xvfb): SDL events pushed into SDL's queue
// travel through the window and the view manager to the views, and frames drawn into the window are read
// back.

#include "app/platform/caption_container.h"
#include "app/platform/ui_window_sdl.h"
#include "app/rendering/vector-renderer/graphicscontext_vg.h"
#include "app/rendering/vector-renderer/vector_context_text_target.h"
#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/processing_target_image.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "platform/ui_window_sdl_input.h"
#include "support/app_text_context.h"
#include "support/screenshot_window.h"
#include "support/sdl_video_on_xvfb.h"
#include "support/vg_render_fixture.h"
#include "support/view_manager_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/clipboard.h"
#include "ui/label.h"
#include "ui/on_screen_keyboard.h"
#include "ui/on_screen_keyboard_view.h"
#include "ui/text_context_provider.h"
#include "ui/text_field.h"
#include "ui/text_services.h"
#include "ui/tool_tip.h"
#include "ui/view_controller.h"
#include "vg/vg.h"
#include "vg_rs/adapter.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
// After the test framework: the X11 headers define macros (None, Bool) that it uses as names.
#include "support/x11_window_pixels.h"

#include <algorithm>
#include <array>
#include <functional>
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
        // The GL driver is unloaded with the window's display; what it still holds would then look leaked.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        std::string error;
        ASSERT_TRUE(testing_support::startSdlVideoOnXvfb(gWindowTestServer, "640x480x24", &error)) << error;
    }
    static void TearDownTestSuite() { testing_support::stopSdlVideoOnXvfb(gWindowTestServer); }

    void SetUp() override {
        UIAnimation::manager().stopAllAnimations();
        UIWindowSDL::Options options;
        options.width = windowWidth;
        options.height = windowHeight;
        options.displayScales = displayScales;
        options.clock = clock;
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
    void pushFinger(std::uint32_t type, float x, float y) {
        SDL_Event finger{};
        finger.type = type;
        finger.tfinger.windowID = windowId();
        finger.tfinger.fingerId = 7;
        finger.tfinger.x = x / float(windowWidth);
        finger.tfinger.y = y / float(windowHeight);
        ASSERT_EQ(SDL_PushEvent(&finger), 1);
    }
    void tap(float x, float y) {
        pushFinger(SDL_FINGERDOWN, x, y);
        pushFinger(SDL_FINGERUP, x, y);
    }

    std::function<app::DisplayScales(int display)> displayScales;
    std::function<std::uint32_t()> clock;
    int windowWidth = kWindowWidth;
    int windowHeight = kWindowHeight;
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
    // The resize border is five pixels wide on every side.
    EXPECT_EQ(window->hitTestPoint(4, 100), SDL_HITTEST_RESIZE_LEFT);
    EXPECT_EQ(window->hitTestPoint(5, 100), SDL_HITTEST_NORMAL);
    EXPECT_EQ(window->hitTestPoint(kWindowWidth - 5, 100), SDL_HITTEST_RESIZE_RIGHT);
    EXPECT_EQ(window->hitTestPoint(kWindowWidth - 6, 100), SDL_HITTEST_NORMAL);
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

TEST_F(UIWindowSDLTest, TouchesWhileAMouseButtonIsHeldAreSwallowed) {
    auto a = addProbe(*content, 10, 50, 100, 60, "a");
    auto b = addProbe(*content, 150, 50, 100, 60, "b");
    frame();
    pushButton(SDL_MOUSEBUTTONDOWN, 20, 60);
    tap(160, 70);
    pushButton(SDL_MOUSEBUTTONUP, 20, 60);
    window->pumpEvents();
    const auto presses = [this] {
        std::vector<std::string> out;
        for (const std::string& entry : log) {
            if (entry.ends_with(":down") || entry.ends_with(":up")) {
                out.push_back(entry);
            }
        }
        return out;
    };
    EXPECT_EQ(presses(), (std::vector<std::string>{"a:down", "a:up"}));

    log.clear();
    tap(160, 70);
    window->pumpEvents();
    EXPECT_EQ(presses(), (std::vector<std::string>{"b:down", "b:up"}))
        << "after the release touches arrive again";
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

    finger.type = SDL_FINGERUP; // while the finger is down the mouse is swallowed
    ASSERT_EQ(SDL_PushEvent(&finger), 1);
    click(20, 60);
    window->pumpEvents();
    EXPECT_EQ(window->getViewManager().getInputCapabilities(), 3);
}

TEST_F(UIWindowSDLTest, CaptionButtonsSitTopRightAndFollowTheCaptionStyleAndTop) {
    UICaptionContainer* caption = window->getCaptionContainer();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(window->getViewManager().getCaptionView(), caption);
    frame();
    // Three 46-point buttons, flush with the right edge; the band left of them moves the window.
    EXPECT_EQ(caption->getSize().width, 138);
    EXPECT_EQ(caption->getWindowFrame().right, kWindowWidth);
    EXPECT_EQ(window->hitTestPoint(kWindowWidth - 20, 10), SDL_HITTEST_NORMAL);
    EXPECT_EQ(window->hitTestPoint(kWindowWidth - 160, 10), SDL_HITTEST_DRAGGABLE);
    EXPECT_EQ(window->hitTestPoint(kWindowWidth - 160, 40), SDL_HITTEST_NORMAL);

    // The style's colours go to the states 1, 2, 8 and 32; its bar height to the buttons and the band.
    const UIColor colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 1}};
    UICaptionStyle style{{colors[0], colors[1], colors[2], colors[3]}, 48};
    EXPECT_TRUE(window->setCaptionStyle(style));
    const std::uint32_t states[4] = {1, 2, 8, 32};
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(window->getCaptionButton(b)->getTextAttributes(states[i]).color.g, colors[i].g);
            EXPECT_EQ(window->getCaptionButton(b)->getTextAttributes(states[i]).color.b, colors[i].b);
        }
        EXPECT_EQ(window->getCaptionButton(b)->getSize().height, 48);
    }
    EXPECT_EQ(caption->getSize().height, 48);
    EXPECT_EQ(caption->getSize().width, 138);
    EXPECT_EQ(window->hitTestPoint(kWindowWidth - 160, 40), SDL_HITTEST_DRAGGABLE);

    // The caption top moves the buttons down to a screen's band, and the container grows to cover them.
    window->setCaptionTop(20);
    EXPECT_EQ(caption->getLayoutTop(), 20);
    frame();
    settle();
    EXPECT_EQ(caption->getContentView().getPosition().y, 20);
    EXPECT_EQ(caption->getSize().height, 20 + 1 + 48);
    EXPECT_EQ(caption->getBandCentre(), 20 + (1 + 48) * 0.5f);
    EXPECT_EQ(window->getViewManager().getCaptionRect().bottom, 69);

    // The close button, where the buttons now are, asks the window to close.
    EXPECT_FALSE(window->closeRequested());
    click(kWindowWidth - 20, 50);
    window->pumpEvents();
    EXPECT_TRUE(window->closeRequested());

    // A style without a bar height returns to the window's own caption height.
    style.barHeight = 0;
    window->setCaptionStyle(style);
    EXPECT_EQ(window->getCaptionButton(0)->getSize().height, 32);
    EXPECT_EQ(window->hitTestPoint(kWindowWidth - 160, 40), SDL_HITTEST_NORMAL);
}

TEST_F(UIWindowSDLTest, TheCursorFollowsTheViewThatHandlesThePointer) {
    struct CursorCase {
        std::uint32_t asked;
        std::uint32_t shown;
    };
    const CursorCase cases[] = {{2, 2}, {3, 3}, {1, 1}, {4, 4}, {5, 5}, {0, 0}, {42, 0}};
    std::vector<std::shared_ptr<ProbeView>> probes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        probes.push_back(addProbe(*content, 10 + float(i) * 40, 60, 30, 30, "p"));
        probes.back()->setCursor(cases[i].asked);
    }
    frame();
    std::vector<SDL_Cursor*> seen(UIWindowSDL::kCursorKinds, nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        pushMotion(20 + int(i) * 40, 70);
        window->pumpEvents();
        EXPECT_EQ(window->getCursorKind(), cases[i].shown) << "asked " << cases[i].asked;
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), cases[i].shown == 5 ? SDL_DISABLE : SDL_ENABLE);
        if (cases[i].shown != 5) {
            seen[cases[i].shown] = SDL_GetCursor();
        }
    }
    // Each kind has a cursor of its own, made once.
    for (std::uint32_t a = 0; a < 5; ++a) {
        ASSERT_NE(seen[a], nullptr);
        for (std::uint32_t b = a + 1; b < 5; ++b) {
            EXPECT_NE(seen[a], seen[b]);
        }
    }
    pushMotion(20 + 40, 70);
    window->pumpEvents();
    EXPECT_EQ(SDL_GetCursor(), seen[3]);
}

// The window with the application's fonts, large enough for the on-screen keyboard below a text field.
class UIWindowSDLServicesTest : public UIWindowSDLTest {
protected:
    UIWindowSDLServicesTest() {
        windowWidth = 600;
        windowHeight = 440;
    }
    void SetUp() override {
        UIWindowSDLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        window->detachGraphics();
        target = std::make_unique<VectorContextTextTarget>(renderer->context);
        text = std::make_unique<testing_support::AppTextContext>(target.get());
        ASSERT_TRUE(window->attachGraphics(renderer, nullptr, &text->context()));
    }
    void TearDown() override {
        if (window) {
            window->detachGraphics();
        }
        window.reset();
        text.reset();
        target.reset();
        UIWindowSDLTest::TearDown();
    }
    std::shared_ptr<UITextField> addField(float x, float y) {
        auto field = makeSharedView<UITextField>("uiwind9-3#UITextField", math::vec2{x, y}, UISize{200, 40},
                                                 std::int32_t(0), std::uint32_t(0));
        content->addChild(field);
        return field;
    }
    void pushText(const char* utf8) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = windowId();
        SDL_strlcpy(event.text.text, utf8, sizeof event.text.text);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    void pushComposition(const char* utf8, int cursor) {
        SDL_Event event{};
        event.type = SDL_TEXTEDITING;
        event.edit.windowID = windowId();
        SDL_strlcpy(event.edit.text, utf8, sizeof event.edit.text);
        event.edit.start = cursor;
        event.edit.length = 0;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    std::unique_ptr<VectorContextTextTarget> target;
    std::unique_ptr<testing_support::AppTextContext> text;
};

TEST_F(UIWindowSDLServicesTest, TypingReachesAFocusedFieldThroughTheWindowsOwnTextServices) {
    EXPECT_EQ(getUITextContext(), &text->context());
    EXPECT_NE(getClipboardOwner(), nullptr);
    EXPECT_TRUE(TSFManager::getInstance().isActivated());
    auto field = addField(20, 60);
    frame();
    click(60, 80);
    window->pumpEvents();
    frame();
    ASSERT_EQ(window->getViewManager().getFirstResponder(), field.get());
    EXPECT_NE(TSFManager::getInstance().getFocus(), nullptr);

    pushText("H\xc3\xa9");
    pushText("\t"); // control characters never become characters
    window->pumpEvents();
    EXPECT_EQ(std::u16string(field->getText()), u"H\u00e9");

    // An input method's composition, then its commit.
    pushComposition("k", 1);
    window->pumpEvents();
    EXPECT_TRUE(TSFManager::getInstance().hasComposition());
    EXPECT_EQ(std::u16string(field->getText()), u"H\u00e9k");
    pushText("\xe3\x81\x8b");
    window->pumpEvents();
    EXPECT_FALSE(TSFManager::getInstance().hasComposition());
    EXPECT_EQ(std::u16string(field->getText()), u"H\u00e9\u304b");

    // Nothing of the window stays with the process-wide services once it is gone.
    window->detachGraphics();
    field.reset();
    window.reset();
    EXPECT_EQ(TSFManager::getInstance().platform(), nullptr);
    EXPECT_FALSE(TSFManager::getInstance().isActivated());
    EXPECT_EQ(getClipboardOwner(), nullptr);
    EXPECT_EQ(getUITextContext(), nullptr);
    EXPECT_FALSE(OnScreenKeyboard::getInstance().showing);
    EXPECT_FALSE(OnScreenKeyboard::getInstance().hiding);
}

TEST_F(UIWindowSDLServicesTest, TheOnScreenKeyboardPushesTheContentUpAndTypesIntoTheField) {
    auto field = addField(20, 360);
    frame();
    tap(60, 380);
    window->pumpEvents();
    frame();
    settle();
    ASSERT_EQ(window->getViewManager().getFirstResponder(), field.get());
    OnScreenKeyboard& keyboard = OnScreenKeyboard::getInstance();
    ASSERT_TRUE(keyboard.isShown());
    // The field now sits above the keyboard that covers the window's bottom.
    EXPECT_LT(content->getPosition().y, 0);
    EXPECT_LE(field->getWindowFrame().bottom, windowHeight - UIOnScreenKeyboardView::kKeyboardHeight);

    // Taps on the keyboard's keys type into the field; the field stays the first responder.
    UIButton* key = keyboard.getKeyboardView()->findKey(u"a");
    ASSERT_NE(key, nullptr);
    const UIRect frameOfKey = key->getWindowFrame();
    tap((frameOfKey.left + frameOfKey.right) / 2, (frameOfKey.top + frameOfKey.bottom) / 2);
    window->pumpEvents();
    EXPECT_EQ(std::u16string(field->getText()), u"a");
    EXPECT_EQ(window->getViewManager().getFirstResponder(), field.get());

    // Editing ends: the keyboard goes and the content comes back.
    window->getViewManager().resignFirstResponder(field);
    frame();
    settle();
    EXPECT_FALSE(keyboard.isShown());
    EXPECT_EQ(content->getPosition().y, 0);
}

// At a desk the on-screen keyboard stays away: a field reached with Tab before any pointer was used does not
// call it up over the screen; a touch on the field does.
TEST_F(UIWindowSDLServicesTest, AFieldReachedWithTabCallsUpNoKeyboardUntilItIsTouched) {
    auto field = addField(20, 360);
    frame();
    OnScreenKeyboard& keyboard = OnScreenKeyboard::getInstance();
    EXPECT_EQ(window->getViewManager().getInputCapabilities(), 3) << "a desktop window starts with a mouse";
    pushKey(SDLK_TAB);
    window->pumpEvents();
    frame();
    settle();
    ASSERT_EQ(window->getViewManager().getFirstResponder(), field.get());
    EXPECT_FALSE(keyboard.isShown());
    EXPECT_EQ(content->getPosition().y, 0);

    window->getViewManager().resignFirstResponder(field);
    tap(60, 380);
    window->pumpEvents();
    frame();
    settle();
    ASSERT_EQ(window->getViewManager().getFirstResponder(), field.get());
    EXPECT_TRUE(keyboard.isShown()) << "a touch asks for it";
    // A key struck on a keyboard again: the next field reached with Tab types there.
    window->getViewManager().resignFirstResponder(field);
    frame();
    settle();
    pushKey(SDLK_TAB);
    window->pumpEvents();
    frame();
    settle();
    ASSERT_EQ(window->getViewManager().getFirstResponder(), field.get());
    EXPECT_FALSE(keyboard.isShown());
}

class ProbeDialog final : public UIViewController {
public:
    std::shared_ptr<UIView> onLoadView() override {
        return makeSharedUIView("uiwind9-2#UIView", {40, 40}, {200, 150});
    }
};

TEST_F(UIWindowSDLTest, ARestingPointerShowsTheTooltipAndNewInputFadesIt) {
    auto hinted = makeSharedUIView("uiwind9-3#UIView", {20, 20}, {100, 60});
    UIHelpAnnotation annotation;
    annotation.title = u"Record";
    hinted->setHelpAnnotation(annotation);
    content->addChild(hinted);
    frame();
    UIToolTip& tooltip = *window->getViewManager().getToolTip();
    const auto pass = [this](std::uint32_t ms) { window->update(ms, elapsed += ms); };

    pushMotion(40, 40);
    pushMotion(45, 45); // hovering starts the second's wait
    window->pumpEvents();
    pass(600);
    EXPECT_FALSE(window->isInputIdle());
    pass(600);
    ASSERT_TRUE(window->isInputIdle());
    EXPECT_FALSE(tooltip.isHidden());
    EXPECT_EQ(std::u16string(tooltip.getLabel()->getText().c_str()), u"Record");
    pass(5000);
    EXPECT_TRUE(window->isInputIdle()) << "shown once per rest";

    // Hovering while it is shown hides it after a quarter second; resting 200 ms brings it back.
    pushMotion(50, 50);
    window->pumpEvents();
    pass(200);
    EXPECT_TRUE(window->isInputIdle());
    pass(100);
    EXPECT_FALSE(window->isInputIdle());
    pass(150);
    EXPECT_FALSE(window->isInputIdle());
    pass(100);
    EXPECT_TRUE(window->isInputIdle());

    // A key hides it at the next pass and it stays hidden however long the pointer rests.
    pushKey(SDLK_a);
    window->pumpEvents();
    pass(16);
    EXPECT_FALSE(window->isInputIdle());
    pass(5000);
    EXPECT_FALSE(window->isInputIdle());
    settle();
    EXPECT_TRUE(tooltip.isHidden());

    // Hovering after that waits a quarter second and then 200 ms; a press hides the tooltip again.
    pushMotion(55, 55);
    window->pumpEvents();
    pass(250);
    EXPECT_FALSE(window->isInputIdle());
    pass(200);
    ASSERT_TRUE(window->isInputIdle());
    pushButton(SDL_MOUSEBUTTONDOWN, 55, 55);
    window->pumpEvents();
    pass(16);
    EXPECT_FALSE(window->isInputIdle());
}

// Records the first pointer of every pointer event that reaches it.
class SdlWindowPointerRecorder final : public UIView {
public:
    struct Seen {
        EventType type;
        std::int16_t taps;
        std::int16_t contactSize;
        bool operator==(const Seen&) const = default;
    };
    SdlWindowPointerRecorder() : UIView({0, 40}, {kWindowWidth, kWindowHeight - 40}) {}
    bool onPointerDown(const UIEvent& event) override { return note(event), true; }
    void onPointerMove(const UIEvent& event) override { note(event); }
    void onPointerUp(const UIEvent& event) override { note(event); }
    bool onPointerHover(const UIEvent& event) override { return note(event), true; }
    std::vector<Seen> seen;

private:
    void note(const UIEvent& event) {
        seen.push_back(
            {event.type, event.pointer.pointers[0].clickCount, event.pointer.pointers[0].contactSize});
    }
};

std::ostream& operator<<(std::ostream& out, const SdlWindowPointerRecorder::Seen& seen) {
    return out << "{type " << seen.type << ", taps " << seen.taps << ", contact " << seen.contactSize << "}";
}

TEST_F(UIWindowSDLTest, PressesCountAsTapsWithinTheDoubleClickTimeAndRadius) {
    auto recorder = std::make_shared<SdlWindowPointerRecorder>();
    content->addChild(recorder);
    frame();
    // Events with the time stamps a test chooses (SDL_PushEvent stamps the time of pushing).
    const auto add = [](SDL_Event event, std::uint32_t ms) {
        event.common.timestamp = ms;
        ASSERT_EQ(SDL_PeepEvents(&event, 1, SDL_ADDEVENT, 0, 0), 1) << SDL_GetError();
    };
    const auto mouse = [&](std::uint32_t type, int x, int y, std::uint32_t ms) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = windowId();
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = x;
        event.button.y = y;
        add(event, ms);
    };
    const auto finger = [&](std::uint32_t type, SDL_FingerID id, float x, float y, std::uint32_t ms) {
        SDL_Event event{};
        event.type = type;
        event.tfinger.windowID = windowId();
        event.tfinger.fingerId = id;
        event.tfinger.x = x / float(kWindowWidth);
        event.tfinger.y = y / float(kWindowHeight);
        add(event, ms);
    };
    // Double-click time 500 ms; the radius is 30 points plus the contact size (1 for the mouse).
    struct Case {
        const char* name;
        std::uint32_t after; // ms from the first press to the second
        int dx;              // points between them
        std::int16_t taps;   // of the second press and its release
    };
    const Case cases[] = {
        {"200 ms and 10 points apart", 200, 10, 2},
        {"just inside the radius", 200, 30, 2},
        {"40 points apart", 200, 40, 1},
        {"after the double-click time", 600, 0, 1},
    };
    std::uint32_t base = SDL_GetTicks() + 100000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->seen.clear();
        base += 10000;
        mouse(SDL_MOUSEBUTTONDOWN, 100, 100, base);
        mouse(SDL_MOUSEBUTTONUP, 100, 100, base + 50);
        mouse(SDL_MOUSEBUTTONDOWN, 100 + c.dx, 100, base + c.after);
        mouse(SDL_MOUSEBUTTONUP, 100 + c.dx, 100, base + c.after + 50);
        window->pumpEvents();
        using S = SdlWindowPointerRecorder::Seen;
        EXPECT_EQ(recorder->seen, (std::vector<S>{{UET_PointerDown, 1, 1},
                                                  {UET_PointerUp, 1, 1},
                                                  {UET_PointerDown, c.taps, 1},
                                                  {UET_PointerUp, c.taps, 1}}));
    }

    // A third press goes on counting; moving without movement (in points) is no event.
    recorder->seen.clear();
    base += 10000;
    for (int i = 0; i < 3; ++i) {
        mouse(SDL_MOUSEBUTTONDOWN, 60, 120, base + 150 * i);
        mouse(SDL_MOUSEBUTTONUP, 60, 120, base + 150 * i + 20);
    }
    SDL_Event still{};
    still.type = SDL_MOUSEMOTION;
    still.motion.windowID = windowId();
    still.motion.x = 60;
    still.motion.y = 120;
    add(still, base + 600);
    window->pumpEvents();
    ASSERT_EQ(recorder->seen.size(), 6u);
    EXPECT_EQ(recorder->seen[4].taps, 3);

    // Touches have the smallest contact size, as SDL tells no contact area; a second finger landing where
    // the first tapped continues its series.
    recorder->seen.clear();
    base += 10000;
    finger(SDL_FINGERDOWN, 7, 200, 150, base);
    finger(SDL_FINGERUP, 7, 200, 150, base + 40);
    finger(SDL_FINGERDOWN, 8, 220, 150, base + 250);
    finger(SDL_FINGERUP, 8, 220, 150, base + 290);
    finger(SDL_FINGERDOWN, 9, 290, 150, base + 400); // 70 points from the last: a new series
    finger(SDL_FINGERUP, 9, 290, 150, base + 440);
    window->pumpEvents();
    using S = SdlWindowPointerRecorder::Seen;
    EXPECT_EQ(recorder->seen, (std::vector<S>{{UET_PointerDown, 1, 5},
                                              {UET_PointerUp, 1, 5},
                                              {UET_PointerDown, 2, 5},
                                              {UET_PointerUp, 2, 5},
                                              {UET_PointerDown, 1, 5},
                                              {UET_PointerUp, 1, 5}}));

    // The first sample of a pointer not seen before has nothing to move from: no event.
    recorder->seen.clear();
    finger(SDL_FINGERMOTION, 20, 100, 100, base + 1000);
    window->pumpEvents();
    EXPECT_TRUE(recorder->seen.empty());

    // While a finger is down the mouse is swallowed.
    recorder->seen.clear();
    base += 10000;
    finger(SDL_FINGERDOWN, 10, 200, 150, base);
    mouse(SDL_MOUSEBUTTONDOWN, 60, 60, base + 10);
    mouse(SDL_MOUSEBUTTONUP, 60, 60, base + 20);
    finger(SDL_FINGERUP, 10, 200, 150, base + 30);
    window->pumpEvents();
    EXPECT_EQ(recorder->seen, (std::vector<S>{{UET_PointerDown, 1, 5}, {UET_PointerUp, 1, 5}}));
}

TEST(SdlWindowTouchContactTest, ContactSizesAreHeldBetweenFiveAndTwentyPoints) {
    struct Case {
        float widthPixels;
        float scale;
        std::int16_t size;
    };
    const Case cases[] = {{0, 1, 5},   {3, 1, 5},   {12, 1, 12}, {30, 1, 20},
                          {30, 2, 15}, {60, 2, 20}, {9, 2, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(sdl_window::touchContactSize(c.widthPixels, c.scale), c.size)
            << c.widthPixels << " pixels at scale " << c.scale;
    }
}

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

// A scene of the damage tests: views on the content, then one change between two frames.
struct SdlWindowDamageCase {
    const char* name;
    std::function<void(UIView& content, std::vector<std::shared_ptr<UIView>>& views)> build;
    std::function<void(std::vector<std::shared_ptr<UIView>>& views)> change;
};

std::shared_ptr<UIView> sdlWindowDamageView(UIView& parent, float x, float y, float w, float h,
                                            UIColor colour) {
    auto view = makeSharedUIView("uiwind9-5#UIView", {x, y}, {w, h});
    view->setBackgroundColor(colour);
    parent.addChild(view);
    return view;
}

// A frame drawn only where it changed shows what a whole redraw of the same views shows, and it draws less
// than the whole window.
const gfx::RHIPresentRegion kWholeWindow{0, 0, kWindowWidth, kWindowHeight};
std::array<std::uint32_t, 4> sdlWindowRegion(const gfx::RHIPresentRegion& r) {
    return {r.x, r.y, r.width, r.height};
}

TEST_F(UIWindowSDLTest, AFrameDrawnByItsDamageEqualsAWholeRedraw) {
    const UIColor red{0.8f, 0.1f, 0.1f, 1};
    const UIColor blue{0.1f, 0.3f, 0.6f, 1};
    const UIColor green{0.2f, 0.7f, 0.3f, 1};
    const std::vector<SdlWindowDamageCase> cases = {
        {"a view moved",
         [&](UIView& parent, auto& views) {
             views.push_back(sdlWindowDamageView(parent, 20, 60, 80, 50, red));
         },
         [](auto& views) {
             views[0]->setPosition({50.5f, 75});
         }},
        {"a view hidden",
         [&](UIView& parent, auto& views) {
             views.push_back(sdlWindowDamageView(parent, 20, 60, 80, 50, red));
         },
         [](auto& views) { views[0]->setHidden(true); }},
        {"overlapping views, the lower one recoloured",
         [&](UIView& parent, auto& views) {
             views.push_back(sdlWindowDamageView(parent, 20, 60, 120, 80, red));
             views.push_back(sdlWindowDamageView(parent, 80, 100, 120, 80, blue));
         },
         [&](auto& views) { views[0]->setBackgroundColor(green); }},
        {"overlapping views, the lower one brought to the front",
         [&](UIView& parent, auto& views) {
             views.push_back(sdlWindowDamageView(parent, 20, 60, 120, 80, red));
             views.push_back(sdlWindowDamageView(parent, 80, 100, 120, 80, blue));
         },
         [](auto& views) { views[0]->bringToFront(); }},
        {"a view with a shadow moved",
         [&](UIView& parent, auto& views) {
             views.push_back(sdlWindowDamageView(parent, 40, 70, 80, 50, UIColor{1, 1, 1, 1}));
             views[0]->setShadow({3, 6}, 12, 2, UIColor{0, 0, 0, 0.6f});
         },
         [](auto& views) {
             views[0]->setPosition({90, 110});
         }},
        {"an animation half-way",
         [&](UIView& parent, auto& views) {
             views.push_back(sdlWindowDamageView(parent, 20, 60, 80, 50, red));
         },
         [](auto& views) {
             UIView* view = views[0].get();
             UIAnimation::animate(UIAnimation::manager(), 1.0f, [view](UIAnimationController*) {
                 view->setPosition({150, 120});
                 view->setAlpha(0.25f);
             });
             UIAnimation::manager().advance(0.4f);
         }},
    };
    vg::Context* vector = renderer->context;
    for (const SdlWindowDamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        content->removeAllChildren(false);
        window->setBackgroundColor(UIColor{1, 1, 1, 1});
        content->setBackgroundColor(UIColor{0.9f, 0.9f, 0.9f, 1});
        std::vector<std::shared_ptr<UIView>> views;
        views.push_back(sdlWindowDamageView(*content, 0, 0, kWindowWidth, 32, blue)); // untouched
        std::vector<std::shared_ptr<UIView>> scene;
        c.build(*content, scene);
        window->setNeedsWholeRedraw();
        settle();
        const std::uint64_t drawnBefore = window->framesDrawn();
        const std::uint64_t presentsBefore = window->swapChainDesc().presents;
        c.change(scene);
        frame();
        EXPECT_EQ(window->framesDrawn(), drawnBefore + 1) << "the change is drawn";
        const vg::DamageStats damage = vg::getDamageStats(vector);
        ASSERT_TRUE(damage.limited);
        EXPECT_GT(damage.damage.width, 0);
        EXPECT_LT(int(damage.damage.width) * damage.damage.height, kWindowWidth * kWindowHeight / 2);
        EXPECT_GT(damage.damage.y, 32) << "the bar above the scene is not drawn again";
        // Only the damage went to the window.
        const gfx::RHISwapChainDesc presented = window->swapChainDesc();
        EXPECT_EQ(presented.presents, presentsBefore + 1);
        EXPECT_EQ(
            sdlWindowRegion(presented.lastPresent),
            sdlWindowRegion({damage.damage.x, damage.damage.y, damage.damage.width, damage.damage.height}));
        const std::vector<std::uint8_t> byDamage = shownPixels();

        window->setNeedsWholeRedraw();
        window->render();
        EXPECT_FALSE(vg::getDamageStats(vector).limited);
        EXPECT_EQ(sdlWindowRegion(window->swapChainDesc().lastPresent), sdlWindowRegion(kWholeWindow));
        const std::vector<std::uint8_t> whole = shownPixels();
        ASSERT_EQ(byDamage.size(), whole.size());
        int differing = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            differing += byDamage[i] != whole[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
        UIAnimation::manager().stopAllAnimations();
    }
}

// A window the X server exposed again, or showed after it was hidden, has lost what it showed: its next
// frame is shown whole however little it changed; the frame after it only its damage again.
TEST_F(UIWindowSDLTest, AnExposedOrShownWindowIsShownWhole) {
    std::shared_ptr<UIView> card = addGoldenScene();
    settle();
    for (const std::uint8_t event : {SDL_WINDOWEVENT_EXPOSED, SDL_WINDOWEVENT_SHOWN}) {
        SCOPED_TRACE(int(event));
        SDL_Event notice{};
        notice.type = SDL_WINDOWEVENT;
        notice.window.windowID = windowId();
        notice.window.event = event;
        ASSERT_EQ(SDL_PushEvent(&notice), 1) << SDL_GetError();
        window->pumpEvents();
        card->setBackgroundColor(UIColor{0.2f, 0.7f, 0.3f, 1});
        frame();
        ASSERT_TRUE(vg::getDamageStats(renderer->context).limited);
        EXPECT_EQ(sdlWindowRegion(window->swapChainDesc().lastPresent), sdlWindowRegion(kWholeWindow));
        card->setBackgroundColor(UIColor{1, 1, 1, 1});
        frame();
        EXPECT_LT(window->swapChainDesc().lastPresent.width, std::uint32_t(kWindowWidth));
    }
}

// Nothing changed: a forced frame draws none of the views again and copies nothing to the window (a present
// of an unchanged frame would copy the whole buffer), and the window still shows them.
TEST_F(UIWindowSDLTest, AnUnchangedWindowIsNotDrawnAgain) {
    addGoldenScene();
    settle();
    const std::vector<std::uint8_t> before = shownPixels();
    const std::uint64_t presents = window->swapChainDesc().presents;
    window->setNeedsRedraw();
    frame();
    const vg::DamageStats damage = vg::getDamageStats(renderer->context);
    ASSERT_TRUE(damage.limited);
    EXPECT_EQ(damage.damage.width, 0);
    EXPECT_EQ(damage.drawsSubmitted, 0u);
    EXPECT_GT(damage.drawsSkipped, 0u);
    EXPECT_EQ(window->swapChainDesc().presents, presents);
    EXPECT_EQ(shownPixels(), before);

    // A whole redraw asked for is still shown whole.
    window->setNeedsWholeRedraw();
    frame();
    EXPECT_EQ(window->swapChainDesc().presents, presents + 1);
    EXPECT_EQ(sdlWindowRegion(window->swapChainDesc().lastPresent), sdlWindowRegion(kWholeWindow));
    EXPECT_EQ(shownPixels(), before);
}

// A view that opaque views drawn after it cover is left out where they cover it, and the window shows what
// it would show with it drawn: the colours at the lower view's edges and middle are those of the views on
// top there, or the lower view's where they leave it, or a blend under a translucent one.
TEST_F(UIWindowSDLTest, WhatOpaqueViewsCoverIsLeftOutAndTheWindowShowsTheSame) {
    const UIColor red{0.8f, 0.1f, 0.1f, 1};
    const UIColor blue{0.1f, 0.3f, 0.6f, 1};
    using Pixel = std::array<std::uint8_t, 3>;
    const Pixel redPixel{204, 25, 25};
    const Pixel bluePixel{25, 76, 153};
    struct Probe {
        int x, y;
        Pixel expected;
    };
    // Blue views (x, y, width, height) over a red lower view that covers columns 40 to 159 and rows 60 to
    // 139, or under it when `coversFirst`.
    struct Case {
        const char* name;
        std::vector<std::array<float, 4>> covers;
        bool coversFirst;
        float coverAlpha;
        bool lowerHidden;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"covered exactly",
         {{40, 60, 120, 80}},
         false,
         1,
         true,
         {{40, 60, bluePixel}, {159, 139, bluePixel}, {100, 100, bluePixel}}},
        {"covered by two views side by side",
         {{40, 60, 60, 80}, {100, 60, 60, 80}},
         false,
         1,
         true,
         {{99, 100, bluePixel}, {100, 100, bluePixel}, {159, 139, bluePixel}}},
        {"all but its last column covered",
         {{40, 60, 119, 80}},
         false,
         1,
         false,
         {{158, 100, bluePixel}, {159, 100, redPixel}, {159, 60, redPixel}, {159, 139, redPixel}}},
        {"covered but for a hole between two views",
         {{40, 60, 50, 80}, {110, 60, 50, 80}},
         false,
         1,
         false,
         {{89, 100, bluePixel}, {90, 100, redPixel}, {109, 139, redPixel}, {110, 100, bluePixel}}},
        {"the cover drawn first",
         {{40, 60, 120, 80}},
         true,
         1,
         false,
         {{40, 60, redPixel}, {100, 100, redPixel}}},
        {"a translucent cover", {{40, 60, 120, 80}}, false, 0.5f, false, {}},
    };
    const auto addCovers = [&](const Case& c) {
        for (const std::array<float, 4>& r : c.covers) {
            sdlWindowDamageView(*content, r[0], r[1], r[2], r[3], blue)->setAlpha(c.coverAlpha);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        content->removeAllChildren(false);
        window->setBackgroundColor(UIColor{1, 1, 1, 1});
        content->setBackgroundColor(UIColor{0.9f, 0.9f, 0.9f, 1});
        if (c.coversFirst) {
            addCovers(c);
        }
        const std::shared_ptr<UIView> lowerView = sdlWindowDamageView(*content, 40, 60, 120, 80, red);
        if (!c.coversFirst) {
            addCovers(c);
        }
        window->setNeedsWholeRedraw();
        settle();
        // The content view hides the window's background in every case; the lower view is hidden too
        // when nothing of it is left.
        window->setNeedsWholeRedraw();
        window->render();
        const vg::DamageStats whole = vg::getDamageStats(renderer->context);
        EXPECT_GE(whole.meshesHidden, c.lowerHidden ? 2u : 1u);
        const std::vector<std::uint8_t> shown = shownPixels();
        const auto at = [&](int x, int y) {
            const std::uint8_t* p = shown.data() + (std::size_t(y) * kWindowWidth + std::size_t(x)) * 4;
            return Pixel{p[0], p[1], p[2]};
        };
        for (const Probe& probe : c.probes) {
            EXPECT_EQ(at(probe.x, probe.y), probe.expected) << probe.x << ", " << probe.y;
        }
        if (c.probes.empty()) {
            const Pixel blend = at(100, 100);
            EXPECT_NE(blend, redPixel);
            EXPECT_NE(blend, bluePixel);
            EXPECT_NEAR(blend[0], (204 + 25) / 2, 3) << "half of each";
            EXPECT_NEAR(blend[2], (25 + 153) / 2, 3);
        }
        // Drawn by its damage after the lower view changed colour, the window shows the same again.
        const std::uint64_t drawn = window->framesDrawn();
        lowerView->setBackgroundColor(UIColor{0.2f, 0.7f, 0.3f, 1});
        frame();
        lowerView->setBackgroundColor(red);
        frame();
        EXPECT_EQ(window->framesDrawn(), drawn + 2);
        EXPECT_EQ(shownPixels(), shown);
    }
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
        // The whole window, taken between frames, equals what XGetImage reads inside the window's frame.
        std::shared_ptr<UIBitmap> whole = window->createScreenshot(nullptr, 2);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(whole->size().width, kWindowWidth);
        EXPECT_EQ(whole->size().height, kWindowHeight);
        const std::vector<std::uint8_t> pixels = testing_support::screenshotPixels(*whole);
        ASSERT_EQ(pixels.size(), shown.size());
        // The window's own frame line and resize grip do not belong to the views.
        const auto inside = [](const std::vector<std::uint8_t>& all) {
            std::vector<std::uint8_t> kept;
            for (int y = 2; y < kWindowHeight - 16; ++y) {
                const auto* begin = all.data() + (std::size_t(y) * kWindowWidth + 2) * 4;
                kept.insert(kept.end(), begin, begin + (kWindowWidth - 4) * 4);
            }
            return kept;
        };
        const testing_support::Difference d = testing_support::compare(inside(shown), inside(pixels));
        EXPECT_EQ(d.pixelsOver64, 0);
        EXPECT_LT(d.mean, 0.5);
        testing_support::expectGolden(pixels, kWindowWidth, kWindowHeight, "ui_window_sdl_screenshot");

        // One view: its own rectangle of the window, at the bitmap's origin.
        std::shared_ptr<UIBitmap> cardShot = window->createScreenshot(card.get(), 2);
        ASSERT_NE(cardShot, nullptr);
        const std::vector<std::uint8_t> cardPixels = testing_support::screenshotPixels(*cardShot);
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

// A picture of the render system drawn in every frame, as a video view draws its newest picture.
class SdlWindowPictureView final : public UIView {
public:
    SdlWindowPictureView(gfx::ResourceHandle picture)
        : UIView(math::vec2{20, 60}, UISize{40, 40}), picture_(picture) {}
    void onDraw(UIDrawContext& context) override {
        context.drawBitmap(int(picture_.id), 2, 2, UIRect{0, 0, 40, 40}, UIRect{0, 0, 1, 1}, 1.0f, 0.0f);
    }

private:
    gfx::ResourceHandle picture_;
};

TEST_F(UIWindowSDLTest, APictureDrawnInEveryFrameIsStillShownAfterMoreFramesThanTheDeviceHasDescriptors) {
    window->detachGraphics();
    UIGraphicsContextImpl graphics(renderer, nullptr, nullptr);
    graphics.initialize();
    ASSERT_TRUE(window->attachGraphics(renderer, &graphics, nullptr));
    window->setBackgroundColor(UIColor{1, 1, 1, 1});
    content->setBackgroundColor(UIColor{1, 1, 1, 1});

    std::vector<std::uint8_t> green;
    for (int i = 0; i < 4; ++i) {
        green.insert(green.end(), {0, 200, 0, 255});
    }
    gfx::ImageDescriptor desc;
    desc.desc.format = gfx::ERHIFormat::RGBA8_UNORM;
    desc.desc.width = 2;
    desc.desc.height = 2;
    desc.desc.usage = gfx::kRHITextureUsageSampled;
    gfx::RHISubresourceData data;
    data.data = green.data();
    data.byteSize = green.size();
    data.rowPitch = 8;
    data.slicePitch = green.size();
    gfx::ResourceContext* resources = gfx::rsAcquireResourceContext();
    gfx::ResourceHandle picture = gfx::rsCreateImage(resources, desc, &data, 1);
    ASSERT_TRUE(gfx::rsCommitResourceContext(resources));
    ASSERT_TRUE(picture.valid());
    auto view = std::make_shared<SdlWindowPictureView>(picture);
    content->addChild(view);

    // Each frame wraps the picture for drawing anew; the device holds 1,024 such descriptors.
    for (int i = 0; i < 1100; ++i) {
        window->setNeedsRedraw();
        frame();
    }
    const std::vector<std::uint8_t> shown = shownPixels();
    const std::uint8_t* centre = shown.data() + (std::size_t(80) * kWindowWidth + 40) * 4;
    EXPECT_LT(centre[0], 40);
    EXPECT_GT(centre[1], 160);
    EXPECT_LT(centre[2], 40);

    view->removeFromParent(true);
    view.reset();
    window->detachGraphics();
    graphics.uninitialize();
    EXPECT_TRUE(gfx::rsDestroyResources(1, &picture));
}

// A small RGBA picture of one colour, sampled.
gfx::ResourceHandle sdlWindowColourImage(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 16; ++i) {
        pixels.insert(pixels.end(), {r, g, b, 255});
    }
    return testing_support::GlRenderTest::createImage(gfx::ERHIFormat::RGBA8_UNORM, 4, 4, pixels, 16);
}

// A video view's picture is drawn by image processing into an image of its own, which the window draws in
// every frame: the window draws that area again only after a new picture was drawn into it, and then only
// that area, showing what a whole redraw shows.
TEST_F(UIWindowSDLTest, AVideoPictureIsDrawnAgainOnlyWhenANewPictureArrived) {
    window->detachGraphics();
    UIGraphicsContextImpl graphics(renderer, nullptr, nullptr);
    graphics.initialize();
    ASSERT_TRUE(window->attachGraphics(renderer, &graphics, nullptr));
    gfx::ImageProcessing* processing = gfx::createImageProcessingRHI(nullptr, nullptr);
    ASSERT_NE(processing, nullptr);
    gfx::ImageProcessingBlit* blit = gfx::createImageProcessingBlitRHI(nullptr, processing);
    ASSERT_NE(blit, nullptr);
    const gfx::ResourceHandle sources[2] = {sdlWindowColourImage(0, 200, 0), sdlWindowColourImage(200, 0, 0)};
    gfx::ProcessingTargetImage picture;
    ASSERT_TRUE(picture.ensure(*processing, 4, 4, gfx::ERHIFormat::RGBA8_UNORM,
                               gfx::kRHITextureUsageSampled | gfx::kRHITextureUsageRenderTarget));
    const auto drawPicture = [&](gfx::ResourceHandle source) {
        gfx::BlitInput input;
        input.image = source;
        input.source = {0, 0, 4, 4};
        gfx::ImageProcessingJobId job = gfx::kImageProcessingNoJob;
        blit->createBlitJob(job, input);
        ASSERT_NE(job, gfx::kImageProcessingNoJob);
        processing->queueJob(job, picture.target, {0, 0, 4, 4}, 0);
        processing->processInputs();
    };
    window->setBackgroundColor(UIColor{1, 1, 1, 1});
    content->setBackgroundColor(UIColor{0.9f, 0.9f, 0.9f, 1});
    auto view = std::make_shared<SdlWindowPictureView>(gfx::ResourceHandle{picture.image});
    content->addChild(view);
    drawPicture(sources[0]);
    window->setNeedsWholeRedraw();
    settle();
    const vg::Context* vector = renderer->context;
    const auto centre = [&](const std::vector<std::uint8_t>& pixels) {
        const std::uint8_t* p = pixels.data() + (std::size_t(80) * kWindowWidth + 40) * 4;
        return std::vector<std::uint8_t>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(centre(shownPixels()), (std::vector<std::uint8_t>{0, 200, 0}));

    // No new picture: nothing is drawn again.
    window->setNeedsRedraw();
    frame();
    vg::DamageStats damage = vg::getDamageStats(vector);
    ASSERT_TRUE(damage.limited);
    EXPECT_EQ(damage.damage.width, 0);
    EXPECT_EQ(damage.drawsSubmitted, 0u);

    // A new picture: its area alone, as a whole redraw shows it.
    drawPicture(sources[1]);
    window->setNeedsRedraw();
    frame();
    damage = vg::getDamageStats(vector);
    ASSERT_TRUE(damage.limited);
    EXPECT_GT(damage.damage.width, 0);
    EXPECT_GE(damage.damage.x, 18);
    EXPECT_GE(damage.damage.y, 58);
    EXPECT_LE(damage.damage.right(), 62);
    EXPECT_LE(damage.damage.bottom(), 102);
    const std::vector<std::uint8_t> byDamage = shownPixels();
    EXPECT_EQ(centre(byDamage), (std::vector<std::uint8_t>{200, 0, 0}));
    window->setNeedsWholeRedraw();
    window->render();
    EXPECT_FALSE(vg::getDamageStats(vector).limited);
    EXPECT_EQ(byDamage, shownPixels());

    view->removeFromParent(true);
    view.reset();
    window->detachGraphics();
    graphics.uninitialize();
    picture.release(processing);
    gfx::destroyImageProcessingBlit(blit);
    gfx::destroyImageProcessing(processing);
    EXPECT_TRUE(gfx::rsDestroyResources(2, sources));
}

// A view drawn through a cached surface is drawn into the window again only in a frame that draws its
// surface anew: a change elsewhere leaves its area alone, a change of its own redraws that area, and both
// show what a whole redraw shows.
TEST_F(UIWindowSDLTest, ACachedViewIsDrawnAgainOnlyWhenItsSurfaceIsDrawnAnew) {
    window->detachGraphics();
    UIGraphicsContextImpl graphics(renderer, nullptr, nullptr);
    graphics.initialize();
    ASSERT_TRUE(window->attachGraphics(renderer, &graphics, nullptr));
    window->setBackgroundColor(UIColor{1, 1, 1, 1});
    content->setBackgroundColor(UIColor{0.9f, 0.9f, 0.9f, 1});
    const UIColor red{0.8f, 0.1f, 0.1f, 1};
    const UIColor blue{0.1f, 0.3f, 0.6f, 1};
    auto cached = sdlWindowDamageView(*content, 20, 60, 100, 80, red);
    cached->setCacheRenderMode(CRM_Bitmap);
    auto other = sdlWindowDamageView(*content, 200, 150, 40, 40, blue);
    window->setNeedsWholeRedraw();
    settle();
    const vg::Context* vector = renderer->context;
    const auto expectWholeRedrawShows = [&](const std::vector<std::uint8_t>& byDamage) {
        window->setNeedsWholeRedraw();
        window->render();
        EXPECT_FALSE(vg::getDamageStats(vector).limited);
        EXPECT_EQ(byDamage, shownPixels());
    };

    other->setBackgroundColor(red);
    frame();
    vg::DamageStats damage = vg::getDamageStats(vector);
    ASSERT_TRUE(damage.limited);
    EXPECT_GE(damage.damage.x, 190) << "the cached view is not drawn again";
    EXPECT_GE(damage.damage.y, 140);
    expectWholeRedrawShows(shownPixels());

    cached->setBackgroundColor(blue);
    frame();
    damage = vg::getDamageStats(vector);
    ASSERT_TRUE(damage.limited);
    EXPECT_LE(damage.damage.x, 20);
    EXPECT_LE(damage.damage.y, 60);
    EXPECT_LE(damage.damage.right(), 122);
    EXPECT_LE(damage.damage.bottom(), 142);
    const std::vector<std::uint8_t> byDamage = shownPixels();
    const std::uint8_t* centre = byDamage.data() + (std::size_t(100) * kWindowWidth + 70) * 4;
    EXPECT_LT(centre[0], 60) << "the cached view shows its new colour";
    EXPECT_GT(centre[2], 120);
    expectWholeRedrawShows(byDamage);

    cached->removeFromParent(true);
    other->removeFromParent(true);
    window->detachGraphics();
    graphics.uninitialize();
}

// The first frame draws the first screen only; the pipelines of the other paints are primed in one frame
// after it, at the next pass, also when nothing changed; then an idle window draws nothing.
TEST_F(UIWindowSDLTest, PrimesThePipelinesInTheFrameAfterTheFirst) {
    window->setNeedsRedraw();
    frame();
    ASSERT_EQ(window->framesDrawn(), 1u);
    frame();
    EXPECT_EQ(window->framesDrawn(), 2u);
    frame();
    frame();
    EXPECT_EQ(window->framesDrawn(), 2u);
}

// Display 0 is the window's at the start; display 1 stands for a denser one it is moved to.
class UIWindowSDLScaleTest : public UIWindowSDLTest {
protected:
    UIWindowSDLScaleTest() {
        displayScales = [](int display) {
            return display == 1 ? app::DisplayScales{1.5f, 2.0f} : app::DisplayScales{1.0f, 1.25f};
        };
    }
    void expectSize(int width, int height, float scale) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window->getSdlWindow(), &w, &h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_FLOAT_EQ(window->getScale(), scale);
        EXPECT_EQ(window->getRootView()->getSize().width, static_cast<float>(int(float(w) / scale)));
    }
};

TEST_F(UIWindowSDLScaleTest, TheWindowKeepsItsSizeInPointsAndFallsBackToTheUsableArea) {
    // The X server's 640 x 480 screen is the usable area.
    EXPECT_TRUE(window->setScale(2.0f));
    expectSize(640, 480, 2.0f);
    EXPECT_EQ(window->getRootView()->getSize().height, kWindowHeight);
    EXPECT_TRUE(window->setScale(1.6f, true)); // snapped to 1.5
    expectSize(480, 360, 1.5f);
    // 960 x 720 does not fit: the scale at which the minimum size fits (at most the system scale, 1 here)
    // and the whole area.
    EXPECT_TRUE(window->setScale(3.0f));
    expectSize(640, 480, 1.0f);
    EXPECT_FALSE(window->setScale(0.0f));
}

TEST_F(UIWindowSDLScaleTest, AWindowMovedToADisplayOfAnotherDensityTakesItsScale) {
    const auto moveTo = [this](int display) {
        SDL_Event moved{};
        moved.type = SDL_WINDOWEVENT;
        moved.window.windowID = windowId();
        moved.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
        moved.window.data1 = display;
        ASSERT_EQ(SDL_PushEvent(&moved), 1);
        window->pumpEvents();
    };
    moveTo(1);
    expectSize(480, 360, 1.5f);
    EXPECT_EQ(window->getRootView()->getSize().height, kWindowHeight);
    moveTo(0);
    expectSize(kWindowWidth, kWindowHeight, 1.0f);
}

// The window's clock is the test's: SDL_WINDOWEVENT_HIT_TEST and presses carry its time stamps.
class UIWindowSDLCaptionTest : public UIWindowSDLTest {
protected:
    UIWindowSDLCaptionTest() {
        clock = [this] { return now; };
    }
    void add(SDL_Event event, std::uint32_t ms) {
        event.common.timestamp = ms;
        ASSERT_EQ(SDL_PeepEvents(&event, 1, SDL_ADDEVENT, 0, 0), 1) << SDL_GetError();
    }
    // A press that SDL turns into moving the window: it asks the hit test, then reports the hit.
    void pressThatMoves(int x, int y, std::uint32_t ms) {
        now = ms;
        ASSERT_EQ(window->hitTest(x, y), SDL_HITTEST_DRAGGABLE);
        SDL_Event hit{};
        hit.type = SDL_WINDOWEVENT;
        hit.window.windowID = windowId();
        hit.window.event = SDL_WINDOWEVENT_HIT_TEST;
        add(hit, ms);
        window->pumpEvents();
    }
    // A press the hit test answers: moving the window, or a click that SDL delivers.
    int press(int x, int y, std::uint32_t ms) {
        now = ms;
        const int result = window->hitTest(x, y);
        if (result == SDL_HITTEST_NORMAL) {
            for (std::uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
                SDL_Event event{};
                event.type = type;
                event.button.windowID = windowId();
                event.button.button = SDL_BUTTON_LEFT;
                event.button.x = x;
                event.button.y = y;
                add(event, ms + 30);
            }
            window->pumpEvents();
        }
        return result;
    }
    std::uint32_t now = 0;
};

TEST_F(UIWindowSDLCaptionTest, ADoubleClickOnTheCaptionBandTogglesMaximise) {
    auto views = addProbe(*content, 0, 0, kWindowWidth, kWindowHeight, "views");
    frame();
    // The second press within the double-click time and 31 points: maximised, and the views saw nothing.
    pressThatMoves(100, 10, 1000);
    EXPECT_EQ(press(110, 14, 1200), SDL_HITTEST_NORMAL);
    EXPECT_EQ(window->getWindowMode().mode, 1);
    EXPECT_TRUE(log.empty());
    // Again: back to windowed.
    pressThatMoves(100, 10, 5000);
    EXPECT_EQ(press(100, 10, 5300), SDL_HITTEST_NORMAL);
    EXPECT_EQ(window->getWindowMode().mode, 0);
    EXPECT_TRUE(log.empty());

    // Too late, too far, or below the band: the window moves again or the press goes to the views.
    pressThatMoves(100, 10, 9000);
    EXPECT_EQ(press(100, 10, 9600), SDL_HITTEST_DRAGGABLE);
    pressThatMoves(100, 10, 12000);
    EXPECT_EQ(press(140, 10, 12100), SDL_HITTEST_DRAGGABLE);
    pressThatMoves(100, 10, 15000);
    EXPECT_EQ(press(100, 50, 15100), SDL_HITTEST_NORMAL);
    EXPECT_EQ(window->getWindowMode().mode, 0);
    const auto presses = std::count_if(log.begin(), log.end(), [](const std::string& entry) {
        return entry == "views:down" || entry == "views:up";
    });
    EXPECT_EQ(presses, 2) << "only the press below the band reached the views";

    // The tablet presentation keeps its full screen.
    window->setPresentation(2);
    log.clear();
    pressThatMoves(100, 10, 20000);
    EXPECT_EQ(press(100, 10, 20100), SDL_HITTEST_DRAGGABLE);
    EXPECT_EQ(window->getWindowMode().mode, 2);
}

TEST_F(UIWindowSDLCaptionTest, AButtonInTheCaptionBandTakesThePressAndTheRestOfTheBandMovesTheWindow) {
    auto views = addProbe(*content, 0, 0, kWindowWidth, kWindowHeight, "views");
    auto button =
        ui::makeSharedView<ui::UIButton>("sdlcap-1#UIButton", math::vec2{80, 4}, UISize{40, 20}, u"Go");
    int clicks = 0;
    button->onClicked = [&clicks](ui::UIButton*, const ui::UIEvent&) { ++clicks; };
    content->addChild(button);
    frame();
    EXPECT_EQ(window->hitTest(40, 10), SDL_HITTEST_DRAGGABLE);
    EXPECT_EQ(press(100, 14, 1000), SDL_HITTEST_NORMAL);
    frame();
    EXPECT_EQ(clicks, 1);
    // A hidden or disabled button leaves the band to the window.
    button->setEnabled(false);
    EXPECT_EQ(window->hitTest(100, 14), SDL_HITTEST_DRAGGABLE);
    button->setEnabled(true);
    button->setHidden(true);
    EXPECT_EQ(window->hitTest(100, 14), SDL_HITTEST_DRAGGABLE);
}

// Pixels of the window as RGB.
std::uint32_t sdlWindowTestPixel(const std::vector<std::uint8_t>& pixels, int x, int y) {
    const std::size_t at = (std::size_t(y) * kWindowWidth + std::size_t(x)) * 4;
    return (std::uint32_t(pixels[at]) << 16) | (std::uint32_t(pixels[at + 1]) << 8) | pixels[at + 2];
}

TEST_F(UIWindowSDLTest, TheWindowDrawsItsFrameAndGripAndTabHighlightsTheFocusedView) {
    window->setBackgroundColor(UIColor{1, 1, 1, 1});
    content->setBackgroundColor(UIColor{1, 1, 1, 1});
    auto a = addProbe(*content, 40, 80, 100, 40, "a");
    auto b = addProbe(*content, 180, 80, 100, 40, "b");
    a->setSelfAsNextResponder();
    b->setSelfAsNextResponder();
    a->takesKeys = b->takesKeys = false;
    frame();
    constexpr std::uint32_t kWhite = 0xFFFFFF;
    std::vector<std::uint8_t> shown = shownPixels();
    // The frame line along every edge, the grip's three strokes in the bottom-right corner.
    EXPECT_NE(sdlWindowTestPixel(shown, 0, kWindowHeight / 2), kWhite);
    EXPECT_NE(sdlWindowTestPixel(shown, kWindowWidth - 1, kWindowHeight / 2), kWhite);
    EXPECT_NE(sdlWindowTestPixel(shown, kWindowWidth / 2, kWindowHeight - 1), kWhite);
    int grip = 0;
    for (int y = kWindowHeight - 14; y < kWindowHeight - 2; ++y) {
        for (int x = kWindowWidth - 14; x < kWindowWidth - 2; ++x) {
            grip += sdlWindowTestPixel(shown, x, y) != kWhite ? 1 : 0;
        }
    }
    EXPECT_GT(grip, 6);
    EXPECT_EQ(sdlWindowTestPixel(shown, 39, 100), kWhite) << "no focus frame yet";

    click(50, 90);
    window->pumpEvents();
    frame();
    EXPECT_EQ(sdlWindowTestPixel(shownPixels(), 39, 100), kWhite) << "a press shows no focus frame";
    pushKey(SDLK_TAB);
    window->pumpEvents();
    ASSERT_EQ(window->getViewManager().getFirstResponder(), b.get());
    ASSERT_TRUE(window->isKeyboardFocusHighlighted());
    frame();
    shown = shownPixels();
    EXPECT_NE(sdlWindowTestPixel(shown, 179, 100), kWhite);
    EXPECT_NE(sdlWindowTestPixel(shown, 230, 120), kWhite);
    pushMotion(10, 200);
    pushMotion(12, 200); // hovering ends it
    window->pumpEvents();
    EXPECT_FALSE(window->isKeyboardFocusHighlighted());
    frame();
    EXPECT_EQ(sdlWindowTestPixel(shownPixels(), 179, 100), kWhite);
}

} // namespace
