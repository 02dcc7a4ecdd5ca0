// The project workspace under a view manager on a headless window, over a project saved with one camera:
// the areas it shows at each breakpoint, the panes and the preview panel on narrow windows, the back step,
// the duplicate-camera alert that selects the camera, notifications, and goldens of a narrow and a very wide
// window in English and the layout-test language.

#include "cloud/cloud_error_dialog.h"
#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_error_view_controller.h"
#include "common/device_parameters.h"
#include "common/modalworkflowbasedialog.h"
#include "common/user_settings.h"
#include "devicemanagement/adding/add_devices_start_controller.h"
#include "devicemanagement/adding/adding_device_screens.h"
#include "devicemanagement/adding/adding_screens.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/device_data_view.h"
#include "devicemanagement/configuration/root_configuration_controller.h"
#include "devicemanagement/device_list_controller.h"
#include "devicemanagement/device_management_controller.h"
#include "devicemanagement/wifi/camera_wlan.h"
#include "export/export_root_controller.h"
#include "notificationsmanager/notifications_manager.h"
#include "projectconfiguration/cloud_file_conflict_dialog.h"
#include "projectconfiguration/cloud_project_settings_dialog.h"
#include "projectconfiguration/conflict_solution_options_controller.h"
#include "projectconfiguration/preview_panel_toggle_button.h"
#include "projectconfiguration/project_workspace_controller.h"
#include "projects/project_text.h"
#include "support/managed_view_golden_fixture.h"
#include "support/project_model_fixture.h"
#include "support/view_search.h"
#include "support/workspace_support.h"
#include "sys/app_state.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/event.h"
#include "ui/help_annotation.h"
#include "ui/interaction_hint_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/more_control.h"
#include "ui/navigation_bar.h"
#include "ui/navigation_controller.h"
#include "ui/notification_center.h"
#include "ui/popover_controller.h"
#include "ui/table_view.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/ui_insets.h"
#include "ui/view_manager.h"
#include "utils/string.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::fendra::findButton;
using testing_support::fendra::findShownLabel;
using testing_support::fendra::makeCameraEntry;
using testing_support::fendra::ModelServices;

// Screens that only record how they were made; the test answers for them.
class RecordingAddingScreens final : public AddingDeviceScreens {
public:
    std::shared_ptr<ModalWorkflowController> makeQrCodeScan(model::ProjectModel&, std::int32_t mode,
                                                            ScanResults done) override {
        made.push_back("qr" + std::to_string(mode));
        scanDone = std::move(done);
        return std::make_shared<ModalWorkflowController>();
    }
    std::shared_ptr<ModalWorkflowController> makeNetworkScan(model::ProjectModel&, bool multiple,
                                                             std::int32_t option, ScanResults done) override {
        made.push_back(std::string("scan") + (multiple ? "+" : "-") + std::to_string(option));
        scanDone = std::move(done);
        return std::make_shared<ModalWorkflowController>();
    }
    std::shared_ptr<ModalWorkflowController>
    makeAddressSearch(model::ProjectModel&, std::int32_t, const char16_t* preset, FoundDevice done) override {
        made.push_back(preset != nullptr
                           ? "ip:" + std::string(preset, preset + std::char_traits<char16_t>::length(preset))
                           : "ip");
        deviceDone = std::move(done);
        return std::make_shared<ModalWorkflowController>();
    }
    std::shared_ptr<ModalWorkflowController> makeDeviceListImport(model::ProjectModel&,
                                                                  ImportResult done) override {
        made.push_back("import");
        importDone = std::move(done);
        return nullptr; // not built: nothing is shown
    }
    std::shared_ptr<ui::UIViewController> makeStartMenu(model::ProjectModel&, model::IConfigurationHost&,
                                                        std::function<void()>,
                                                        std::function<void(const char16_t*)>) override {
        ++menusMade;
        return std::make_shared<ui::UIViewController>();
    }
    std::vector<std::string> made;
    int menusMade = 0;
    ScanResults scanDone;
    FoundDevice deviceDone;
    ImportResult importDone;
};

// A WLAN joined to a camera's access point whose disconnect can be made to fail.
class FakeCameraWlan final : public CameraWlan {
public:
    bool isOnCameraAccessPoint() override { return onCamera; }
    std::u16string networkName() override { return u"CAM-4D5E"; }
    bool disconnect() override {
        ++disconnects;
        if (disconnectWorks) {
            onCamera = false;
        }
        return disconnectWorks;
    }
    bool isCameraConnection() override { return onCamera; }
    bool onCamera = true;
    bool disconnectWorks = false;
    int disconnects = 0;
};

struct WorkspaceGoldenCase {
    const char* language;
    const char* suffix;
};

class ProjectWorkspaceTest : public testing_support::ManagedViewGoldenTest,
                             public ::testing::WithParamInterface<WorkspaceGoldenCase> {
protected:
    UISize rootSize() const override { return {1400, 700}; }

    void TearDown() override {
        testing_support::fendra::unloadWorkspace(workspace, *root);
        ManagedViewGoldenTest::TearDown();
    }
    void open() {
        make();
        workspace->showInView(*root, nullptr);
    }
    // The workspace over the saved project (with one camera, or none), not shown yet.
    void make(bool withCamera = true) {
        std::unique_ptr<project::Project> saved = world.saveNewProject({});
        ASSERT_NE(saved, nullptr);
        if (withCamera) {
            camera = makeCameraEntry(*saved, 3, false, 30);
            ASSERT_TRUE(saved->saveDevice(camera, 1));
            saved->devices.push_back(camera);
        }
        project::copyText(saved->info_.label, u"Harbour Gate");
        workspace = std::make_shared<ProjectWorkspaceController>(saved, false, world.services);
    }
    void resize(float width) {
        root->setSize({width, rootSize().height});
        workspace->getView()->setSize({width, rootSize().height});
        settle();
    }
    void settle() {
        settleAnimations();
        root->updateLayout(false);
    }
    bool shown(ui::UIView* view) const { return view != nullptr && !view->isHidden(); }

    ModelServices world;
    // Outlives the workspace, which leaves it as it goes.
    sys::AppState appState;
    project::Device camera;
    std::shared_ptr<ProjectWorkspaceController> workspace;
};

