// The application object in this process, on an X server of the test's own: its main loop drives the
// window, the screen driver's queued input travels the real event path to views, and a close waits for the
// subscribers that refuse it.

#include "app/platform/application.h"
#include "app/platform/application_common.h"
#include "app/platform/screen_driver.h"
#include "app/platform/ui_window_sdl.h"
#include "app/settings/user_preferences.h"
#include "io/io_manager_linux.h"
#include "map/tile_data_provider.h"
#include "map/tile_renderer.h"
#include "scn/scene.h"
#include "support/xvfb_server.h"
#include "sys/app_state.h"
#include "ui/button.h"
#include "ui/drag_and_drop.h"
#include "ui/help_layout_pane.h"
#include "ui/help_overlay.h"
#include "ui/label.h"
#include "ui/text_field.h"
#include "ui/view_manager_impl.h"
#include "utils/memory.h"
#include "utils/string.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ui;

constexpr int kAppTestTimeoutMs = 20000;

testing_support::XvfbServer gAppTestServer;

// Counts what a drag does to it.
class AppTestDragProbe final : public UIView {
public:
    AppTestDragProbe() : UIView({300, 300}, {120, 120}) {}
    bool onPointerDown(const UIEvent&) override { return ++downs, true; }
    void onPointerMove(const UIEvent& event) override {
        ++moves;
        path.push_back(convertFromWindow(event.firstPointer().position()));
    }
    void onPointerUp(const UIEvent&) override { ++ups; }
    int downs = 0;
    int moves = 0;
    int ups = 0;
    std::vector<math::vec2> path; // view units, in the probe
};

// Keeps the wheel turns that reach it: where (window units) and by how much.
class AppTestWheelProbe final : public UIView {
public:
    AppTestWheelProbe() : UIView({300, 300}, {120, 120}) {}
    bool onEvent(const UIEvent& event) override {
        if (event.type != UET_Wheel || !isEventInside(event, false)) {
            return false;
        }
        turns.push_back({float(event.wheel.x), float(event.wheel.y), event.wheel.deltaY});
        return true;
    }
    std::vector<std::vector<float>> turns;
};

class ApplicationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // The GL driver is unloaded with the window's display; what it still holds would then look leaked.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        ASSERT_TRUE(gAppTestServer.start("1024x768x24"));
    }
    static void TearDownTestSuite() { gAppTestServer.stop(); }

    void SetUp() override {
        char pattern[] = "/tmp/kv-app-XXXXXX";
        home_ = mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            setenv(name, home_.c_str(), 1);
        }
        ASSERT_NO_FATAL_FAILURE(startApplication());
        window = application->getWindow();
        content = window->getViewManager().getContentViewShared();
        driver = std::make_unique<app::ScreenDriver>(*window, [this] { onePass(); });
    }
    // The application with the test's fonts and shaders, in the environment's folders.
    void startApplication() {
        app::ApplicationDescription description;
        description.fontFolder = KV_FONT_DIR;
        description.shaderFolder = KV_RENDER_SHADER_DIR;
        std::string error;
        application = app::LinuxApp::create(description, &error);
        ASSERT_NE(application, nullptr) << error;
    }
    void TearDown() override {
        driver.reset();
        content.reset();
        application.reset();
        std::filesystem::remove_all(home_);
    }

    void onePass() {
        const bool once = true;
        application->run(&once);
    }

    std::string home_;
    std::unique_ptr<app::LinuxApp> application;
    UIWindowSDL* window = nullptr;
    std::shared_ptr<UIView> content;
    std::unique_ptr<app::ScreenDriver> driver;
};

TEST(SnapScaleTest, RoundsDownToTheScalesTheViewsAreDrawnAt) {
    const struct {
        float in;
        float out;
    } cases[] = {{0.5f, 1.0f}, {1.0f, 1.0f},  {1.3f, 1.25f}, {1.548f, 1.5f}, {1.99f, 1.75f},
                 {2.0f, 2.0f}, {2.16f, 2.0f}, {2.5f, 2.4f},  {2.9f, 2.8f},   {3.0f, 3.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(app::snapScale(c.in), c.out) << c.in;
    }
}

TEST_F(ApplicationTest, OpensItsWindowAtTheInitialSizeAndRunsOnePassWhenAsked) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window->getSdlWindow(), &width, &height);
    EXPECT_EQ(width, static_cast<int>(768 * window->getScale()));
    EXPECT_EQ(height, static_cast<int>(560 * window->getScale()));
    EXPECT_NE(SDL_GetWindowFlags(window->getSdlWindow()) & SDL_WINDOW_BORDERLESS, 0u);
    const std::uint64_t before = application->passCount();
    onePass();
    EXPECT_EQ(application->passCount(), before + 1);
}

