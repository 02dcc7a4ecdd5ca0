// The live view against a simulated camera: it connects the camera itself, hands it and its settings to the
// tabs, and covers the picture while the camera restarts after a variant write.

#include "imagesetup/live_view_controller.h"

#include "gfx/render_system.h"

#include "support/camera_device_fixture.h"
#include "utils/ip_address.h"
#include "video/session/video_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using testing_support::CameraDeviceFixture;
using namespace std::chrono_literals;

struct LiveViewRecordingTab : ILiveViewSubController {
    void setVideo(video::IVideo* v) override { video = v; }
    void attach(video::Device* d) override {
        device = d;
        ++attaches;
    }
    void detach() override { device = nullptr; }
    void setDisabled(bool d) override { disabled = d; }
    void onSettingsChanged(const DeviceSettings::State* state) override { settings.push_back(state); }
    void onCommandCompleted(uint32_t code, uint32_t) override { completed.push_back(code); }
    void onCommandStarted(uint32_t code) override { started.push_back(code); }

    video::IVideo* video = nullptr;
    video::Device* device = nullptr;
    int attaches = 0;
    bool disabled = false;
    std::vector<const DeviceSettings::State*> settings;
    std::vector<uint32_t> started;
    std::vector<uint32_t> completed;
};

class LiveViewControllerTest : public testing::Test {
protected:
    void TearDown() override {
        controller.reset();
        if (videoManager != nullptr) {
            video::destroyVideoManager(videoManager);
        }
        if (renderSystem != nullptr) {
            gfx::rsExecute();
            gfx::rsDestroyRenderSystem(renderSystem);
        }
    }

    // Starts the simulated camera and a live view for it (not yet connected).
    bool start(int host) {
        if (fixture.start(host, [](camsim::CameraOptions& o) {
                o.imageSetup.variants = {{7, "Standard"}, {9, "Traffic"}};
                o.imageSetup.variantId = 7;
            }) == nullptr) {
            return false;
        }
        // Pictures are decoded through the render system.
        gfx::RenderSystemDesc renderDesc;
        renderDesc.shaderFolder = KV_RENDER_SHADER_DIR;
        renderSystem = gfx::rsCreateRenderSystem(nullptr, renderDesc);
        video::VideoManagerDesc desc;
        desc.deviceManager = fixture.manager;
        videoManager = video::createVideoManager(desc);
        LiveViewServices services;
        services.mainQueue = fixture.queue;
        services.deviceManager = fixture.manager;
        services.videoManager = videoManager;
        controller = std::make_shared<LiveViewController>(services);
        controller->addSubController(&tab);
        access.init();
        net::parseIPv4Address(fixture.camera().address().c_str(), access.ipv4, net::kIPv4HostAddress);
        access.httpPort = fixture.camera().httpPort();
        access.httpsPort = fixture.camera().httpsPort();
        std::snprintf(access.user, sizeof access.user, "%s", "service");
        std::snprintf(access.password, sizeof access.password, "%s", "service-pw");
        return true;
    }
    bool pumpUntil(const std::function<bool()>& done) {
        return fixture.pumpUntil([&] {
            if (videoManager != nullptr) {
                video::updateVideoManager(videoManager);
            }
            if (renderSystem != nullptr) {
                gfx::rsExecute();
            }
            return done();
        });
    }
    bool connectAndRead() {
        if (!controller->connectDevice(access, LiveViewConnectOptions{})) {
            return false;
        }
        return pumpUntil([&] { return !tab.settings.empty() && tab.settings.back() != nullptr; });
    }

    CameraDeviceFixture fixture;
    gfx::RenderSystem* renderSystem = nullptr;
    video::VideoManager* videoManager = nullptr;
    video::NetworkAccess access;
    LiveViewRecordingTab tab;
    std::shared_ptr<LiveViewController> controller;
};

TEST_F(LiveViewControllerTest, ReadyCameraIsHandedToTheTabsWithItsSettings) {
    ASSERT_TRUE(start(61));
    EXPECT_TRUE(tab.disabled); // no camera yet
    ASSERT_TRUE(connectAndRead());
    EXPECT_FALSE(tab.disabled);
    EXPECT_EQ(tab.device, controller->device());
    EXPECT_EQ(tab.settings.back()->variants.size(), 2u);
    EXPECT_GE(controller->lineCount(), 1u);
    controller->disconnectDevice();
    EXPECT_EQ(tab.device, nullptr);
    EXPECT_TRUE(tab.disabled);
    EXPECT_EQ(controller->device(), nullptr);
}