TEST_F(ProjectWorkspaceTest, EachBreakpointShowsItsAreas) {
    open();
    struct Case {
        float width;
        bool list, configuration, strip;
        float listWidth;
    };
    const Case cases[] = {{400, true, false, true, 400},  {720, true, false, true, 720},
                          {721, true, true, false, 320},  {1041, true, true, false, 320},
                          {1042, true, true, false, 320}, {1261, true, true, false, 320},
                          {1400, true, true, false, 346}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width));
        resize(c.width);
        EXPECT_EQ(shown(workspace->getDeviceListView()), c.list);
        EXPECT_EQ(shown(workspace->getConfigurationView()), c.configuration);
        EXPECT_EQ(shown(workspace->getTabStrip()), c.strip);
        EXPECT_FLOAT_EQ(workspace->getDeviceListView()->getSize().width, c.listWidth);
        EXPECT_FLOAT_EQ(workspace->getDeviceListView()->getPosition().x, 0);
        EXPECT_EQ(workspace->getHiddenViews(), workspace->getLayout().hiddenViews);
    }
}

// At rest a layout pass finds nothing to lay out at any width: the bar beside the header keeps the header's
// height instead of putting its own back and asking for another pass.
TEST_F(ProjectWorkspaceTest, AtRestALayoutPassFindsNothingToLayOut) {
    open();
    for (const float width : {500.0f, 1041.0f, 1400.0f}) {
        SCOPED_TRACE(std::to_string(width));
        resize(width);
        settle();
        EXPECT_FALSE(root->subtreeNeedsLayout());
        EXPECT_FALSE(root->updateLayout(false)) << "a pass at rest changed a frame";
        EXPECT_FALSE(root->subtreeNeedsLayout());
        EXPECT_FLOAT_EQ(workspace->getNavigationBar()->getSize().height,
                        workspace->getLayout().header.height);
    }
}

TEST_F(ProjectWorkspaceTest, NarrowPanesThePreviewTabAndTheBackStep) {
    open();
    resize(500);
    workspace->showPane(1);
    settle();
    EXPECT_EQ(workspace->getPane(), 1);
    EXPECT_FALSE(shown(workspace->getDeviceListView()));
    EXPECT_TRUE(shown(workspace->getConfigurationView()));
    EXPECT_TRUE(workspace->isPreviewFloating());
    EXPECT_FLOAT_EQ(workspace->getConfigurationView()->getSize().width, 479);
    // Opening the panel on pane 1 goes to pane 2; closing it there returns to pane 1.
    workspace->togglePreviewPanel();
    settle();
    EXPECT_EQ(workspace->getPane(), 2);
    EXPECT_TRUE(workspace->isPreviewOpen());
    EXPECT_TRUE(workspace->getPreviewToggle()->isOpen());
    workspace->togglePreviewPanel();
    settle();
    EXPECT_EQ(workspace->getPane(), 1);
    // Below 401 the preview fills the window and its tab is hidden.
    resize(390);
    workspace->showPane(2);
    settle();
    EXPECT_FALSE(shown(workspace->getConfigurationView()));
    EXPECT_FALSE(shown(workspace->getPreviewToggle()));
    EXPECT_FLOAT_EQ(workspace->getPreviewPanel()->getPosition().x, -21);
    // Back: preview, configuration, list.
    workspace->goBack();
    settle();
    EXPECT_EQ(workspace->getPane(), 1);
    workspace->goBack();
    settle();
    EXPECT_EQ(workspace->getPane(), 0);
    EXPECT_TRUE(shown(workspace->getDeviceListView()));
    // Already on the list: nothing to re-lay out.
    workspace->showDeviceList();
    EXPECT_FALSE(ui::UIAnimation::manager().needsUpdate());
    // revealConfiguration(false) does nothing; true shows the configuration, with the panel on wide windows.
    workspace->revealConfiguration(false);
    EXPECT_EQ(workspace->getPane(), 0);
    resize(1100);
    workspace->revealConfiguration(true);
    settle();
    EXPECT_EQ(workspace->getPane(), 1);
    EXPECT_TRUE(workspace->isPreviewOpen());
}

TEST_F(ProjectWorkspaceTest, TheDuplicateCameraAlertSelectsThatCamera) {
    open();
    resize(1100);
    model::ProjectModel& model = workspace->getModel();
    model::DeviceData* first = model.findDeviceByMac(camera.macAddress, model::DCV_StoredValue);
    ASSERT_NE(first, nullptr);
    model::DeviceData* other = model.createDevice(model::ProjectModel::DK_Active, false);
    ASSERT_NE(other, nullptr);
    model.selectDevice(other);
    ASSERT_EQ(model.getSelectedDevice(), other);
    workspace->showMessage(model::HostMessageMode::Dialog, model::HostMessageKind::MacAddressInUse, nullptr,
                           0, &camera, {});
    settle();
    ui::UIButton* show = findButton(*manager->getModalLayer(), u"Show camera");
    ASSERT_NE(show, nullptr);
    ASSERT_TRUE(show->onClicked);
    show->onClicked(show, ui::UIEvent{});
    settle();
    EXPECT_EQ(model.getSelectedDevice(), first);
    // The snapshot kind is no dialog, and a notification without the camera name shows nothing.
    world.storage.notices.clear();
    workspace->showMessage(model::HostMessageMode::Notification, model::HostMessageKind::CameraDeleted,
                           nullptr, 0, nullptr, {});
    workspace->showMessage(model::HostMessageMode::Dialog, model::HostMessageKind::SnapshotTaken, nullptr, 0,
                           nullptr, {});
    EXPECT_EQ(findButton(*manager->getModalLayer(), u"OK"), nullptr);
}

