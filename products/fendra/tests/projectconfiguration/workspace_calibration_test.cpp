// A project's workspace asked for the calibration of its camera's video line (what the calibration action
// of the camera screens asks of it): the calibration comes up on the workspace's navigation stack with its
// stage tabs for the selected camera, and leaving it returns to the workspace with the calibration project
// file saved in the project's folder and recorded with the project.

#include "projectconfiguration/project_workspace_controller.h"

#include "app/platform/application_common.h"
#include "app/platform/file_picker.h"
#include "data/ca_source_control.h"
#include "net/http.h"
#include "projectconfiguration/workspace_calibration_summary.h"
#include "projects/calibration_summary.h"
#include "projects/project.h"
#include "projects/project_text.h"
#include "support/event_fixtures.h"
#include "support/managed_view_golden_fixture.h"
#include "support/model_fixture.h"
#include "support/private_dbus.h"
#include "support/project_model_fixture.h"
#include "support/temp_folder.h"
#include "support/voq_test_support.h"
#include "support/workspace_support.h"
#include "ui/button.h"
#include "ui/ca_root_view_controller.h"
#include "ui/ca_source_control_view.h"
#include "ui/event.h"
#include "ui/localized_strings.h"
#include "ui/more_control.h"
#include "ui/navigation_controller.h"
#include "ui/project_page.h"
#include "ui/side_navigation.h"
#include "ui/view_manager_impl.h"
#include "video/device_manager.h"
#include "video/session/video_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace testing_support::fendra;

class WorkspaceCalibrationTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {1400, 800}; }

    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        // The calibration's working folder goes below the cache folder.
        if (const char* cache = std::getenv("XDG_CACHE_HOME")) {
            previousCache = cache;
        }
        setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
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
        if (previousCache) {
            setenv("XDG_CACHE_HOME", previousCache->c_str(), 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
        }
        ManagedViewGoldenTest::TearDown();
    }
    void settle() {
        settleAnimations();
        root->updateLayout(false);
    }
    ui::UIViewController* top() { return manager->getRootNavigationController()->getTopViewController(); }
    // The saved project with the entry, opened in a workspace on the root navigation; its selected camera.
    model::DeviceData* openWorkspace(std::unique_ptr<project::Project>& saved, const project::Device& entry) {
        if (!saved->saveDevice(entry, 1)) {
            return nullptr;
        }
        saved->devices.push_back(entry);
        workspace = std::make_shared<ProjectWorkspaceController>(saved, false, world.services);
        manager->getRootNavigationController()->pushViewController(workspace, 0, nullptr);
        settle();
        return workspace->getModel().getSelectedDevice();
    }
    // A press and a release at the view's centre, through the view manager, as a finger gives them.
    void tap(ui::UIView& view) {
        const math::vec2 origin = view.convertToWindow({0, 0});
        const auto x = static_cast<std::int16_t>(origin.x + view.getSize().width / 2);
        const auto y = static_cast<std::int16_t>(origin.y + view.getSize().height / 2);
        for (ui::UIPointerPhase phase : {ui::UIPointerPhase::Down, ui::UIPointerPhase::Up}) {
            ui::UIEvent event = testing_support::mouseEvent(phase, x, y, x, y, tapClock += 300);
            ui::UIEventDispatch dispatch(&event);
            manager->handleEvent(dispatch);
        }
        world.pump();
        settle();
    }
    std::uint64_t tapClock = 1000;

    testing_support::TempFolder cache;
    std::optional<std::string> previousCache;
    ModelServices world;
    video::DeviceManager* deviceManager = nullptr;
    video::VideoManager* videoManager = nullptr;
    std::shared_ptr<ProjectWorkspaceController> workspace;
};