// The help overlay's corner button ("Corporate Information") opens the about dialog.
TEST_F(ApplicationTest, TheHelpOverlaysCornerButtonOpensTheAboutDialog) {
    UIViewManagerImpl& manager = window->getViewManager();
    manager.showHelp(content);
    ASSERT_TRUE(driver->waitUntil(
        [&] { return manager.getHelpOverlay() != nullptr && manager.getHelpOverlay()->isShown(); },
        kAppTestTimeoutMs));
    UIButton* corner = manager.getHelpOverlay()->getPane()->getCornerButton();
    ASSERT_NE(corner, nullptr) << "the overlay offers the company information";
    EXPECT_EQ(app::ScreenDriver::textOf(*corner), "Corporate Information");
    EXPECT_EQ(driver->find("appabo0-1#UIButton"), nullptr);
    corner->onClicked(corner, UIEvent{});
    EXPECT_TRUE(
        driver->waitUntil([&] { return driver->find("appabo0-1#UIButton") != nullptr; }, kAppTestTimeoutMs))
        << "the about dialog is shown";
}

TEST_F(ApplicationTest, RestoresThePlacementTheWindowHadWhenItEnded) {
    ASSERT_TRUE(window->setFrame(37, 29, 900, 640));
    ASSERT_TRUE(driver->waitUntil(
        [&] {
            const UIWindowFrame frame = window->getFrame();
            return frame.width == 900 && frame.height == 640;
        },
        kAppTestTimeoutMs));
    const UIWindowFrame before = window->getFrame();
    app::UserPreferences preferences;
    app::saveWindowPlacement(preferences, *window);
    EXPECT_EQ(preferences.placementLength, app::kPlacementRecordLength);
    EXPECT_EQ(preferences.showCommand, app::kShowNormal);
    EXPECT_EQ(preferences.viewState, 0);
    // Kept at scale 1.
    EXPECT_EQ(preferences.normalRect[2] - preferences.normalRect[0],
              static_cast<int>(900 / window->getScale()));
    driver.reset();
    application.reset();

    ASSERT_NO_FATAL_FAILURE(startApplication());
    window = application->getWindow();
    // A window that was minimised opens as a normal one.
    preferences.showCommand = app::kShowMinimized;
    app::restoreWindowPlacement(preferences, *window);
    const UIWindowFrame after = window->getFrame();
    EXPECT_EQ(after.width, 900);
    EXPECT_EQ(after.height, 640);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_FALSE(window->getWindowMode().minimised);
}

TEST_F(ApplicationTest, CreatesEveryServiceAndCountsTheFrames) {
    app::ApplicationServices& services = application->getServices();
    EXPECT_NE(services.proxySettings, nullptr);
    EXPECT_TRUE(services.httpStarted);
    EXPECT_NE(services.imageProcessing, nullptr);
    EXPECT_NE(services.imageBlit, nullptr);
    EXPECT_NE(services.imageConvert, nullptr);
    EXPECT_NE(services.imageDewarp, nullptr);
    EXPECT_NE(services.renderScene, nullptr);
    EXPECT_NE(services.audioManager, nullptr);
    EXPECT_NE(services.discovery, nullptr);
    EXPECT_NE(services.deviceManager, nullptr);
    EXPECT_NE(services.exportManager, nullptr);
    EXPECT_NE(services.videoManager, nullptr);
    EXPECT_NE(services.lobbyManager, nullptr);
    EXPECT_NE(services.filePicker, nullptr);
    ASSERT_NE(services.tileDataProvider, nullptr);
    ASSERT_NE(services.tileRenderer, nullptr);
    ASSERT_NE(services.scene, nullptr);
    EXPECT_TRUE(services.tileDataProvider->hasTileCache()) << "in the local application-data folder";
    // The scene's renderables wait in the render scene; without a view nothing is drawn or asked for.
    EXPECT_GE(services.renderScene->getRenderableCount(), 3u);
    const std::uint64_t frames = services.frameCounter;
    for (int pass = 0; pass < 3; ++pass) {
        onePass();
    }
    EXPECT_EQ(services.frameCounter, frames + 3);
    EXPECT_EQ(services.renderScene->getViewCount(), 0u);
    EXPECT_EQ(services.scene->getMapView(), nullptr);
    EXPECT_EQ(services.tileRenderer->quads2D, 0u);
    EXPECT_EQ(services.tileDataProvider->queuedRequests(), 0);
    EXPECT_EQ(services.tileDataProvider->tilesInFlight(), 0);
}