TEST_F(ProjectWorkspaceTest, TheConfigurationPaneShowsTheSelectedCameraOrNone) {
    open();
    resize(1100);
    ui::UIView* pane = workspace->getConfigurationView();
    RootConfigurationController* configuration = workspace->getConfigurationRoot();
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(configuration->getView().get(), pane);
    // The only camera of a project is selected as the project opens: the pane and the list show it.
    model::ProjectModel& model = workspace->getModel();
    ASSERT_NE(model.getSelectedDevice(), nullptr);
    EXPECT_EQ(configuration->getTopViewController(), configuration->singleDeviceController().get());
    EXPECT_EQ(configuration->singleDeviceController()->getDevice(), model.getSelectedDevice());
    EXPECT_EQ(workspace->getDeviceList()->getTableView()->indexOfSelectedRow(), 1);
    model.closeSelectedDevice(false);
    settle();
    EXPECT_EQ(workspace->getDeviceList()->getTableView()->indexOfSelectedRow(), ui::kInvalidTableIndex);
    EXPECT_EQ(configuration->getTopViewController(), configuration->noDeviceController().get());
    EXPECT_NE(findShownLabel(*pane, u"No camera selected"), nullptr);
    EXPECT_EQ(workspace->getPane(), 0);
    EXPECT_FALSE(workspace->isPreviewOpen());

    // Selecting the camera in the model shows its form in the pane. It is the camera selected last, so the
    // panes stay as the user left them.
    model::DeviceData* first = model.findDeviceByMac(camera.macAddress, model::DCV_StoredValue);
    ASSERT_NE(first, nullptr);
    model.selectDevice(first);
    settle();
    const std::shared_ptr<ConfigureSingleDeviceController>& screen = configuration->singleDeviceController();
    EXPECT_EQ(configuration->getTopViewController(), screen.get());
    EXPECT_EQ(screen->getDevice(), first);
    ASSERT_NE(screen->dataView(), nullptr);
    ASSERT_NE(screen->dataView()->field(DP_Name), nullptr);
    EXPECT_EQ(std::u16string(screen->dataView()->field(DP_Name)->getText()), u"Camera D");
    EXPECT_TRUE(screen->getView()->isDescendantOf(pane));
    EXPECT_FALSE(screen->getView()->isHidden());
    EXPECT_EQ(findShownLabel(*pane, u"No camera selected"), nullptr);
    EXPECT_EQ(workspace->getPane(), 0);
    EXPECT_FALSE(workspace->isPreviewOpen());

    // The configuration's MAC-address alert reaches the workspace, whose "Show camera" selects the camera.
    model::DeviceData* other = model.createDevice(model::ProjectModel::DK_Active, false);
    ASSERT_NE(other, nullptr);
    model.selectDevice(other);
    settle();
    EXPECT_EQ(screen->getDevice(), other);
    // Another camera brings the configuration into view, with the preview panel on a wide window.
    EXPECT_EQ(workspace->getPane(), 1);
    EXPECT_TRUE(workspace->isPreviewOpen());
    ConfigurationHostLink(workspace.get()).showMacAddressInUse(camera.macAddress);
    settle();
    ui::UIButton* show = findButton(*manager->getModalLayer(), u"Show camera");
    ASSERT_NE(show, nullptr);
    ASSERT_TRUE(show->onClicked);
    show->onClicked(show, ui::UIEvent{});
    settle();
    EXPECT_EQ(model.getSelectedDevice(), first);
    EXPECT_EQ(screen->getDevice(), first);

    // The selection ends: "No camera selected" again.
    model.deselectDeviceAt(model.indexPathOfDevice(first));
    settle();
    EXPECT_EQ(configuration->getTopViewController(), configuration->noDeviceController().get());
    EXPECT_EQ(screen->getDevice(), nullptr);
    EXPECT_NE(findShownLabel(*pane, u"No camera selected"), nullptr);
}

// The window coming back from the minimised state selects the camera of the current connection again and
// starts work on it, unless an alert or popover is open; the other window states change nothing.
TEST_F(ProjectWorkspaceTest, RestoringTheWindowSelectsTheCameraAgainUnlessADialogIsOpen) {
    world.services.appState = &appState;
    open();
    resize(1100);
    model::DeviceData* selected = workspace->getModel().getSelectedDevice();
    ASSERT_NE(selected, nullptr);
    ui::UITableView* table = workspace->getDeviceList()->getTableView();
    table->deselectRow(1, false, false);
    selected->setStateFlags(model::SF_ChecksDeferred, true);
    const auto untouched = [&] {
        return table->indexOfSelectedRow() == ui::kInvalidTableIndex &&
               selected->hasStateFlags(model::SF_ChecksDeferred);
    };

    workspace->showMessage(model::HostMessageMode::Dialog, model::HostMessageKind::MacAddressInUse, nullptr,
                           0, &camera, {});
    settle();
    ASSERT_TRUE(manager->hasModalViewController());
    appState.notifyState(sys::AppLifecycleState::Restored, false);
    EXPECT_TRUE(untouched()) << "an alert is open";
    ui::UIButton* cancel = findButton(*manager->getModalLayer(), u"Cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->onClicked(cancel, ui::UIEvent{});
    settle();
    ASSERT_FALSE(manager->hasModalViewController());
    for (const sys::AppLifecycleState other :
         {sys::AppLifecycleState::ServicesInitialised, sys::AppLifecycleState::Minimising,
          sys::AppLifecycleState::Minimised, sys::AppLifecycleState::Restoring}) {
        appState.notifyState(other, false);
    }
    EXPECT_TRUE(untouched()) << "only the restored state counts";

    appState.notifyState(sys::AppLifecycleState::Restored, false);
    EXPECT_EQ(workspace->getModel().getSelectedDevice(), selected);
    EXPECT_EQ(table->indexOfSelectedRow(), 1);
    EXPECT_FALSE(selected->hasStateFlags(model::SF_ChecksDeferred));
    testing_support::fendra::unloadWorkspace(workspace, *root);
    EXPECT_EQ(appState.subscriberCount(), 0u);
}

// The header's more control keeps clear of the window's caption area where the header reaches under it.
TEST_F(ProjectWorkspaceTest, TheMoreControlStaysClearOfTheWindowCaption) {
    open();
    auto caption = ui::makeSharedUIView("caption", {0, 0}, {138, 32});
    manager->setCaptionView(caption);
    struct Case {
        float width;
        float moreX;
    };
    // Narrow: the header spans the window, the caption begins at width - 138. Wide: the header ends first.
    const Case cases[] = {{500, 500 - 138 - 36}, {720, 720 - 138 - 36}, {1100, 320 - 36}, {1400, 346 - 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width));
        resize(c.width);
        ui::UIView* more = workspace->getProjectHeader()->getMoreControl();
        ASSERT_FALSE(more->isHidden());
        EXPECT_FLOAT_EQ(more->getPosition().x, c.moreX);
        EXPECT_FLOAT_EQ(more->getPosition().y, workspace->getView()->getSafeAreaInsets().top);
    }
    manager->setCaptionView(nullptr);
}