TEST_F(WorkspaceCalibrationTest, TheLineEntryOpensTheCalibrationAndLeavingRecordsItsFile) {
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::voq::cameraOptions(92));
    ASSERT_NE(camera, nullptr);
    std::unique_ptr<project::Project> saved = world.saveNewProject({});
    ASSERT_NE(saved, nullptr);
    project::copyText(saved->password, "Quay-Side-42");
    project::Device entry = makeCameraEntry(*saved, 5, false, 92);
    ASSERT_TRUE(saved->saveDevice(entry, 1));
    saved->devices.push_back(entry);
    workspace = std::make_shared<ProjectWorkspaceController>(saved, false, world.services);
    manager->getRootNavigationController()->pushViewController(workspace, 0, nullptr);
    settle();
    ASSERT_EQ(top(), workspace.get());
    model::ProjectModel& model = workspace->getModel();
    model::DeviceData* device = model.getSelectedDevice();
    ASSERT_NE(device, nullptr);

    // What the camera menu's calibration line asks of the model.
    std::int32_t line = 2;
    model.handleAction(device, 19, &line);
    settle();
    CaRootViewController* calibration = workspace->calibration();
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(top(), calibration);
    // Opened the way the workspace embeds it.
    EXPECT_EQ(calibration->getLaunchOptions().embedded, 1);
    EXPECT_EQ(calibration->getLaunchOptions().showLanding, 0u);
    EXPECT_EQ(calibration->getCameraEntry().videoInput, 2u);
    EXPECT_TRUE(std::equal(std::begin(entry.macAddress), std::end(entry.macAddress),
                           calibration->getCameraEntry().mac));
    EXPECT_NE(std::string(calibration->getCameraEntry().address).find(camera->address()), std::string::npos);
    const std::string file = calibration->getProjectFilePath();
    ASSERT_FALSE(file.empty());
    EXPECT_NE(calibration->getProject(), nullptr);
    // A second request while it is open opens nothing more.
    EXPECT_EQ(workspace->showCalibration(1), nullptr);
    for (std::int32_t tab = 1; tab <= CaRootViewController::kStageCount; ++tab) {
        ui::UIButton* button = calibration->getTab(tab);
        ASSERT_NE(button, nullptr) << tab;
        EXPECT_FALSE(button->isHidden()) << tab;
    }
    // The source control panel with the player is in the shown stage.
    ASSERT_NE(calibration->getSourceControl(), nullptr);
    const std::shared_ptr<CaSourceControlView>& panel = calibration->getSourceControl()->getView();
    ASSERT_NE(panel, nullptr);
    ui::UIView* shownUnder = panel.get();
    while (shownUnder->getParent() != nullptr) {
        shownUnder = shownUnder->getParent();
    }
    EXPECT_EQ(shownUnder, root.get());

    ui::UIButton* leave = calibration->getLeaveButton();
    ASSERT_NE(leave, nullptr);
    ASSERT_TRUE(leave->onClicked);
    leave->onClicked(leave, ui::UIEvent{});
    settle();
    EXPECT_EQ(top(), workspace.get());
    EXPECT_EQ(workspace->calibration(), nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    project::CalibrationProjectEntry* recorded = model.getProject().findCalibrationProject(device->id(), 2);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->filePath, file);
    EXPECT_EQ(recorded->loaded, 1);
    EXPECT_EQ(recorded->summary.items.size(), 8u) << "one history record for the one view";

    // The project's password protects the calibration's pictures: the file's header says so.
    std::ifstream header(file, std::ios::binary);
    std::array<char, 36> head{};
    ASSERT_TRUE(header.read(head.data(), head.size()));
    EXPECT_EQ(head[32], 1) << "side files encrypted";

    // The project store reads the same summary from the file; a damaged file is refused.
    project::installWorkspaceCalibrationSummaryReader();
    project::CalibrationSummary summary;
    std::uint16_t cameraLine = 0;
    ASSERT_TRUE(project::readCalibrationSummaryFile(summary, &cameraLine, file.c_str()));
    EXPECT_EQ(cameraLine, 2);
    EXPECT_EQ(summary.items, recorded->summary.items);
    EXPECT_EQ(std::u16string(summary.name), std::u16string(recorded->summary.name));
    const std::string damaged = cache.path() + "/damaged.calproj";
    {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes[3] ^= 0x5A;
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    project::CalibrationSummary untouched;
    untouched.items = {7};
    EXPECT_FALSE(project::readCalibrationSummaryFile(untouched, nullptr, damaged.c_str()));
    EXPECT_EQ(untouched.items, std::vector<std::uint8_t>{7});
    project::setCalibrationSummaryReader(nullptr);

    // The same line opens again from its saved file.
    ASSERT_NE(workspace->showCalibration(2), nullptr);
    settle();
    EXPECT_EQ(workspace->calibration()->getProjectFilePath(), file);
    EXPECT_NE(workspace->calibration()->getProject(), nullptr);

    // The calibration asks the workspace for the project's password; one that does not fit is not handed.
    const CaLaunchOptions& options = workspace->calibration()->getLaunchOptions();
    ASSERT_TRUE(options.providePassword);
    std::array<std::uint8_t, 64> buffer{};
    ASSERT_EQ(options.providePassword(buffer.data(), buffer.size()), 12u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 12), "Quay-Side-42");
    EXPECT_EQ(options.providePassword(buffer.data(), 11), 0u);
    EXPECT_EQ(options.providePassword(nullptr, 64), 0u);
}