TEST_F(ApplicationTest, ATileCacheLeftInTheDataFolderIsDeletedAtStart) {
    utils::InlineString<1024> former;
    ASSERT_TRUE(application->getServices().io->pathInLocation(io::kLocationApplicationData,
                                                              "tiledataprovider.cache", former));
    driver.reset();
    content.reset();
    application.reset();
    // The local application-data folder apart from the application-data folder, as on a user's machine.
    setenv("XDG_DATA_HOME", (home_ + "/share").c_str(), 1);
    { std::ofstream(former.c_str()) << "left over"; }

    ASSERT_NO_FATAL_FAILURE(startApplication());
    EXPECT_FALSE(std::filesystem::exists(former.c_str()));
    utils::InlineString<1024> current;
    ASSERT_TRUE(application->getServices().io->pathInLocation(io::kLocationLocalApplicationData,
                                                              "tiledataprovider.cache", current));
    EXPECT_NE(std::string(current.c_str()), std::string(former.c_str()));
    EXPECT_TRUE(application->getServices().tileDataProvider->hasTileCache());
    EXPECT_TRUE(std::filesystem::exists(current.c_str()));
}

TEST_F(ApplicationTest, AWindowMaximisedAtExitKeepsItsWindowedFrame) {
    ASSERT_TRUE(window->setFrame(37, 29, 900, 640));
    ASSERT_TRUE(driver->waitUntil(
        [&] {
            const UIWindowFrame frame = window->getFrame();
            return frame.width == 900 && frame.height == 640;
        },
        kAppTestTimeoutMs));
    ASSERT_TRUE(window->toggleMaximized(false));
    ASSERT_TRUE(driver->waitUntil([&] { return window->getWindowMode().mode == 1; }, kAppTestTimeoutMs));
    // What a window manager does to a maximised window (the test's X server has none).
    SDL_SetWindowSize(window->getSdlWindow(), 1000, 740);
    ASSERT_TRUE(driver->waitUntil([&] { return window->getFrame().width == 1000; }, kAppTestTimeoutMs));
    ASSERT_EQ(window->getWindowMode().mode, 1);
    app::UserPreferences preferences;
    app::saveWindowPlacement(preferences, *window);
    EXPECT_EQ(preferences.showCommand, app::kShowMaximized);
    EXPECT_EQ(preferences.viewState, 1);
    EXPECT_EQ(preferences.normalRect[2] - preferences.normalRect[0],
              static_cast<int>(900 / window->getScale()));
    EXPECT_EQ(preferences.normalRect[3] - preferences.normalRect[1],
              static_cast<int>(640 / window->getScale()));
}

TEST_F(ApplicationTest, APlacementOffEveryDisplayOrBelowTheMinimumSizeIsNotApplied) {
    const UIWindowFrame before = window->getFrame();
    struct Case {
        std::int32_t rect[4];
    };
    for (const Case& c : {Case{{5000, 5000, 5900, 5640}}, Case{{10, 10, 110, 90}}, Case{{10, 10, 5, 5}},
                          Case{{-2147483647, 0, 2147483647, 600}}}) {
        app::UserPreferences preferences;
        preferences.placementLength = app::kPlacementRecordLength;
        preferences.showCommand = app::kShowNormal;
        std::copy(std::begin(c.rect), std::end(c.rect), preferences.normalRect);
        app::restoreWindowPlacement(preferences, *window);
        const UIWindowFrame after = window->getFrame();
        EXPECT_EQ(after.width, before.width) << c.rect[0];
        EXPECT_EQ(after.height, before.height) << c.rect[0];
    }
}