// The regular layout leaves the window's closing to the view manager's floating button; the compact one
// puts a close button on the bar at the window's top right: the header when narrow, else the navigation bar.
TEST_F(ProjectWorkspaceTest, TheCloseButtonShowsOnTheBarAtTheTopRightOfTheLayout) {
    open();
    ui::UINavigationBar* header = workspace->getHeaderBar();
    ui::UINavigationBar* navigation = workspace->getNavigationBar();
    ASSERT_NE(navigation, nullptr);
    resize(500);
    ASSERT_NE(manager->getFloatingCloseButton(), nullptr);
    EXPECT_FALSE(manager->getFloatingCloseButton()->isHidden());
    EXPECT_EQ(header->getCloseButton(), nullptr);
    EXPECT_EQ(navigation->getCloseButton(), nullptr);

    ui::UIWindowMetrics compact = *window.getMetrics();
    compact.layoutMode = 1;
    window.setMetrics(compact);
    struct Case {
        float width;
        bool onHeader;
    };
    const Case cases[] = {{400, true}, {720, true}, {721, false}, {1042, false}, {1400, false}, {500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width));
        resize(c.width);
        EXPECT_TRUE(manager->getFloatingCloseButton()->isHidden());
        ui::UINavigationBar* shows = c.onHeader ? header : navigation;
        ui::UINavigationBar* other = c.onHeader ? navigation : header;
        ASSERT_NE(shows->getCloseButton(), nullptr);
        EXPECT_EQ(other->getCloseButton(), nullptr);
        const UIRect frame = shows->getCloseButton()->getWindowFrame();
        EXPECT_FLOAT_EQ(frame.right, c.onHeader ? c.width - 36 : c.width)
            << "at the window's right edge, left of the header's menu";
        if (c.onHeader) {
            // The title may reach 8 px under the close button, no further.
            ui::UILabel* title = workspace->getProjectHeader()->getTitleLabel();
            EXPECT_LE(title->getPosition().x + title->getSize().width, frame.left + 8);
        }
    }
    // The bar's close button asks the window to close.
    ui::UIButton* close = header->getCloseButton().get();
    close->onClicked(close, ui::UIEvent{});
    EXPECT_EQ(window.closeRequests, 1);

    // Back to the regular layout: the bars keep what they had and the floating button shows again.
    window.setMetrics(ui::UIWindowMetrics{});
    resize(1100);
    EXPECT_FALSE(manager->getFloatingCloseButton()->isHidden());
}

// Every popover of the workspace starts from the options set as it appears: a modal sheet without an arrow
// or frame colour, sized for its content.
TEST_F(ProjectWorkspaceTest, PopoversUseTheOptionsSetAsTheWorkspaceAppears) {
    const auto expectWorkspaceOptions = [](const ui::UIPopoverOptions& options) {
        EXPECT_FLOAT_EQ(options.contentSize.width, 800);
        EXPECT_FLOAT_EQ(options.contentSize.height, 800);
        EXPECT_FLOAT_EQ(options.backgroundColor.a, 0);
        EXPECT_FLOAT_EQ(options.backgroundColor.r + options.backgroundColor.g + options.backgroundColor.b, 0);
        EXPECT_TRUE(options.modal);
        EXPECT_FLOAT_EQ(options.shadowRadius, 6);
        EXPECT_EQ(options.permittedArrows, ui::Arrow::None);
        EXPECT_EQ(options.appearAnimation, 2);
        EXPECT_EQ(options.layoutMode, 1);
    };
    // A popover shown before the workspace first appears gets the same presentation.
    make();
    {
        SCOPED_TRACE("before the first appearance");
        expectWorkspaceOptions(workspace->getPopoverOptions());
    }
    workspace->showInView(*root, nullptr);
    resize(1100);
    expectWorkspaceOptions(workspace->getPopoverOptions());
    workspace->showExport();
    settle();
    std::shared_ptr<ModalWorkflowBaseDialog> dialog = workspace->getExportDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(manager->hasModalViewController());
    ui::UIButton* cancel = dialog->getBarButton(1);
    ASSERT_NE(cancel, nullptr);
    dialog.reset();
    cancel->onClicked(cancel, ui::UIEvent{});
    settle();
    EXPECT_EQ(workspace->getExportDialog(), nullptr);
}

TEST_F(ProjectWorkspaceTest, CloudErrorsOfTheProjectAreAnnouncedAndResolvedByTheirCodes) {
    CloudErrorManager* errors = createCloudErrorManager(utils::defaultHeap());
    std::unique_ptr<project::Project> saved = world.saveNewProject({});
    ASSERT_NE(saved, nullptr);
    const sys::uuid_t project = saved->info_.id;
    const sys::uuid_t other{{7, 7}};
    const sys::uuid_t camera{{9, 9}};
    workspace = std::make_shared<ProjectWorkspaceController>(saved, false, world.services, errors);
    auto add = [&](std::int32_t code, const sys::uuid_t& owner, const sys::uuid_t& item) {
        CloudErrorEntry entry;
        entry.code = code;
        entry.projUUID = owner;
        entry.itemUUID = item;
        errors->addError(entry);
    };
    world.storage.notices.clear();
    add(11, other, {});
    add(9, project, {});
    EXPECT_TRUE(world.storage.notices.empty());
    add(11, {}, {});
    add(15, project, camera);
    add(15, project, project);
    ASSERT_EQ(world.storage.notices.size(), 3u);
    EXPECT_EQ(world.storage.notices[0], u"Dropbox not reachable");
    EXPECT_EQ(world.storage.notices[1], u"A camera conflict has been detected.");
    EXPECT_EQ(world.storage.notices[2], u"A project conflict has been detected.");

    // A camera conflict goes to its follow-up; the list is unchanged.
    int conflict = -1;
    workspace->resolveCloudError(project, 3, [&](std::int32_t value) { conflict = value; });
    EXPECT_EQ(conflict, 0);
    EXPECT_EQ(errors->getErrors().size(), 5u);
    // Code 9 is acknowledged: every error of the project with that code goes.
    add(9, project, {});
    add(17, project, camera);
    add(17, project, other);
    workspace->resolveCloudError(project, 1, {});
    EXPECT_FALSE(errors->hasProjectErrorWithCode(project, 9));
    // Code 17 removes only that item's error.
    std::int32_t first17 = -1;
    for (std::size_t i = 0; i < errors->getErrors().size(); ++i) {
        const CloudErrorEntry& entry = errors->getErrors()[i];
        if (entry.code == 17 && entry.itemUUID == camera) {
            first17 = static_cast<std::int32_t>(i);
        }
    }
    ASSERT_GE(first17, 0);
    workspace->resolveCloudError(project, first17, {});
    EXPECT_FALSE(errors->hasItemErrorWithCode(project, camera, 17));
    EXPECT_TRUE(errors->hasItemErrorWithCode(project, other, 17));
    // An index past the end does nothing.
    const std::size_t left = errors->getErrors().size();
    workspace->resolveCloudError(project, 99, {});
    EXPECT_EQ(errors->getErrors().size(), left);
    workspace.reset();
    // Errors added after the workspace went reach no listener of it.
    add(11, {}, {});
    destroyCloudErrorManager(errors);
}