// The installer opens the calibration from the camera's menu, exports its calibration through the desktop's
// file chooser (a mock portal on a bus of the test's own), looks at the project page and leaves.
TEST_F(WorkspaceCalibrationTest, TheMoreMenuExportsThroughTheFileChooserAndShowsTheProjectPage) {
    const std::string chosen = cache.path() + "/Quay camera";
    const std::string log = cache.path() + "/portal.log";
    const std::string parameters = "{\"answer\": \"open\", \"uris\": [\"file://" + cache.path() +
                                   "/Quay%20camera\"], \"log\": \"" + log + "\"}";
    testing_support::PrivateDbus portal;
    ASSERT_TRUE(portal.start(std::string(KV_TEST_DATA_DIR) +
                                 "/../../../../libs/app-toolkit/tests/data/dbus/file_chooser_portal.py",
                             {"-p", parameters}, "org.freedesktop.portal.Desktop", "portal"))
        << portal.error();
    app::FilePickerServicePortal picker(world.queue, portal.address());
    app::ApplicationServices application;
    application.mainQueue = world.queue;
    application.filePicker = &picker;
    world.services.application = &application;
    // The portal's browser talks HTTPS.
    net::initHTTP(nullptr, nullptr);
    struct Restore {
        AppServices& services;
        ~Restore() {
            services.application = nullptr;
            net::shutdownHTTP();
        }
    } restore{world.services};

    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::voq::cameraOptions(93));
    ASSERT_NE(camera, nullptr);
    std::unique_ptr<project::Project> saved = world.saveNewProject({});
    ASSERT_NE(saved, nullptr);
    model::DeviceData* device = openWorkspace(saved, makeCameraEntry(*saved, 6, false, 93));
    ASSERT_NE(device, nullptr);
    model::ProjectModel& model = workspace->getModel();
    std::int32_t line = 1;
    model.handleAction(device, 19, &line);
    settle();
    CaRootViewController* calibration = workspace->calibration();
    ASSERT_NE(calibration, nullptr);
    ASSERT_EQ(top(), calibration);
    // The first stage's help comes up once; the installer closes it.
    for (int i = 0; i < 4 && manager->hasModalViewController(); ++i) {
        manager->dismissModalViewController(false);
        settle();
    }

    // The more menu: "Export calibration file" asks the chooser for a name and saves there.
    ui::UIMoreControl* more = calibration->getMoreControl();
    ASSERT_NE(more, nullptr);
    tap(*more->getButton());
    // The menu's entry that shows text `id`.
    auto entryOf = [more](ui::TextId id) -> ui::UIButton* {
        const std::u16string text = ui::localized(id);
        for (const ui::UIView::ChildEntry& child : more->getMenuContentView()->getChildren()) {
            auto* button = dynamic_cast<ui::UIButton*>(child.view.get());
            if (button != nullptr && std::u16string(button->getText().c_str()) == text) {
                return button;
            }
        }
        return nullptr;
    };
    ui::UIButton* exportEntry = entryOf(ui::TextId::ExportCalibrationFile);
    ASSERT_NE(exportEntry, nullptr);
    tap(*exportEntry);
    ASSERT_TRUE(world.pumpUntil([&] {
        settle();
        return std::filesystem::is_regular_file(chosen + ".calproj");
    })) << chosen;
    std::ifstream calls(log);
    std::string call;
    ASSERT_TRUE(std::getline(calls, call));
    EXPECT_NE(call.find("SaveFile"), std::string::npos) << call;

    // "Project information": the project page beside the side navigation; its close button goes back.
    tap(*more->getButton());
    ui::UIButton* pageEntry = entryOf(ui::TextId::ProjectInformation);
    ASSERT_NE(pageEntry, nullptr);
    tap(*pageEntry);
    EXPECT_EQ(calibration->getShownPage(), calibration->getProjectPage());
    EXPECT_EQ(calibration->getProjectPage()->getProject(), calibration->getProject());
    // Its buttons open the camera's address dialog and the portal's browser, each closed again.
    for (ui::UIButton* button : {calibration->getProjectPage()->settingsButton().get(),
                                 calibration->getProjectPage()->relvaneButton().get()}) {
        tap(*button);
        EXPECT_TRUE(manager->hasModalViewController()) << std::string(button->getIdentifier());
        manager->dismissModalViewController(false);
        settle();
        EXPECT_FALSE(manager->hasModalViewController());
    }
    ASSERT_NE(calibration->getSideNavigation(), nullptr);
    tap(*calibration->getSideNavigation()->getPanel()->getMenuButton());
    EXPECT_EQ(calibration->getShownPage(), nullptr);

    // Leaving returns to the workspace.
    tap(*calibration->getLeaveButton());
    EXPECT_EQ(top(), workspace.get());
    EXPECT_EQ(workspace->calibration(), nullptr);
}