TEST_F(LiveViewControllerTest, ConnectingWithoutHostOrLineIsRefused) {
    ASSERT_TRUE(start(62));
    video::NetworkAccess none;
    none.init();
    EXPECT_FALSE(controller->connectDevice(none, LiveViewConnectOptions{}));
    LiveViewConnectOptions noLine;
    noLine.line = 0;
    EXPECT_FALSE(controller->connectDevice(access, noLine));
    // By host text, only a plain host name counts: nothing that could change what the address means.
    LiveViewConnectOptions byName;
    byName.kind = 1;
    for (const char* host : {"", "-camera", "cam era", "cam;reboot", "user@cam", "cam/../x"}) {
        SCOPED_TRACE(host);
        video::NetworkAccess named = access;
        std::snprintf(named.remoteHost, sizeof named.remoteHost, "%s", host);
        EXPECT_FALSE(controller->connectDevice(named, byName));
    }
    EXPECT_EQ(controller->device(), nullptr);
    EXPECT_TRUE(tab.disabled);
}

TEST_F(LiveViewControllerTest, ACameraIsReachedByItsHostText) {
    ASSERT_TRUE(start(65));
    video::NetworkAccess named;
    named.init();
    std::snprintf(named.remoteHost, sizeof named.remoteHost, "%s", fixture.camera().address().c_str());
    named.remoteHttpPort = access.httpPort;
    named.remoteHttpsPort = access.httpsPort;
    std::snprintf(named.user, sizeof named.user, "%s", access.user);
    std::snprintf(named.password, sizeof named.password, "%s", access.password);
    LiveViewConnectOptions byName;
    byName.kind = 1;
    ASSERT_TRUE(controller->connectDevice(named, byName));
    EXPECT_TRUE(pumpUntil([&] { return !tab.settings.empty() && tab.settings.back() != nullptr; }));
    EXPECT_EQ(tab.device, controller->device());
}

TEST_F(LiveViewControllerTest, MinimisingStopsTheVideoAndRestoringStartsItAgain) {
    ASSERT_TRUE(start(66));
    ASSERT_TRUE(connectAndRead());
    controller->viewDidAppear();
    controller->startVideo(0);
    ASSERT_NE(controller->video(), nullptr);
    video::VideoFrame frame;
    ASSERT_TRUE(pumpUntil([&] { return controller->video()->copyCurrentFrame(frame) && frame.width > 0; }));
    controller->onAppState(LiveViewController::kAppStateMinimised);
    EXPECT_EQ(controller->video(), nullptr);
    EXPECT_EQ(tab.video, nullptr);
    controller->onAppState(LiveViewController::kAppStateRestored);
    ASSERT_NE(controller->video(), nullptr);
    EXPECT_EQ(tab.video, controller->video());
    EXPECT_TRUE(pumpUntil([&] { return controller->video()->copyCurrentFrame(frame) && frame.width > 0; }));
    // Without a picture conversion there is no snapshot to hand over.
    LiveViewSnapshot snapshot;
    EXPECT_FALSE(controller->takeSnapshot(snapshot));
}

TEST_F(LiveViewControllerTest, VideoWaitsForTheScreenAndItsPictureArrives) {
    ASSERT_TRUE(start(63));
    ASSERT_TRUE(connectAndRead());
    controller->startVideo(0);
    EXPECT_EQ(controller->video(), nullptr); // the screen has not appeared yet
    controller->viewDidAppear();
    ASSERT_NE(controller->video(), nullptr);
    EXPECT_EQ(tab.video, controller->video());
    video::VideoFrame frame;
    EXPECT_TRUE(pumpUntil([&] { return controller->video()->copyCurrentFrame(frame) && frame.width > 0; }));
    controller->stopVideo();
    EXPECT_EQ(tab.video, nullptr);
}

TEST_F(LiveViewControllerTest, VariantWriteCoversThePictureUntilTheCameraIsBack) {
    ASSERT_TRUE(start(64));
    std::vector<bool> changed;
    controller->variantChanged = [&](bool factoryDefaults) { changed.push_back(factoryDefaults); };
    ASSERT_TRUE(connectAndRead());
    const int attachesBefore = tab.attaches;
    ASSERT_TRUE(controller->settings().writeVariant(controller->device(), 1));
    ASSERT_TRUE(pumpUntil([&] { return !changed.empty(); }));
    EXPECT_TRUE(controller->overlay().isRebootNoticeShown());
    EXPECT_EQ(controller->overlay().backgroundAlpha(), LiveViewOverlayState::kRebootAlpha);
    // The camera answers again: the tabs get it back and the cover goes.
    EXPECT_TRUE(pumpUntil([&] { return tab.attaches > attachesBefore && !controller->overlay().isShown(); }));
    EXPECT_FALSE(tab.disabled);
}

} // namespace