// A placement that a display shows only partially (saved on a larger screen, or beside this one) comes back
// whole on the test's 1024 × 768 screen: moved onto it, and shrunk to it where it is larger.
TEST_F(ApplicationTest, APlacementPartiallyOffTheScreenIsBroughtWhollyOntoIt) {
    const float scale = window->getScale();
    struct Case {
        std::int32_t rect[4];
        std::int32_t expected[4];
    };
    const auto px = [scale](std::int32_t units) {
        return static_cast<std::int32_t>(static_cast<float>(units) * scale);
    };
    const std::int32_t screenWidth = 1024;
    const std::int32_t screenHeight = 768;
    for (const Case& c : {
             // Its right and bottom edges beyond the screen's.
             Case{{700, 400, 1600, 1000}, {screenWidth - px(900), screenHeight - px(600), px(900), px(600)}},
             // Left of and above the screen's corner.
             Case{{-500, -200, 400, 440}, {0, 0, px(900), px(640)}},
             // Larger than the screen (saved on a wider one).
             Case{{100, 50, 1700, 1150}, {0, 0, screenWidth, screenHeight}},
         }) {
        app::UserPreferences preferences;
        preferences.placementLength = app::kPlacementRecordLength;
        preferences.showCommand = app::kShowNormal;
        std::copy(std::begin(c.rect), std::end(c.rect), preferences.normalRect);
        app::restoreWindowPlacement(preferences, *window);
        const std::int32_t width = std::min(c.expected[2], screenWidth);
        const std::int32_t height = std::min(c.expected[3], screenHeight);
        ASSERT_TRUE(driver->waitUntil(
            [&] {
                const UIWindowFrame frame = window->getFrame();
                return frame.width == width && frame.height == height;
            },
            kAppTestTimeoutMs))
            << c.rect[0] << ": " << window->getFrame().width << "x" << window->getFrame().height;
        const UIWindowFrame after = window->getFrame();
        EXPECT_EQ(after.x, std::max(0, std::min(c.expected[0], screenWidth - width))) << c.rect[0];
        EXPECT_EQ(after.y, std::max(0, std::min(c.expected[1], screenHeight - height))) << c.rect[0];
        EXPECT_LE(after.x + after.width, screenWidth) << c.rect[0];
        EXPECT_LE(after.y + after.height, screenHeight) << c.rect[0];
    }
}

TEST_F(ApplicationTest, FindsViewsByIdentifierOrTextAndTapsAButton) {
    auto button =
        makeSharedView<UIButton>("applic9-1#UIButton", math::vec2{40, 80}, UISize{160, 40}, u"Connect");
    int clicks = 0;
    button->onClicked = [&clicks](UIButton*, const UIEvent&) { ++clicks; };
    content->addChild(button);
    onePass();
    EXPECT_EQ(driver->find("applic9-1#UIButton"), button.get());
    EXPECT_EQ(driver->find("Connect"), button.get());
    EXPECT_EQ(driver->find("nothing of the kind"), nullptr);
    button->setHidden(true);
    EXPECT_EQ(driver->find("Connect"), nullptr) << "hidden views are not found";
    button->setHidden(false);
    button->setAlpha(0);
    EXPECT_EQ(driver->find("Connect"), nullptr) << "faded-out views are not found";
    button->setAlpha(1);

    ASSERT_TRUE(driver->tap("Connect"));
    EXPECT_TRUE(driver->waitUntil([&] { return clicks == 1; }, kAppTestTimeoutMs));
}

// A view inside a card added since the last pass is answered where the window shows it, not where it stands
// in its card.
TEST_F(ApplicationTest, APlaceInsideACardIsInWindowCoordinates) {
    auto card = makeSharedUIView("applic9-5#UIView", math::vec2{100, 200}, UISize{300, 120});
    auto inside =
        makeSharedView<UIButton>("applic9-6#UIButton", math::vec2{80, 16}, UISize{120, 40}, u"Basic setup");
    card->addChild(inside);
    content->addChild(card);
    const math::vec2 contentOrigin = content->convertToWindow({0, 0});
    const std::vector<float> place = driver->placeOf("Basic setup");
    ASSERT_EQ(place.size(), 4u);
    EXPECT_FLOAT_EQ(place[0], contentOrigin.x + 180);
    EXPECT_FLOAT_EQ(place[1], contentOrigin.y + 216);
    EXPECT_FLOAT_EQ(place[2], 120);
    EXPECT_TRUE(driver->placeOf("nothing of the kind").empty());
}

