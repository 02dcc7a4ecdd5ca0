#pragma once
// The left column of the project workspace: the device list with a toolbar underneath whose buttons add
// cameras, switch the list's delete mode and open the export. The add button slides the add-cameras menu in
// over the list, and the toolbar's Back button slides it out again. It is the model's devices delegate and
// hands every list notification on to the device list.
//
// Thread: main thread only.

#include "fendra_fwd.h"
#include "model/project_model.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"

#include <functional>
#include <memory>

class DeviceManagementController final : public ui::UIViewController,
                                         public model::IProjectModelDevicesDelegate {
public:
    static constexpr float kToolbarHeight = 60;
    static constexpr float kSlideSeconds = 0.25f;
    static constexpr float kPoeStripHeight = 50;

    // `host` and `model` outlive the controller; `settings` (may be null) keeps the list's removal question.
    DeviceManagementController(model::IConfigurationHost* host, model::ProjectModel& model,
                               model::IUserSettings* settings = nullptr);
    ~DeviceManagementController() override;

    // ---- UIViewController
    std::shared_ptr<ui::UIView> onLoadView() override;
    void onViewLayout(UISize size, UISize previousSize) override;

    // Re-centres the toolbar buttons and relays the list's search controls.
    void listSizeChanged();
    // Leaves the device list's delete mode when it is in it.
    void endListEditing();
    // Follows the closing of the project settings: a project without cameras then points at the add
    // button. Null stops following.
    void observeProjectSettings(NotificationsManager* notifications);
    // Whether the add-cameras menu covers the list (no hint then); unset counts as not shown.
    std::function<bool()> addCamerasShown;
    // Closes the add-cameras menu; called when a camera is selected or inserted while it is shown.
    std::function<void()> closeAddCameras;

    // What the add button opens (the add-cameras menu), after leaving delete mode; unset does nothing more.
    // Only used while makeAddCamerasMenu is unset.
    std::function<void()> addCamerasAction;
    // Makes the add-cameras menu that slides in over the list; called once, at the first opening (null:
    // there is no menu yet, and the next opening asks again).
    std::function<std::shared_ptr<ui::UIViewController>()> makeAddCamerasMenu;

    // In a single-camera project the column holds only the add-cameras menu: the workspace tells when the
    // menu can be made (its screens arrive after the column is built).
    void addCamerasMenuAvailable();
    // Slides the add-cameras menu in over the list (the selection ends), and out again.
    void showAddDevicesMenu();
    void revealList();
    // Whether the add-cameras menu slides in or covers the list.
    bool isAddDevicesMenuShown() const;

    // ---- model::IProjectModelDevicesDelegate
    void devicesDidReload() override;
    void selectionDidClear() override;
    void selectRow(model::IndexPath path) override;
    void rowInserted(model::IndexPath path, bool select) override;
    void rowDidUpdate(model::IndexPath path) override;
    void rowRemoved(model::IndexPath path) override;

    // The installation tools the strip below the list follows (null: none); kept for a view loaded later.
    void setPoeDataSource(devicemanagement::IPoeDataSource* source);
    devicemanagement::PoeInfoView* getPoeInfoView() const { return poeInfoView_.get(); }

    DeviceListController* getDeviceList() const { return deviceList_.get(); }
    ui::UIButton* getAddButton() const { return addButton_.get(); }
    ui::UIButton* getRemoveButton() const { return removeButton_.get(); }
    ui::UIButton* getExportButton() const { return exportButton_.get(); }
    ui::UIButton* getBackButton() const { return backButton_.get(); }
    ui::UIViewController* getAddDevicesMenu() const { return addDevicesController_.get(); }
    ui::UIView* getToolbar() const { return toolbar_.get(); }
    // The view below the toolbar over the bottom padding, or null without padding.
    ui::UIView* getBottomFiller() const { return bottomFiller_.get(); }

private:
    std::shared_ptr<ui::UIButton> makeToolbarButton(const char* identifier, math::vec2 position, UISize size,
                                                    const char16_t* title);
    void toggleEditing();
    void setRemoveGlyphActive(bool active);
    static void onProjectSettingsSaved(void* observer, void* data);
    void showStartHint();
    // The menu's height: down to the toolbar and the bottom padding.
    UISize menuSize();

    model::IConfigurationHost* host_ = nullptr;
    model::ProjectModel& model_;
    std::shared_ptr<ui::UIView> toolbar_;
    std::shared_ptr<ui::UIView> bottomFiller_;
    std::shared_ptr<ui::UIButton> addButton_;
    std::shared_ptr<ui::UIButton> removeButton_;
    std::shared_ptr<ui::UIButton> exportButton_;
    std::shared_ptr<ui::UIButton> backButton_;
    std::shared_ptr<ui::UIViewController> addDevicesController_;
    bool menuShown_ = false;
    std::shared_ptr<DeviceListController> deviceList_;
    std::shared_ptr<devicemanagement::PoeInfoView> poeInfoView_;
    devicemanagement::IPoeDataSource* poeSource_ = nullptr;
    NotificationsManager* notifications_ = nullptr;
};