TEST_F(ProjectWorkspaceTest, TheFileConflictAndTheDeviceErrorsOpenTheirDialogs) {
    open();
    resize(1100);
    // The conflict dialog's choice reaches the model as 0 (keep local) or 1 (take the cloud file).
    for (const bool keepLocal : {true, false}) {
        std::vector<std::int32_t> answers;
        workspace->showFileConflict(camera, camera, [&](std::int32_t choice) { answers.push_back(choice); });
        settle();
        std::shared_ptr<CloudFileConflictDialog> dialog = workspace->getFileConflictDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->showOptions();
        settle();
        ASSERT_NE(dialog->getOptions(), nullptr);
        ui::UIButton* option = keepLocal
                                   ? static_cast<ui::UIButton*>(dialog->getOptions()->getLocalButton().get())
                                   : static_cast<ui::UIButton*>(dialog->getOptions()->getCloudButton().get());
        option->onClicked(option, ui::UIEvent{});
        settle();
        EXPECT_EQ(answers, std::vector<std::int32_t>{keepLocal ? 0 : 1});
    }
}

TEST_F(ProjectWorkspaceTest, TheCloudErrorsOfACameraAreListedAndActedOn) {
    CloudErrorManager* errors = createCloudErrorManager(utils::defaultHeap());
    std::unique_ptr<project::Project> saved = world.saveNewProject({});
    ASSERT_NE(saved, nullptr);
    const sys::uuid_t project = saved->info_.id;
    camera = makeCameraEntry(*saved, 3, false, 30);
    workspace = std::make_shared<ProjectWorkspaceController>(saved, false, world.services, errors);
    workspace->showInView(*root, nullptr);
    resize(1100);
    CloudErrorEntry entry;
    entry.code = 17;
    entry.projUUID = project;
    entry.itemUUID = camera.id;
    errors->addError(entry);
    workspace->showMessage(model::HostMessageMode::Dialog, model::HostMessageKind::CloudSync, nullptr, 0,
                           &camera, {});
    settle();
    std::shared_ptr<CloudErrorDialog> dialog = workspace->getCloudErrorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(std::u16string(dialog->getList()->getTitle().c_str()), u"Dropbox synchronization errors");
    ui::UIButton* remove = findButton(*manager->getModalLayer(), u"Remove");
    ASSERT_NE(remove, nullptr);
    remove->onClicked(remove, ui::UIEvent{});
    settle();
    // The error is acknowledged and gone, and with it the dialog.
    EXPECT_FALSE(errors->hasItemErrorWithCode(project, camera.id, 17));
    EXPECT_FALSE(dialog->isShowing());
    // The header's cloud button opens the project's Dropbox settings.
    ui::UIButton* cloud = workspace->getCloudButton();
    ASSERT_NE(cloud, nullptr);
    EXPECT_FALSE(cloud->isHidden());
    cloud->onClicked(cloud, ui::UIEvent{});
    settle();
    std::shared_ptr<CloudProjectSettingsDialog> settings = workspace->getCloudSettingsDialog();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isShowing());
    EXPECT_EQ(settings->getTopViewController(), settings->getSettingsPage().get());
    settings->dismiss();
    settle();
    settings.reset();
    std::shared_ptr<ui::UIView> view = workspace->getView();
    workspace->hideAndUnload();
    workspace.reset();
    view->removeFromParent(true);
    root->compactChildren(true);
    destroyCloudErrorManager(errors);
}

TEST_F(ProjectWorkspaceTest, AddingFlowsPresentTheirScreensAndReportACameraAlreadyInTheProject) {
    open();
    resize(1100);
    auto screens = std::make_shared<RecordingAddingScreens>();
    // Without screens a request shows nothing.
    workspace->scanQrCode(1, {}, false);
    EXPECT_EQ(workspace->getAddingDialog(), nullptr);
    workspace->setAddingDeviceScreens(screens);

    // A QR code naming a camera of the project: the screen closes and "Show camera" is offered.
    std::vector<std::u16string> seen;
    workspace->scanQrCode(
        1,
        [&](const std::vector<std::u16string>& results) {
            seen = results;
            return 1;
        },
        false);
    settle();
    ASSERT_NE(workspace->getAddingDialog(), nullptr);
    char16_t mac[18] = {};
    utils::formatMacAddress(camera.macAddress, mac);
    screens->scanDone({mac});
    settle();
    EXPECT_EQ(seen, std::vector<std::u16string>{mac});
    EXPECT_EQ(workspace->getAddingDialog(), nullptr);
    ui::UIButton* show = findButton(*manager->getModalLayer(), u"Show camera");
    ASSERT_NE(show, nullptr);
    show->onClicked(show, ui::UIEvent{});
    settle();

    // A network scan whose completion accepts the cameras shows no alert; several results never do.
    workspace->scanNetwork(1, 3, [](const std::vector<std::u16string>&) { return 1; });
    settle();
    screens->scanDone({u"00-00-00-00-00-01", u"00-00-00-00-00-02"});
    settle();
    EXPECT_EQ(findButton(*manager->getModalLayer(), u"Show camera"), nullptr);

    // The address search hands over the device found.
    model::DeviceData* found = nullptr;
    workspace->searchByIpAddress(
        0,
        [&](model::DeviceData* device) {
            found = device;
            return 0;
        },
        u"192.168.0.20");
    settle();
    model::DeviceData* first =
        workspace->getModel().findDeviceByMac(camera.macAddress, model::DCV_StoredValue);
    screens->deviceDone(first);
    settle();
    EXPECT_EQ(found, first);
    EXPECT_EQ(workspace->getAddingDialog(), nullptr);

    // A screen the program does not have shows nothing.
    workspace->importDeviceList({});
    EXPECT_EQ(workspace->getAddingDialog(), nullptr);
    EXPECT_EQ(screens->made, (std::vector<std::string>{"qr1", "scan+1", "ip:192.168.0.20", "import"}));
}

