// A project's workspace asked for a camera's image settings (what the image-settings action of the camera
// screens asks of it): the picture set-up screen comes up on the workspace's navigation stack, connects the
// simulated camera and reads its picture settings; its back button takes it away again and leaves the camera.
// A fisheye camera's picture is found to be one, and the screen's video view dewarps it with the
// application's image processing.

#include "projectconfiguration/project_workspace_controller.h"

#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/image_processing_dewarp.h"
#include "gfx/render_system.h"

#include "imagesetup/format_view_controller.h"
#include "imagesetup/live_view_controller.h"
#include "support/managed_view_golden_fixture.h"
#include "support/project_model_fixture.h"
#include "support/voq_test_support.h"
#include "support/workspace_support.h"
#include "ui/navigation_bar.h"
#include "ui/navigation_controller.h"
#include "ui/view_manager_impl.h"
#include "video/device_manager.h"
#include "video/session/video_manager.h"
#include "video/video_view.h"

#include "sys/clock.h"
#include "sys/uuid.h"
#include "utils/ip_address.h"
#include "video/network_access.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace testing_support::fendra;

class WorkspaceImageSettingsTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {1400, 800}; }

    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        deviceManager = video::createDeviceManager(nullptr, world.queue, nullptr, nullptr);
        video::VideoManagerDesc desc;
        desc.deviceManager = deviceManager;
        videoManager = video::createVideoManager(desc);
        world.services.deviceManager = deviceManager;
        world.services.videoManager = videoManager;
    }
    void TearDown() override {
        if (workspace) {
            manager->getRootNavigationController()->popAllViewControllers(0);
            settle();
        }
        unloadWorkspace(workspace, *root);
        video::destroyVideoManager(videoManager);
        deviceManager->removeAllDevices(true);
        video::destroyDeviceManager(deviceManager);
        ManagedViewGoldenTest::TearDown();
    }
    void settle() {
        settleAnimations();
        root->updateLayout(false);
    }
    bool reachOnce(const camsim::Camera& camera) {
        video::NetworkAccess access;
        access.init();
        net::parseIPv4Address(camera.address().c_str(), access.ipv4, net::kIPv4HostAddress);
        access.httpPort = camera.httpPort();
        std::snprintf(access.user, sizeof access.user, "%s", "service");
        std::snprintf(access.password, sizeof access.password, "%s", "service-pw");
        video::DeviceDesc desc;
        sys::generateUUID(&desc.deviceId);
        desc.networkAccess = &access;
        desc.line = 1;
        desc.flags = video::kDeviceAutoAcceptCertificate;
        video::Device* device = deviceManager->createDevice(desc, -1);
        if (device == nullptr) {
            return false;
        }
        deviceManager->addDevice(device);
        const bool ready = world.pumpUntil([&] { return device->getState() == video::DS_Ready; });
        deviceManager->removeDevice(device, true);
        return ready;
    }
    ui::UIViewController* top() { return manager->getRootNavigationController()->getTopViewController(); }
    // The workspace with its camera's image settings open, for a camera reached once before.
    LiveViewController* openImageSettings(const camsim::Camera& camera) {
        if (!reachOnce(camera)) {
            ADD_FAILURE() << "the camera was not reached";
            return nullptr;
        }
        std::unique_ptr<project::Project> saved = world.saveNewProject({});
        if (saved == nullptr) {
            ADD_FAILURE() << "no project";
            return nullptr;
        }
        workspace = std::make_shared<ProjectWorkspaceController>(saved, false, world.services);
        manager->getRootNavigationController()->pushViewController(workspace, 0, nullptr);
        settle();
        model::CameraAddress address;
        address.host = camera.address();
        // The simulated camera serves HTTP on a port of its own.
        address.port = camera.httpPort();
        address.user = "service";
        address.password = "service-pw";
        workspace->openImageSettings(address, model::ImageSettingsOptions{});
        settle();
        return workspace->liveView();
    }

    ModelServices world;
    video::DeviceManager* deviceManager = nullptr;
    video::VideoManager* videoManager = nullptr;
    std::shared_ptr<ProjectWorkspaceController> workspace;
};