TEST_F(ApplicationTest, TypesIntoATextFieldAndWaitsForAViewToAppearAndGo) {
    auto field = makeSharedView<UITextField>("applic9-2#UITextField", math::vec2{40, 160}, UISize{240, 40},
                                             std::int32_t(0), std::uint32_t(0));
    field->setTitle(u"Gate \u00e4");
    content->addChild(field);
    onePass();
    // A form's fields share their identifier: the title tells them apart.
    EXPECT_EQ(driver->find("Gate \xC3\xA4"), field.get());
    ASSERT_TRUE(driver->tap("applic9-2#UITextField"));
    ASSERT_TRUE(driver->waitUntil([&] { return window->getViewManager().getFirstResponder() == field.get(); },
                                  kAppTestTimeoutMs));
    driver->type("Site \xC3\xA4 north of the river, gate 7");
    EXPECT_TRUE(driver->waitFor("Site \xC3\xA4 north of the river, gate 7", true, kAppTestTimeoutMs));
    EXPECT_EQ(std::u16string(field->getText()), u"Site \u00e4 north of the river, gate 7");

    // Enter makes a label appear, Escape takes it away again.
    std::shared_ptr<UILabel> shown;
    field->shouldReturn = [&](UITextField&, const UIEvent&, bool) {
        shown = makeSharedView<UILabel>("applic9-3#UILabel", math::vec2{40, 220}, UISize{200, 30}, u"Saved");
        content->addChild(shown);
        return true;
    };
    ASSERT_TRUE(driver->key("enter"));
    EXPECT_TRUE(driver->waitFor("Saved", true, kAppTestTimeoutMs));
    shown->removeFromParent(true);
    EXPECT_TRUE(driver->waitFor("applic9-3#UILabel", false, kAppTestTimeoutMs));
}

TEST_F(ApplicationTest, DragsThroughTheEventPath) {
    auto probe = std::make_shared<AppTestDragProbe>();
    content->addChild(probe);
    onePass();
    driver->drag({320, 320}, {400, 380}, 4);
    ASSERT_TRUE(driver->waitUntil([&] { return probe->ups == 1; }, kAppTestTimeoutMs));
    EXPECT_EQ(probe->downs, 1);
    EXPECT_GE(probe->moves, 4);

    // A path goes through its corner, not straight from its first point to its last.
    probe->path.clear();
    driver->drag({{310, 310}, {410, 310}, {410, 410}}, 4);
    ASSERT_TRUE(driver->waitUntil([&] { return probe->ups == 2; }, kAppTestTimeoutMs));
    EXPECT_EQ(probe->downs, 2);
    const bool throughCorner = std::any_of(probe->path.begin(), probe->path.end(), [](math::vec2 p) {
        return std::fabs(p.x - 110) < 2 && std::fabs(p.y - 10) < 2;
    });
    EXPECT_TRUE(throughCorner);
}

// The wheel turns where the pointer went, one event per notch as a real wheel's notches arrive from the X
// server: three notches away from the user are three turns of a third of a step in.
TEST_F(ApplicationTest, TurnsTheWheelWhereThePointerIs) {
    auto probe = std::make_shared<AppTestWheelProbe>();
    content->addChild(probe);
    onePass();
    driver->wheel({350, 340}, 3);
    driver->wheel({310, 390}, -1);
    ASSERT_TRUE(driver->waitUntil([&] { return probe->turns.size() == 4; }, kAppTestTimeoutMs));
    const float scale = window->getScale();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(probe->turns[i][0], 350 * scale, 1) << i;
        EXPECT_NEAR(probe->turns[i][1], 340 * scale, 1) << i;
        EXPECT_NEAR(probe->turns[i][2], 1.0f / 3.0f, 1e-6) << i;
    }
    EXPECT_NEAR(probe->turns[3][0], 310 * scale, 1);
    EXPECT_NEAR(probe->turns[3][2], -1.0f / 3.0f, 1e-6);
    // Outside the view the turn is not its.
    driver->wheel({100, 100}, 3);
    driver->wheel({320, 320}, 1);
    ASSERT_TRUE(driver->waitUntil([&] { return probe->turns.size() == 5; }, kAppTestTimeoutMs));
    EXPECT_NEAR(probe->turns[4][0], 320 * scale, 1);
}