// "Add camera manually" makes a camera without a MAC address: it is selected, its row highlighted, and it
// opens on basic setup where the MAC address is typed, on the first and the second add, in a new empty
// project and after a camera shown on the overview or on basic setup.
TEST_F(ProjectWorkspaceTest, ACameraAddedManuallyIsSelectedAndOpensOnBasicSetupEveryTime) {
    const struct {
        bool withCamera;
        std::uint32_t previousPage;
    } cases[] = {
        {false, 0},
        {true, ConfigureSingleDeviceController::kOverviewPage},
        {true, ConfigureSingleDeviceController::kBasicSetupPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera " << c.withCamera << ", page " << c.previousPage);
        make(c.withCamera);
        // The program's adding screens, as the root hands them to a workspace.
        workspace->setAddingDeviceScreens(std::make_shared<devicemanagement::AddingScreens>(
            world.services, nullptr, devicemanagement::ImportCsvFileController::LocalFileChooser{}));
        workspace->showInView(*root, nullptr);
        resize(1100);
        model::ProjectModel& model = workspace->getModel();
        RootConfigurationController* configuration = workspace->getConfigurationRoot();
        ASSERT_NE(configuration, nullptr);
        const std::shared_ptr<ConfigureSingleDeviceController>& screen =
            configuration->singleDeviceController();
        DeviceManagementController* management = workspace->getDeviceManagement();
        ASSERT_NE(management, nullptr);
        if (c.withCamera) {
            ASSERT_NE(model.getSelectedDevice(), nullptr);
            screen->showPage(c.previousPage, nullptr, false);
            settle();
            ASSERT_EQ(screen->page(), c.previousPage);
        }
        for (int add = 1; add <= 2; ++add) {
            SCOPED_TRACE(add);
            ui::UIButton* plus = management->getAddButton();
            ASSERT_NE(plus, nullptr);
            plus->onClicked(plus, ui::UIEvent{});
            settle();
            ASSERT_TRUE(management->isAddDevicesMenuShown());
            auto* menu =
                dynamic_cast<devicemanagement::AddDevicesStartController*>(management->getAddDevicesMenu());
            ASSERT_NE(menu, nullptr);
            menu->choose(devicemanagement::AddDevicesStartController::Entry::AddManually);
            settle();
            ASSERT_FALSE(model.activeDevices().empty());
            model::DeviceData* added = model.activeDevices().back().get();
            EXPECT_EQ(added->getStatus().first, 21u);
            EXPECT_EQ(model.getSelectedDevice(), added);
            EXPECT_FALSE(management->isAddDevicesMenuShown());
            EXPECT_EQ(configuration->getTopViewController(), screen.get());
            EXPECT_EQ(screen->getDevice(), added);
            EXPECT_EQ(screen->page(), ConfigureSingleDeviceController::kBasicSetupPage);
            EXPECT_TRUE(screen->getView()->isDescendantOf(workspace->getConfigurationView()));
            EXPECT_FALSE(screen->getView()->isHidden());
            // The header row, then the cameras in the order they came.
            EXPECT_EQ(workspace->getDeviceList()->getTableView()->indexOfSelectedRow(),
                      static_cast<int>(model.activeDevices().size()));
        }
        testing_support::fendra::unloadWorkspace(workspace, *root);
    }
}

// The export entry opens the export workflow on the open project; its Cancel closes it again.
TEST_F(ProjectWorkspaceTest, TheExportEntryOpensTheExportWorkflowAndCancelClosesIt) {
    open();
    resize(1100);
    workspace->showExport();
    settle();
    std::shared_ptr<ModalWorkflowBaseDialog> dialog = workspace->getExportDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dynamic_cast<ExportRootController*>(dialog->getTopViewController()), nullptr);
    ui::UIButton* cancel = dialog->getBarButton(1);
    ASSERT_NE(cancel, nullptr);
    dialog.reset();
    cancel->onClicked(cancel, ui::UIEvent{});
    settle();
    EXPECT_EQ(workspace->getExportDialog(), nullptr);
}

// The toolbar under the camera list: remove switches the list's delete mode, export leaves it and opens the
// export workflow, add leaves it and opens the add-cameras menu.
TEST_F(ProjectWorkspaceTest, TheListToolbarEditsOpensTheExportAndTheAddMenu) {
    open();
    resize(1100);
    auto screens = std::make_shared<RecordingAddingScreens>();
    workspace->setAddingDeviceScreens(screens);
    DeviceManagementController* management = workspace->getDeviceManagement();
    ASSERT_NE(management, nullptr);
    DeviceListController* list = management->getDeviceList();
    ASSERT_NE(list, nullptr);
    const auto click = [](ui::UIButton* button) {
        ASSERT_NE(button, nullptr);
        button->onClicked(button, ui::UIEvent{});
    };

    click(management->getRemoveButton());
    settle();
    EXPECT_TRUE(list->isEditing());
    click(management->getExportButton());
    settle();
    EXPECT_FALSE(list->isEditing());
    std::shared_ptr<ModalWorkflowBaseDialog> dialog = workspace->getExportDialog();
    ASSERT_NE(dialog, nullptr);
    ui::UIButton* cancel = dialog->getBarButton(1);
    ASSERT_NE(cancel, nullptr);
    dialog.reset();
    cancel->onClicked(cancel, ui::UIEvent{});
    settle();
    EXPECT_EQ(workspace->getExportDialog(), nullptr);

    click(management->getRemoveButton());
    settle();
    ASSERT_TRUE(list->isEditing());
    click(management->getAddButton());
    settle();
    EXPECT_FALSE(list->isEditing());
    EXPECT_EQ(screens->menusMade, 1);
    // The menu slides in over the list; the toolbar offers only Back, which slides it out again.
    ASSERT_TRUE(management->isAddDevicesMenuShown());
    ui::UIViewController* menu = management->getAddDevicesMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getView()->getPosition().x, 0);
    EXPECT_TRUE(list->getView()->isHidden());
    EXPECT_TRUE(management->getAddButton()->isHidden());
    ASSERT_FALSE(management->getBackButton()->isHidden());
    EXPECT_EQ(std::u16string(management->getBackButton()->getText().c_str()),
              ui::localized(ui::TextId::Back));
    click(management->getBackButton());
    settle();
    EXPECT_FALSE(management->isAddDevicesMenuShown());
    EXPECT_FALSE(list->getView()->isHidden());
    EXPECT_TRUE(management->getBackButton()->isHidden());
    EXPECT_EQ(menu->getView()->getParent(), nullptr);
    // The menu is made once; choosing a camera closes it.
    click(management->getAddButton());
    settle();
    EXPECT_EQ(screens->menusMade, 1);
    ASSERT_TRUE(management->isAddDevicesMenuShown());
    model::DeviceData* chosen = workspace->getModel().findDeviceById(camera.id);
    ASSERT_NE(chosen, nullptr);
    workspace->getModel().selectDevice(chosen);
    settle();
    EXPECT_FALSE(management->isAddDevicesMenuShown());
    EXPECT_FALSE(management->getAddButton()->isHidden());

    // Each button explains itself in the help overlay.
    for (const auto& [button, text] :
         {std::pair{management->getAddButton(), ui::TextId::AllowToAddCamerasToTheProject},
          std::pair{management->getRemoveButton(), ui::TextId::AllowRemoveCamerasProject},
          std::pair{management->getExportButton(), ui::TextId::ExportProjectSingleFileCreate}}) {
        ui::UIHelpAnnotation help;
        ASSERT_EQ(button->getHelpAnnotations(&help, 1), 1);
        EXPECT_EQ(std::u16string(help.body), ui::localized(text));
    }
    // A bottom padding below the toolbar is filled in its colour; without one there is no filler.
    EXPECT_EQ(management->getBottomFiller(), nullptr);
    ui::UIView& column = *management->getView();
    column.setSafeAreaInsets(UIInsets{0, 0, 0, 24});
    management->onViewLayout(column.getSize(), column.getSize());
    ASSERT_NE(management->getBottomFiller(), nullptr);
    EXPECT_EQ(management->getBottomFiller()->getSize().height, 24);
    EXPECT_EQ(management->getBottomFiller()->getPosition().y, column.getSize().height - 24);
    EXPECT_EQ(management->getToolbar()->getPosition().y,
              column.getSize().height - 24 - DeviceManagementController::kToolbarHeight);
    column.setSafeAreaInsets(UIInsets{0, 0, 0, 0});
    management->onViewLayout(column.getSize(), column.getSize());
    EXPECT_EQ(management->getBottomFiller(), nullptr);
}