TEST_F(WorkspaceImageSettingsTest, TheCamerasImageSettingsOpenOverTheWorkspaceAndCloseWithBack) {
    camsim::CameraOptions options = testing_support::voq::cameraOptions(91);
    options.voqPort = 1756;
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_NE(camera, nullptr);
    // The camera is known to the program before its image settings are offered: its certificate was taken
    // when it was first reached.
    ASSERT_TRUE(reachOnce(*camera));
    std::unique_ptr<project::Project> saved = world.saveNewProject({});
    ASSERT_NE(saved, nullptr);
    workspace = std::make_shared<ProjectWorkspaceController>(saved, false, world.services);
    manager->getRootNavigationController()->pushViewController(workspace, 0, nullptr);
    settle();
    ASSERT_EQ(top(), workspace.get());

    model::CameraAddress address;
    address.host = camera->address();
    // The simulated camera serves HTTP on a port of its own.
    address.port = camera->httpPort();
    address.user = "service";
    address.password = "service-pw";
    model::ImageSettingsOptions line;
    workspace->openImageSettings(address, line);
    settle();
    LiveViewController* liveView = workspace->liveView();
    ASSERT_NE(liveView, nullptr);
    EXPECT_EQ(top(), liveView);
    EXPECT_EQ(liveView->currentTab(), 1);
    ASSERT_NE(liveView->device(), nullptr);
    ASSERT_TRUE(world.pumpUntil([&] { return liveView->settings().getState() != nullptr; }));
    settle();
    auto* image = dynamic_cast<FormatViewController*>(liveView->tabController(1));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isRowVisible(FormatViewController::VariantRow));
    // The video runs once the screen is up.
    EXPECT_NE(liveView->video(), nullptr);

    liveView->onBackButtonPressed();
    settle();
    EXPECT_EQ(top(), workspace.get());
    EXPECT_EQ(liveView->device(), nullptr);
    EXPECT_EQ(liveView->video(), nullptr);
}

// The application's image processing with its conversion and dewarp processors, as the program has them.
struct WorkspaceImageProcessing {
    WorkspaceImageProcessing() {
        processing = gfx::createImageProcessingRHI(nullptr, nullptr);
        if (processing != nullptr) {
            convert = gfx::createImageProcessingConvertRHI(nullptr, processing);
            dewarp = gfx::createImageProcessingDewarpRHI(nullptr, processing);
        }
    }
    ~WorkspaceImageProcessing() {
        if (dewarp != nullptr) {
            gfx::destroyImageProcessingDewarp(dewarp);
        }
        if (convert != nullptr) {
            gfx::destroyImageProcessingConvert(convert);
        }
        if (processing != nullptr) {
            gfx::destroyImageProcessing(processing);
        }
    }
    gfx::ImageProcessing* processing = nullptr;
    gfx::ImageProcessingConvert* convert = nullptr;
    gfx::ImageProcessingDewarp* dewarp = nullptr;
};

TEST_F(WorkspaceImageSettingsTest, AFisheyeCameraIsFoundAndItsPictureDewarpsWithTheApplicationsProcessor) {
    WorkspaceImageProcessing imaging;
    ASSERT_NE(imaging.convert, nullptr);
    ASSERT_NE(imaging.dewarp, nullptr);
    world.services.imageProcessing = imaging.processing;
    world.services.imageConvert = imaging.convert;
    world.services.imageDewarp = imaging.dewarp;
    camsim::CameraOptions options = testing_support::voq::cameraOptions(92);
    options.voqPort = 1756;
    options.lines = {camsim::VideoLine{}};
    options.lines[0].fisheye = true;
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_NE(camera, nullptr);
    LiveViewController* liveView = openImageSettings(*camera);
    ASSERT_NE(liveView, nullptr);
    ASSERT_NE(liveView->videoView(), nullptr);
    app::UIVideoView& view = *liveView->videoView();
    // One pass of the program's main loop for the screen.
    const auto run = [&](const std::function<bool()>& done) {
        return world.pumpUntil([&] {
            video::updateVideoManager(videoManager);
            liveView->onRunLoopUpdate(16, 0);
            imaging.processing->processInputs();
            gfx::rsExecute();
            return done();
        });
    };
    ASSERT_TRUE(run([&] { return view.fisheyeDetection() != 1; }));
    EXPECT_EQ(view.fisheyeDetection(), 2u);
    // The screen itself asks for no dewarped layout: the lens circle is shown as the camera sends it.
    EXPECT_FALSE(view.isDewarpEnabled());

    view.setDewarpMode(1);
    view.setDewarpEnabled(true);
    ASSERT_TRUE(run([&] { return view.dewarpCompositing().jobsSubmitted() >= 3; }));
    ASSERT_NE(view.dewarpState(), nullptr);
    EXPECT_NEAR(view.dewarpState()->lensData().lens.radius, 0.48f, 2e-3f);
    const video::ViewRect target = view.dewarpCompositing().targetSize();
    EXPECT_GT(target.right, 0);
    EXPECT_GT(target.bottom, 0);
    view.setDewarpEnabled(false);

    liveView->onBackButtonPressed();
    settle();
    EXPECT_EQ(top(), workspace.get());
}

