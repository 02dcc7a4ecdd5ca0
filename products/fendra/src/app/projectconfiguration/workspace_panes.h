#pragma once

#include "common/app_services.h"
#include "fendra_fwd.h"
#include "projectconfiguration/project_header_bar.h"
#include "projectconfiguration/workspace_layout.h"
#include "sys/thread_checker.h"
#include "ui/event_handler.h"
#include "ui/graphics_types.h"
#include "ui/toggle_button.h"
#include "ui/ui_fwd.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <functional>
#include <memory>

// The views of an open project and their arrangement: the header (title, menu, add button), the device
// list, the configuration and the preview panel side by side, or one at a time on narrow windows, chosen
// with the three pane buttons of the strip at the bottom; the preview panel opens and closes with its tab.
// The arrangement itself is computed by workspace::computeLayout; this places the views by it, animating
// the changes of pane.
//
// Thread: main thread only.

class WorkspacePanes final {
public:
    struct Hooks {
        // Closes the project (the back step from the first pane).
        std::function<void()> leaveProject;
        // A header menu entry (ProjectHeaderBar's actions).
        std::function<void(int action)> headerAction;
        // The header's add button.
        std::function<void()> addCameras;
    };

    // `screen` is the workspace whose root view the panes fill; the child controllers' views are placed in
    // it. `services` are the workspace's (the notifications and the Wi-Fi module the views follow).
    // `cloudStatus`: the header menu offers the cloud status. `alive` watches the workspace.
    WorkspacePanes(ui::UIViewController& screen, model::ProjectModel& model, const AppServices& services,
                   DeviceManagementController& deviceManagement,
                   devicemanagement::DeviceInfoController& deviceInfo,
                   RootConfigurationController& configurationRoot, const WorkspaceAddingCameras& adding,
                   bool cloudStatus, utils::AliveFlag::Watch alive, Hooks hooks);
    ~WorkspacePanes();

    WorkspacePanes(const WorkspacePanes&) = delete;
    WorkspacePanes& operator=(const WorkspacePanes&) = delete;

    // Builds the views into the workspace's root view as it loads.
    void build(ui::UIView& root);
    // As the workspace closes: the configuration view stops taking presses (before the view unloads), and
    // then every view is let go.
    void detachConfigurationView();
    void releaseViews();

    // See ProjectWorkspaceController for these.
    void showPane(std::int32_t pane);
    void togglePreviewPanel();
    void showDeviceList();
    void revealConfiguration(bool reveal);
    void goBack();
    void keepHeaderClearOfCaption();
    void updateCloseButtons(bool narrow);
    void updateHeaderTexts();
    // The add button follows whether the program has adding screens.
    void updateAddButton();
    // The root view changed size or scale.
    void onViewLayout(UISize size);
    void onScaleChanged();

    std::int32_t getPane() const { return pane_; }
    bool isPreviewOpen() const { return previewOpen_; }
    bool isPreviewFloating() const { return previewFloating_; }
    std::uint32_t getHiddenViews() const { return hiddenViews_; }
    const workspace::LayoutResult& getLayout() const { return layout_; }
    ui::UIView* getDeviceListView() const { return deviceListView_.get(); }
    ui::UIView* getConfigurationView() const { return configurationView_.get(); }
    ui::UIView* getPreviewPanel() const { return previewPanel_.get(); }
    ui::UIView* getTabStrip() const { return tabStrip_.get(); }
    PreviewPanelToggleButton* getPreviewToggle() const { return previewToggle_.get(); }
    ProjectHeaderBar* getProjectHeader() const { return headerBar_.get(); }
    ui::UINavigationBar* getNavigationBar() const { return navigationBar_.get(); }
    ui::UIButton* getAddCamerasButton() const { return addButton_.get(); }
    ui::UIButton* getCloudButton() const;

private:
    class ConfigurationPressHandler;

    void buildHeader(ui::UIView& root, float width);
    void buildPreviewPanel(ui::UIView& root, float height);
    void buildTabStrip(ui::UIView& root, float width);
    void layoutWorkspace(UISize size);
    void applyLayout();
    void applyHiddenViews(std::uint32_t mask);
    void updateDeviceInfoShown();
    void relayout(bool animated);
    void onConfigurationPressed();

    ui::UIViewController& screen_;
    model::ProjectModel& model_;
    const AppServices& services_;
    DeviceManagementController& deviceManagement_;
    devicemanagement::DeviceInfoController& deviceInfo_;
    RootConfigurationController& configurationRoot_;
    const WorkspaceAddingCameras& adding_;
    bool cloudStatus_ = false;
    utils::AliveFlag::Watch alive_;
    Hooks hooks_;
    std::shared_ptr<ui::UIView> deviceListView_;
    std::shared_ptr<ui::UIView> configurationView_;
    std::shared_ptr<ui::UIView> listShadow_;
    std::shared_ptr<ui::UIView> stripShadow_;
    bool previewOpen_ = false;
    std::shared_ptr<ui::UIView> previewPanel_;
    std::shared_ptr<PreviewPanelToggleButton> previewToggle_;
    std::shared_ptr<ProjectHeaderBar> headerBar_;
    std::shared_ptr<ui::UIButton> addButton_;
    std::unique_ptr<devicemanagement::WifiInfoLink> wifiInfo_;
    std::shared_ptr<ui::UINavigationBar> navigationBar_;
    std::shared_ptr<ui::UIView> tabStrip_;
    ui::UIToggleButtonGroup paneButtons_;
    std::int32_t pane_ = workspace::P_DeviceList;
    std::uint32_t hiddenViews_ = 0;
    bool previewFloating_ = false;
    workspace::LayoutResult layout_;
    std::unique_ptr<ConfigurationPressHandler> eventHandler_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
