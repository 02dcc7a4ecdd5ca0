// The live view against a simulated camera: it connects the camera itself, hands it and its settings to the
// tabs, and covers the picture while the camera restarts after a variant write.

#include "imagesetup/live_view_controller.h"
#include "imagesetup/ptz_control.h"
#include "imagesetup/view_view_controller.h"

#include "gfx/render_system.h"

#include "support/camera_device_fixture.h"
#include "utils/ip_address.h"
#include "video/session/video_manager.h"
#include "video/video_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using testing_support::CameraDeviceFixture;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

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
    bool start(int host, const std::function<void(camsim::CameraOptions&)>& tweak = {}) {
        if (fixture.start(host, [&](camsim::CameraOptions& o) {
                o.imageSetup.variants = {{7, "Standard"}, {9, "Traffic"}};
                o.imageSetup.variantId = 7;
                if (tweak) {
                    tweak(o);
                }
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
    controller->onAppState(sys::AppLifecycleState::Minimised);
    EXPECT_EQ(controller->video(), nullptr);
    EXPECT_EQ(tab.video, nullptr);
    controller->onAppState(sys::AppLifecycleState::Restoring);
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

// A tap on the picture of a pan-tilt-zoom head aims it at the tapped point from where the newest picture says
// the head looks and through which lens; a tap on the centre leaves the head where it is.
TEST_F(LiveViewControllerTest, ATapTurnsThePtzHeadToThePointFromItsNewestPicture) {
    ASSERT_TRUE(start(69, [](camsim::CameraOptions& o) {
        o.ptz = true;
        o.ptzFrameMetadata = true;
    }));
    ASSERT_TRUE(connectAndRead());
    controller->viewDidAppear();
    controller->startVideo(0);
    ASSERT_NE(controller->video(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return controller->settings().getState() != nullptr; }));
    // The alignment tab in front, with the live view's video.
    ViewViewController alignment(ImageSetupTabServices{fixture.queue, nullptr}, &controller->settings());
    (void)alignment.getView();
    alignment.attach(controller->device());
    alignment.onSettingsChanged(controller->settings().getState());
    alignment.setVideo(controller->video());
    alignment.viewWillAppear(nullptr, nullptr);
    // The head's lens: 320 x 240 pictures, tan of half the vertical field of view 2700 / 6520.
    const double halfHeight = 2700.0 / 6520.0;
    const double sideways = std::atan(0.5 * halfHeight * 320.0 / 240.0) * 18000.0 / std::numbers::pi;
    const double upwards = std::atan(0.5 * halfHeight) * 18000.0 / std::numbers::pi;
    struct Case {
        const char* name;
        float a, b;
        double pan, tilt; // hundredths of a degree after the tap; -1: where it stood
    };
    const Case cases[] = {
        {"right of the centre", 0.75f, 0.5f, sideways, 9000},
        // Its pictures report a head looking up as a tilt below level (9000).
        {"above the centre", 0.5f, 0.25f, sideways, 9000 - upwards},
        {"the centre", 0.5f, 0.5f, -1, -1}, // stays
    };
    uint64_t now = 0;
    for (const Case& c : cases) {
        const camsim::PtzPosition before = fixture.camera().ptzPosition();
        // The picture shows the head where it stands now.
        auto frame = std::make_unique<video::VideoFrame>();
        ASSERT_TRUE(pumpUntil([&] {
            if (!controller->video()->copyCurrentFrame(*frame)) {
                return false;
            }
            const video::FrameMetadataHeader& meta = frame->metadata.header;
            PtzControl::TapView shown;
            PtzControl::readFrame(*frame, shown);
            const double pan = std::fmod(2 * std::numbers::pi - meta.pan, 2 * std::numbers::pi);
            return shown.hasPosition && shown.hasLens &&
                   std::lround(pan * 18000.0 / std::numbers::pi) % 36000 == before.pan &&
                   std::lround(-meta.tilt * 18000.0 / std::numbers::pi) + 9000 == before.tilt;
        })) << c.name;
        fixture.camera().clearWrites();
        alignment.onVideoTap(c.a, c.b);
        now += 100;
        alignment.onRunLoopUpdate(100, now);
        std::vector<camsim::WriteRecord> writes;
        ASSERT_TRUE(fixture.pumpUntil([&] {
            writes = fixture.camera().writes();
            // Only the tap's message: the stops of the activation may still be on their way.
            std::erase_if(writes, [](const camsim::WriteRecord& w) {
                return w.code != video::kIbrelRequestCode || w.payload.size() < 6 || w.payload[0] != 0x80 ||
                       (w.payload[3] == 0x01 && w.payload[4] == 0x10);
            });
            return !writes.empty();
        })) << c.name;
        // The absolute position, not the camera's own centring on a point.
        EXPECT_EQ(writes.front().code, video::kIbrelRequestCode) << c.name;
        const Bytes& sent = writes.front().payload;
        ASSERT_GE(sent.size(), 6u) << c.name;
        EXPECT_EQ(sent[3], 0x01) << c.name;
        EXPECT_EQ(sent[4], 0xD0) << c.name;
        // Positions go out truncated to hundredths: a tap may lose one.
        const double pan = c.pan < 0 ? before.pan : c.pan;
        const double tilt = c.tilt < 0 ? before.tilt : c.tilt;
        camsim::PtzPosition after;
        EXPECT_TRUE(fixture.pumpUntil([&] {
            after = fixture.camera().ptzPosition();
            return std::fabs(after.pan - pan) <= 1.5 && std::fabs(after.tilt - tilt) <= 1.5;
        })) << c.name
            << ": pan " << after.pan << ", tilt " << after.tilt;
    }
    alignment.viewWillDisappear(nullptr);
    alignment.detach();
}

} // namespace