TEST_F(ApplicationTest, DroppedFilesReachTheViewThatTakesThem) {
    std::vector<std::string> dropped;
    content->setDropHandler([&dropped](void* data) {
        auto* drag = static_cast<UIDragAndDropData*>(data);
        auto* files = dynamic_cast<UIDragAndDropDataURI*>(drag->payload.get());
        if (files == nullptr) {
            return false;
        }
        dropped = files->paths;
        return true;
    });
    onePass();
    driver->drop({"/tmp/one.kelvx", "/tmp/two \xC3\xA4.kelvx"});
    ASSERT_TRUE(driver->waitUntil([&] { return !dropped.empty(); }, kAppTestTimeoutMs));
    EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/one.kelvx", "/tmp/two \xC3\xA4.kelvx"}));
    content->setDropHandler({});
}

TEST_F(ApplicationTest, ScreenshotShowsTheWindowsContent) {
    content->setBackgroundColor(UIColor{1, 0, 0, 1});
    auto card = makeSharedUIView("applic9-4#UIView", {0, 0}, {100, 100});
    card->setBackgroundColor(UIColor{0, 0, 1, 1});
    content->addChild(card);
    onePass();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::vector<std::uint8_t> pixels = driver->screenshotPixels(&width, &height);
    ASSERT_FALSE(pixels.empty());
    int drawable = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(window->getSdlWindow(), &drawable, &drawableHeight);
    EXPECT_EQ(int(width), drawable);
    EXPECT_EQ(int(height), drawableHeight);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return &pixels[(y * width + x) * 4]; };
    const std::uint8_t* inside = at(50, 50);
    EXPECT_GT(inside[2], 200);
    EXPECT_LT(inside[0], 50);
    const std::uint8_t* outside = at(width / 2, height - 20);
    EXPECT_GT(outside[0], 200);
    EXPECT_LT(outside[2], 50);
    const std::string path = std::string(home_) + "/shot.png";
    EXPECT_TRUE(driver->screenshot(path));
    EXPECT_GT(std::filesystem::file_size(path), 100u);
}

TEST_F(ApplicationTest, TheCaptionButtonsDrawTheirGlyphs) {
    content->setBackgroundColor(UIColor{0, 0, 0, 1});
    onePass();
    onePass();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::vector<std::uint8_t> pixels = driver->screenshotPixels(&width, &height);
    ASSERT_FALSE(pixels.empty());
    // Each of the three buttons (46 x 32 view units from the right edge) shows a light glyph on black.
    const float scale = window->getScale();
    for (int button = 0; button < 3; ++button) {
        const auto left =
            static_cast<std::uint32_t>(static_cast<float>(width) - (138.0f - 46.0f * button) * scale);
        int lit = 0;
        for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(32 * scale); ++y) {
            for (std::uint32_t x = left; x < left + static_cast<std::uint32_t>(46 * scale); ++x) {
                lit += pixels[(y * width + x) * 4 + 1] > 96 ? 1 : 0;
            }
        }
        EXPECT_GT(lit, 10) << "button " << button;
    }
}

TEST_F(ApplicationTest, F11SwitchesFullScreenAndTheMaximiseButtonTogglesBack) {
    ASSERT_TRUE(driver->key("f11"));
    ASSERT_TRUE(driver->waitUntil([&] { return window->getWindowMode().mode == 2; }, kAppTestTimeoutMs));
    ASSERT_TRUE(driver->key("f11"));
    ASSERT_TRUE(driver->waitUntil([&] { return window->getWindowMode().mode == 0; }, kAppTestTimeoutMs));
    EXPECT_TRUE(window->toggleMaximized(false));
    ASSERT_TRUE(driver->waitUntil([&] { return window->getWindowMode().mode == 1; }, kAppTestTimeoutMs));
    EXPECT_TRUE(window->toggleMaximized(false));
    ASSERT_TRUE(driver->waitUntil([&] { return window->getWindowMode().mode == 0; }, kAppTestTimeoutMs));
}