TEST_F(ProjectWorkspaceTest, ASingleCameraProjectShowsOnlyTheAddCamerasMenu) {
    std::unique_ptr<project::Project> saved = world.saveNewProject({}, project::Project::kAuxiliary);
    ASSERT_NE(saved, nullptr);
    workspace = std::make_shared<ProjectWorkspaceController>(saved, false, world.services);
    workspace->showInView(*root, nullptr);
    auto screens = std::make_shared<RecordingAddingScreens>();
    workspace->setAddingDeviceScreens(screens);
    resize(1100);
    DeviceManagementController* management = workspace->getDeviceManagement();
    ASSERT_NE(management, nullptr);
    EXPECT_EQ(screens->menusMade, 1);
    ui::UIViewController* menu = management->getAddDevicesMenu();
    ASSERT_NE(menu, nullptr);
    ui::UIView& column = *management->getView();
    EXPECT_EQ(menu->getView()->getParent(), &column);
    EXPECT_EQ(menu->getView()->getSize().height, column.getSize().height);
    EXPECT_EQ(menu->getView()->getSize().width, column.getSize().width);
    // No toolbar and no list; the list operations do nothing.
    EXPECT_EQ(management->getToolbar()->getParent(), nullptr);
    EXPECT_EQ(management->getAddButton(), nullptr);
    EXPECT_EQ(management->getDeviceList()->getView()->getParent(), nullptr);
    management->endListEditing();
    management->showAddDevicesMenu();
    management->revealList();
    settle();
    EXPECT_EQ(menu->getView()->getParent(), &column);
    EXPECT_EQ(screens->menusMade, 1);
}

// The hints that the notification centre shows in its layer.
int workspaceHintCount() {
    ui::UIViewManager* manager = ui::getUIViewManager();
    ui::IUINotificationCenter* center = manager != nullptr ? manager->getNotificationCenter() : nullptr;
    auto* concrete = dynamic_cast<ui::UINotificationCenter*>(center);
    if (concrete == nullptr || concrete->getTableView() == nullptr ||
        concrete->getTableView()->getParent() == nullptr) {
        return -1;
    }
    int count = 0;
    for (const auto& child : concrete->getTableView()->getParent()->getChildren()) {
        count += dynamic_cast<ui::UIInteractionHintView*>(child.view.get()) != nullptr ? 1 : 0;
    }
    return count;
}

TEST_F(ProjectWorkspaceTest, ClosingTheSettingsOfAnEmptyProjectPointsAtTheAddButton) {
    NotificationsManager notifications;
    open();
    resize(1100);
    workspace->getDeviceManagement()->observeProjectSettings(&notifications);
    const int before = workspaceHintCount();
    ASSERT_GE(before, 0);
    notifications.postNotification(NID_ProjectSettingsSaved, nullptr);
    EXPECT_EQ(workspaceHintCount(), before) << "the project holds a camera";
    testing_support::fendra::unloadWorkspace(workspace, *root);

    std::unique_ptr<project::Project> empty = world.saveNewProject({});
    ASSERT_NE(empty, nullptr);
    workspace = std::make_shared<ProjectWorkspaceController>(empty, false, world.services);
    workspace->showInView(*root, nullptr);
    resize(1100);
    workspace->getDeviceManagement()->observeProjectSettings(&notifications);
    workspace->getDeviceManagement()->addCamerasShown = [] { return true; };
    notifications.postNotification(NID_ProjectSettingsSaved, nullptr);
    EXPECT_EQ(workspaceHintCount(), before) << "the add-cameras menu is open";
    workspace->getDeviceManagement()->addCamerasShown = nullptr;
    notifications.postNotification(NID_ProjectSettingsSaved, nullptr);
    EXPECT_EQ(workspaceHintCount(), before + 1);
    workspace->getDeviceManagement()->observeProjectSettings(nullptr);
}

// A new project's workspace opens the guided set-up once; when the workspace comes back from a screen pushed
// over it, the set-up stays closed.
TEST_F(ProjectWorkspaceTest, ANewProjectsSetUpOpensOnceAndNotAgainWhenTheWorkspaceComesBack) {
    std::unique_ptr<project::Project> fresh = world.saveNewProject({});
    ASSERT_NE(fresh, nullptr);
    workspace = std::make_shared<ProjectWorkspaceController>(fresh, true, world.services);
    ui::UINavigationController* navigation = manager->getRootNavigationController();
    navigation->pushViewController(workspace, 0, nullptr);
    settle();
    ASSERT_TRUE(manager->hasModalViewController()) << "the set-up did not open";
    manager->dismissModalViewController(false);
    settle();
    ASSERT_FALSE(manager->hasModalViewController());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        navigation->pushViewController(std::make_shared<ui::UIViewController>(), 0, nullptr);
        settle();
        ASSERT_TRUE(navigation->popViewController(0));
        settle();
        EXPECT_EQ(navigation->getTopViewController(), workspace.get());
        EXPECT_FALSE(manager->hasModalViewController()) << "the set-up opened again";
    }
    navigation->popAllViewControllers(0);
    settle();
}

