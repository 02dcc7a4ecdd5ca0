#pragma once
// "Camera status": the panel beside a camera's configuration with a live snapshot of the selected camera
// and a small table of its name, addresses and identity as last read from the camera. The snapshot runs
// only while the panel is shown and on screen, and never for a camera without service access or while the
// camera restarts.
//
// Main thread only.

#include "common/app_services.h"
#include "devicemanagement/adding/configuration_companion.h"
#include "fendra_fwd.h"
#include "ui/form_view.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace devicemanagement {

class DeviceInfoController final : public ui::UIViewController, public IConfigurationCompanion {
public:
    enum Row : int {
        kName = 0,
        kIpAddress = 1,
        kMacAddress = 2,
        kFirmware = 3,
        kTypeNumber = 4,
        kProductFamily = 5,
        kSerialNumber = 6,
        kRowCount = 7,
    };

    explicit DeviceInfoController(const AppServices& services);
    ~DeviceInfoController() override;

    // ---- IConfigurationCompanion
    void setDevice(model::DeviceData* device) override;
    void deviceDidUpdate() override;

    void setShown(bool shown);
    void setContentInsets(const ui::UIFormView::Insets& insets);

    // ---- UIViewController
    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewDidDisappear() override;

    // The firmware word (major in bits 31-24, minor in 23-16, build in 15-0) as the panel shows it.
    static std::u16string formatFirmwareVersion(std::uint32_t version);
    // Six upper-case hexadecimal pairs joined by '-'.
    static std::u16string formatMacAddress(const std::uint8_t* mac);

    // ---- inspection
    bool isShown() const { return shown_; }
    bool isPreviewBound() const { return previewBound_; }
    model::DeviceData* device() const { return device_; }
    const ui::UILabel* valueLabel(Row row) const { return values_[row].get(); }
    ui::SheetView* sheet() const { return sheet_.get(); }
    CameraSnapshotPreviewView* snapshotView() const { return snapshotView_.get(); }
    // Null until the view is loaded.
    CameraSnapshotPreviewController* snapshotPreview() const { return snapshot_.get(); }

private:
    void update();
    void setPreviewActive(bool active);
    void bindPreview(model::DeviceData* device);
    void relayoutSheet();

    AppServices services_;
    ui::UIFormView::Insets contentInsets_{10, 0, 10, 10};
    std::shared_ptr<CameraSnapshotPreviewView> snapshotView_;
    // Drives snapshotView_; goes before it.
    std::unique_ptr<CameraSnapshotPreviewController> snapshot_;
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UILabel> title_;
    std::array<std::shared_ptr<ui::UILabel>, kRowCount> values_;
    std::shared_ptr<ui::SheetView> sheet_;
    model::DeviceData* device_ = nullptr;
    bool shown_ = false;
    bool previewBound_ = false;
};

} // namespace devicemanagement