// The calibration starts online for a camera that answers in the local network, whatever the project's
// configuration says of it, and offline for one that is not found.
TEST_F(WorkspaceCalibrationTest, TheCalibrationStartsOnlineOnlyForACameraThatAnswers) {
    struct Case {
        const char* name;
        bool cameraRuns;
        std::uint8_t offline;
    };
    const Case cases[] = {{"answers", true, 0}, {"not found", false, 1}};
    int host = 94;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<camsim::Camera> camera;
        if (c.cameraRuns) {
            // On the control protocol's standard port, where the workspace's model looks for cameras.
            camera = testing_support::voq::startCamera(testing_support::cameraOptions(host));
            ASSERT_NE(camera, nullptr);
        }
        std::unique_ptr<project::Project> saved = world.saveNewProject({});
        ASSERT_NE(saved, nullptr);
        project::Device entry = makeCameraEntry(*saved, host, false, host);
        if (camera) {
            std::memcpy(entry.macAddress, camera->mac().data(), 6);
            project::copyText(entry.servicePassword, camera->options().servicePassword.c_str());
            project::copyText(entry.loginPassword, camera->options().servicePassword.c_str());
        }
        ++host;
        model::DeviceData* device = openWorkspace(saved, entry);
        ASSERT_NE(device, nullptr);
        model::ProjectModel& model = workspace->getModel();
        if (c.cameraRuns) {
            // Found, its certificate accepted as the installer does, and its configuration read.
            ASSERT_TRUE(world.pumpUntil([&] {
                if (device->hasStateFlags(model::SF_CertificatePending)) {
                    model.handleAction(device, 7, nullptr);
                }
                return device->getConfigurationState() ==
                           model::EDeviceConfigurationState::FoundInLocalNetwork &&
                       device->getConnectionState() >= model::EDeviceConnectionState::CameraDiffers &&
                       device->getWorkflow(model::WF_GetConfiguration) == nullptr;
            })) << "configuration state "
                << device->getConfigurationState() << " connection state " << device->getConnectionState();
        }

        std::int32_t line = 1;
        model.handleAction(device, 19, &line);
        settle();
        CaRootViewController* calibration = workspace->calibration();
        ASSERT_NE(calibration, nullptr);
        EXPECT_EQ(calibration->getCameraEntry().offline, c.offline)
            << "connection state " << device->getConnectionState();
        manager->getRootNavigationController()->popAllViewControllers(0);
        settle();
        unloadWorkspace(workspace, *root);
    }
}

TEST_F(WorkspaceCalibrationTest, WithoutASelectedCameraNothingOpens) {
    std::unique_ptr<project::Project> saved = world.saveNewProject({});
    ASSERT_NE(saved, nullptr);
    workspace = std::make_shared<ProjectWorkspaceController>(saved, false, world.services);
    manager->getRootNavigationController()->pushViewController(workspace, 0, nullptr);
    settle();
    ASSERT_EQ(workspace->getModel().getSelectedDevice(), nullptr);
    EXPECT_EQ(workspace->showCalibration(1), nullptr);
    settle();
    EXPECT_EQ(top(), workspace.get());
}

} // namespace