TEST_F(ProjectWorkspaceTest, AFlowThatNeedsTheNetworkWaitsUntilTheCameraAccessPointIsLeft) {
    open();
    resize(1100);
    auto screens = std::make_shared<RecordingAddingScreens>();
    auto wlan = std::make_shared<FakeCameraWlan>();
    workspace->setAddingDeviceScreens(screens);
    workspace->setCameraWlan(wlan);
    workspace->scanNetwork(0, 0, {});
    settle();
    EXPECT_TRUE(screens->made.empty());
    EXPECT_NE(
        findShownLabel(*manager->getModalLayer(), u"You are currently connected to the camera CAM-4D5E"),
        nullptr);
    // A disconnect that cannot be requested keeps the question open and the flow waiting.
    ui::UIButton* disconnect = findButton(*manager->getModalLayer(), u"Disconnect");
    ASSERT_NE(disconnect, nullptr);
    disconnect->onClicked(disconnect, ui::UIEvent{});
    settle();
    EXPECT_EQ(wlan->disconnects, 1);
    EXPECT_TRUE(screens->made.empty());
    ASSERT_NE(findButton(*manager->getModalLayer(), u"Disconnect"), nullptr);
    wlan->disconnectWorks = true;
    disconnect = findButton(*manager->getModalLayer(), u"Disconnect");
    disconnect->onClicked(disconnect, ui::UIEvent{});
    settle();
    EXPECT_EQ(screens->made, std::vector<std::string>{"scan-0"});
    ASSERT_NE(workspace->getAddingDialog(), nullptr);
    screens->scanDone({});
    settle();

    // Declining calls the caller's cancel handler; a QR scan may skip the question.
    wlan->onCamera = true;
    int cancelled = 0;
    EXPECT_TRUE(workspace->checkCameraWlanConnection({}, [&] { ++cancelled; }));
    settle();
    ui::UIButton* cancel = findButton(*manager->getModalLayer(), u"Cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->onClicked(cancel, ui::UIEvent{});
    settle();
    EXPECT_EQ(cancelled, 1);
    workspace->scanQrCode(0, {}, true);
    settle();
    EXPECT_EQ(screens->made.back(), "qr0");
    screens->scanDone({});
    settle();
}

// A disconnect that did not complete tells the user how to leave the network, naming a camera's access
// point or another network; once "Do not show again" is ticked on "Close", the alert stays away, also for
// the next workspace, since the decision is kept in the user settings file.
TEST_F(ProjectWorkspaceTest, TheDisconnectFailedAlertStaysAwayOnceTheUserAskedSo) {
    // The program's user settings, handed to the workspace with its services.
    const std::string file = world.storage.appData() + UserSettings::kFileName;
    UserSettings settings(file, world.services.io);
    world.services.userSettings = &settings;
    open();
    resize(1100);
    auto wlan = std::make_shared<FakeCameraWlan>();
    workspace->setCameraWlan(wlan);
    const auto closeAlert = [&](bool tick) {
        ui::UICheckbox* box = testing_support::fendra::findView<ui::UICheckbox>(
            *manager->getModalLayer(), testing_support::fendra::HiddenViews::Searched,
            [](ui::UICheckbox& candidate) { return !candidate.isHidden(); });
        ASSERT_NE(box, nullptr) << "the alert offers \"Do not show again\"";
        box->setChecked(tick, true);
        ui::UIButton* close = findButton(*manager->getModalLayer(), u"Close");
        ASSERT_NE(close, nullptr);
        close->onClicked(close, ui::UIEvent{});
        settle();
    };
    for (const bool onCamera : {true, false}) {
        wlan->onCamera = onCamera;
        workspace->showWlanDisconnectFailedAlert();
        settle();
        EXPECT_NE(findShownLabel(*manager->getModalLayer(), onCamera ? u"Disconnecting WLAN camera failed"
                                                                     : u"Disconnecting WLAN network failed"),
                  nullptr);
        closeAlert(false);
        EXPECT_EQ(findButton(*manager->getModalLayer(), u"Close"), nullptr);
    }
    workspace->showWlanDisconnectFailedAlert();
    settle();
    closeAlert(true);
    workspace->showWlanDisconnectFailedAlert();
    settle();
    EXPECT_EQ(findButton(*manager->getModalLayer(), u"Close"), nullptr) << "asked not to be shown again";

    UserSettings reread(file, world.services.io);
    ASSERT_TRUE(reread.load());
    sys::uuid_t key{};
    sys::parseUUID(&key, ProjectWorkspaceController::kDisconnectFailedKey);
    EXPECT_TRUE(reread.getDictionary().find(key).found);
    testing_support::fendra::unloadWorkspace(workspace, *root);
}

TEST_P(ProjectWorkspaceTest, NarrowAndVeryWideGoldens) {
    ui::chooseUiLanguage(GetParam().language, false);
    open();
    resize(500);
    workspace->showPane(1);
    settle();
    expectViewGolden(*root, {500, rootSize().height}, 1,
                     (std::string("project_workspace_narrow_") + GetParam().suffix).c_str());
    resize(1400);
    workspace->togglePreviewPanel();
    settle();
    // The device list fills its pane and shows the selected camera's row selected.
    ASSERT_NE(workspace->getDeviceList(), nullptr);
    EXPECT_TRUE(workspace->getDeviceList()->getView()->isDescendantOf(workspace->getDeviceListView()));
    EXPECT_EQ(workspace->getDeviceList()->getTableView()->indexOfSelectedRow(), 1);
    expectViewGolden(*root, rootSize(), 1,
                     (std::string("project_workspace_wide_") + GetParam().suffix).c_str());
}

// The left column while the add-cameras menu covers the list: the toolbar offers only Back.
TEST_P(ProjectWorkspaceTest, TheToolbarWhileTheAddCamerasMenuIsShown) {
    ui::chooseUiLanguage(GetParam().language, false);
    open();
    resize(1400);
    workspace->setAddingDeviceScreens(std::make_shared<RecordingAddingScreens>());
    DeviceManagementController* management = workspace->getDeviceManagement();
    ui::UIButton* add = management->getAddButton();
    add->onClicked(add, ui::UIEvent{});
    settle();
    ASSERT_TRUE(management->isAddDevicesMenuShown());
    expectViewGolden(*root, rootSize(), 1,
                     (std::string("project_workspace_add_menu_") + GetParam().suffix).c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, ProjectWorkspaceTest,
                         ::testing::Values(WorkspaceGoldenCase{"en-US", "en"},
                                           WorkspaceGoldenCase{"xx-XX", "xx"}));

} // namespace
