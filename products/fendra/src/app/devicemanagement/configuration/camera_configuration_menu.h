#pragma once
// The overview page of the camera configuration: the menu of four cards that lead to the camera's pages and
// actions (basic setup, image settings, the Relvane registration, calibration). The menu draws the values
// its owner read of the camera and its project (readCameraMenuValues); a tap is handed back to its delegate
// (ICameraConfigurationMenuDelegate) as a page or request number.
//
// Main thread only; create the views with ui::makeSharedView.

#include "devicemanagement/configuration/camera_menu_item.h"
#include "devicemanagement/configuration/camera_menu_values.h"
#include "fendra_fwd.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>
class CameraConfigurationMenu : public ui::UIView {
public:
    // Page and request numbers, also the bits of the entries mask.
    static constexpr std::uint32_t kBasicSetup = 2;
    static constexpr std::uint32_t kImageSettings = 4;
    static constexpr std::uint32_t kRelvane = 8;
    static constexpr std::uint32_t kCalibration = 16;
    static constexpr std::uint32_t kAllEntries = 30;
    // The calibration workspace needs a window at least this large.
    static constexpr float kCalibrationMinimumWidth = 1024;
    static constexpr float kCalibrationMinimumHeight = 700;

    // `delegate` may be null: the menu then only draws.
    CameraConfigurationMenu(math::vec2 position, UISize size, ICameraConfigurationMenuDelegate* delegate,
                            std::uint32_t entries);
    ~CameraConfigurationMenu() override;

    void onLayout(const ui::UILayoutRecord& record) override;
    // Refreshes every card with what readCameraMenuValues read of the camera.
    void update(const CameraMenuValues& values);
    // The next enabled-state change of every card re-applies its colours.
    void forceItemRefresh();

    CameraMenuItem* basicSetupItem() const { return basicSetupItem_.get(); }
    CameraMenuItem* imageSettingsItem() const { return imageSettingsItem_.get(); }
    CameraMenuItem* relvaneItem() const { return relvaneItem_.get(); }
    CameraMenuItem* calibrationItem() const { return calibrationItem_.get(); }
    ui::UIFormView& formView() const { return *formView_; }

private:
    // `picture`: the card's image resource.
    std::shared_ptr<CameraMenuItem> addItem(std::uint32_t entry, ui::TextId titleId, ui::TextId descriptionId,
                                            const char* picture);
    void updateBasicSetup(const CameraMenuValues& values);
    void updateImageSettings(const CameraMenuValues& values);
    void updateRelvane(const CameraMenuValues& values);
    void updateCalibration(const CameraMenuValues& values);

    ICameraConfigurationMenuDelegate* delegate_;
    std::shared_ptr<ui::UIFormView> formView_;
    std::shared_ptr<CameraMenuItem> basicSetupItem_;
    std::shared_ptr<CameraMenuItem> imageSettingsItem_;
    std::shared_ptr<CameraMenuItem> relvaneItem_;
    std::shared_ptr<CameraMenuItem> calibrationItem_;
    bool firstItem_ = true;
};