// The navigation stack taken down while a camera's image settings are shown over its project (as when the
// window closes): the picture on show is filed as that camera's snapshot before the workspace goes.
TEST_F(WorkspaceImageSettingsTest, ClosingTheProjectUnderTheLiveViewFilesItsPictureAsTheCamerasSnapshot) {
    WorkspaceImageProcessing imaging;
    ASSERT_NE(imaging.convert, nullptr);
    world.services.imageProcessing = imaging.processing;
    world.services.imageConvert = imaging.convert;
    world.services.imageDewarp = imaging.dewarp;
    camsim::CameraOptions options = testing_support::voq::cameraOptions(93);
    options.voqPort = 1756;
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(reachOnce(*camera));
    std::unique_ptr<project::Project> saved = world.saveNewProject({});
    ASSERT_NE(saved, nullptr);
    project::Device entry = makeCameraEntry(*saved, 3, false, 30);
    ASSERT_TRUE(saved->saveDevice(entry, 1));
    saved->devices.push_back(entry);
    const std::unique_ptr<project::Project> stored = world.reopen(*saved);
    ASSERT_NE(stored, nullptr);
    auto navigation = std::make_shared<ui::UINavigationController>(0);
    ASSERT_TRUE(navigation->showInView(*root, nullptr));
    auto opened = std::make_shared<ProjectWorkspaceController>(saved, false, world.services);
    navigation->pushViewController(opened, 0, nullptr);
    settle();
    ASSERT_NE(opened->getModel().getSelectedDevice(), nullptr);

    model::CameraAddress address;
    address.host = camera->address();
    address.port = camera->httpPort();
    address.user = "service";
    address.password = "service-pw";
    opened->openImageSettings(address, model::ImageSettingsOptions{});
    settle();
    LiveViewController* liveView = opened->liveView();
    ASSERT_NE(liveView, nullptr);
    ASSERT_EQ(navigation->getTopViewController(), liveView);
    LiveViewSnapshot probe;
    const sys::Time64 before = sys::localTime64Now();
    ASSERT_TRUE(world.pumpUntil([&] {
        video::updateVideoManager(videoManager);
        liveView->onRunLoopUpdate(16, 0);
        imaging.processing->processInputs();
        gfx::rsExecute();
        return liveView->takeSnapshot(probe);
    })) << "no picture arrived";
    // The picture's time is the local wall clock in the project's time base, as the card and the reports
    // read it.
    EXPECT_GE(probe.time, before);
    EXPECT_LE(probe.time, sys::localTime64Now());

    world.storage.notices.clear();
    std::shared_ptr<ui::UIView> view = navigation->getView();
    opened.reset();
    navigation.reset();
    view->removeFromParent(true);
    root->compactChildren(true);
    EXPECT_EQ(world.storage.notices, std::vector<std::u16string>{u"Snapshot of line 1 was created."});
    std::vector<CloudFileName> snapshots;
    stored->listSnapshots(snapshots);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].id, entry.id);
}

} // namespace