TEST_F(ApplicationTest, TheTabletPresentationIsFullScreenAtThePhysicalScaleAndTheDesktopsLeavesIt) {
    const float desktopScale = window->getScale();
    window->setPresentationMode(1); // the usage mode's tablet
    ASSERT_TRUE(driver->waitUntil([&] { return window->getWindowMode().mode == 2; }, kAppTestTimeoutMs));
    EXPECT_EQ(window->getPresentation(), 2);
    EXPECT_FLOAT_EQ(window->getScale(),
                    app::sdlDisplayScales(SDL_GetWindowDisplayIndex(window->getSdlWindow())).physical);
    window->setPresentationMode(2); // desktop: back to the mode full screen returns to, the scale kept
    ASSERT_TRUE(driver->waitUntil([&] { return window->getWindowMode().mode != 2; }, kAppTestTimeoutMs));
    EXPECT_EQ(window->getPresentation(), 1);

    // Tablet mode: full screen and the maximise button off; back in desktop mode the button works again.
    window->setScale(desktopScale);
    window->setTabletMode(false);
    ASSERT_TRUE(driver->waitUntil([&] { return window->getWindowMode().mode == 2; }, kAppTestTimeoutMs));
    EXPECT_FALSE(window->getCaptionButton(1)->isEnabled());
    EXPECT_FALSE(window->toggleMaximized(false));
    window->setTabletMode(true);
    ASSERT_TRUE(driver->waitUntil([&] { return window->getWindowMode().mode != 2; }, kAppTestTimeoutMs));
    EXPECT_TRUE(window->getCaptionButton(1)->isEnabled());
    EXPECT_TRUE(window->toggleMaximized(false));
}

// A refusing subscriber stands for a running export: the close waits for it, then the loop ends.
struct AppTestBusyTask {
    bool running = true;
    int asked = 0;
    static void onState(sys::AppState*, void* context, void* argument) {
        auto* self = static_cast<AppTestBusyTask*>(context);
        auto* request = static_cast<sys::AppCloseRequest*>(argument);
        if (request->kind == sys::kAppEventMayClose) {
            ++self->asked;
            if (self->running) {
                request->refuse = 1;
                request->reason = "export running";
            }
        }
    }
};

struct AppTestStateLog {
    std::vector<std::int32_t> states;
    static void onState(sys::AppState*, void* context, void* argument) {
        auto* value = static_cast<std::int32_t*>(argument);
        if (*value >= 3 && *value <= 6) {
            static_cast<AppTestStateLog*>(context)->states.push_back(*value);
        }
    }
};

TEST_F(ApplicationTest, MinimisingAndRestoringAreAnnouncedOnceEach) {
    AppTestStateLog log;
    sys::AppState& state = *application->getServices().appState;
    state.subscribe(&log, &AppTestStateLog::onState);
    for (const std::uint8_t change : {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_MINIMIZED,
                                      SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_RESTORED}) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(window->getSdlWindow());
        event.window.event = change;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    EXPECT_TRUE(driver->waitUntil([&] { return log.states.size() >= 4; }, kAppTestTimeoutMs));
    onePass();
    EXPECT_EQ(log.states, (std::vector<std::int32_t>{3, 4, 5, 6}));
    state.unsubscribe(&log);
}

TEST_F(ApplicationTest, ClosingAsksEverySubscriberAndWaitsForOneThatRefuses) {
    AppTestBusyTask task;
    sys::AppState& state = *application->getServices().appState;
    state.subscribe(&task, &AppTestBusyTask::onState);
    std::vector<std::string> reasons;
    application->onCloseRequest = [&reasons](app::Application&, const char* reason) {
        reasons.emplace_back(reason);
    };
    driver->close();
    ASSERT_TRUE(driver->waitUntil([&] { return task.asked >= 3; }, kAppTestTimeoutMs));
    EXPECT_TRUE(application->isClosePending());
    EXPECT_EQ(reasons, std::vector<std::string>{"export running"}) << "told once per close";

    task.running = false;
    application->run(nullptr); // returns once the subscriber lets the application close
    EXPECT_FALSE(application->isClosePending());
    state.unsubscribe(&task);
}

} // namespace
