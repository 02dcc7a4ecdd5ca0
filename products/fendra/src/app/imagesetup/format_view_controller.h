#pragma once
// The "Image" tab of the live view: the camera's operating mode (application variant, sensor mode) and its
// picture settings (scene mode, rotation with a recommended rotation, mirroring) in a form built from the
// published settings, written back through the live view's DeviceSettings. A variant change is confirmed
// first (the camera restarts); a sensor mode that does not fit the rotation or mirroring is refused with a
// hint the user can switch off. The last row opens the camera's own settings page in the browser.
//
// Thread: main thread only.

#include "fendra_fwd.h"
#include "imagesetup/device_settings.h"
#include "imagesetup/live_view_subcontroller.h"
#include "ui/form_view.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <string>

// "30 fps - HD 1080p 16:9": the frame rate, size name or megapixels, aspect and HDR of a sensor mode, cut
// to 127 units.
std::u16string describeSensorMode(const DeviceSettings::SensorModeEntry& mode);
// The rotation (mode value 0, 2, 4 or 6) that the sensor's angle (radians in [0, 2 pi)) recommends.
uint8_t recommendedRotationFor(float sensorAngle);
// The camera's settings page as a URL that the browser may be handed: only "http://" or "https://" followed
// by a host (letters, digits, '.', '-', ':' and brackets for IPv6), an optional port and a path of URL-safe
// characters; no credentials, spaces or quotes. False (and `out` empty) for anything else.
bool imageTabBrowserUrl(const char* built, std::string& out);

class FormatViewController final : public ui::UIViewController, public ILiveViewSubController {
public:
    // Bit 0 hides the application variant row, bit 1 the sensor mode row.
    static constexpr int32_t kHideVariant = 1;
    static constexpr int32_t kHideSensorMode = 2;

    FormatViewController(const LiveViewServices& services, DeviceSettings& settings,
                         LiveViewController* liveView);
    ~FormatViewController() override;

    // 0 clears the flags; another value is added to them.
    void setRestrictions(int32_t flags);
    int32_t restrictions() const { return restrictions_; }
    void refresh(const DeviceSettings::State* state, bool animated);

    // ---- UIViewController
    std::shared_ptr<ui::UIView> onLoadView() override;
    void onUnloadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;

    // ---- ILiveViewSubController
    void setVideo(video::IVideo*) override {}
    void attach(video::Device* device) override;
    void detach() override { device_ = nullptr; }
    void setDisabled(bool disabled) override;
    void onSettingsChanged(const DeviceSettings::State* state) override;
    void onCommandCompleted(uint32_t code, uint32_t result) override;
    void onCommandStarted(uint32_t code) override;

    // ---- the user's choices (also what the controls call)
    void chooseVariant(int index);
    void chooseSensorMode(int index);
    void chooseSceneMode(int index);
    void chooseRotation(uint8_t mode);
    void chooseRecommendedRotation();
    void toggleMirror(bool on);
    // False when no camera is attached or its page has no usable URL (the user is told).
    bool openInBrowser();

    // ---- for the screen's tests
    ui::UIFormView* form() const { return form_.get(); }
    ui::UIDropDownList* variantList() const { return variantList_.get(); }
    ui::UIDropDownList* sensorModeList() const { return sensorModeList_.get(); }
    ui::UIDropDownList* sceneModeList() const { return sceneModeList_.get(); }
    ui::UIDropDownList* rotationList() const { return rotationList_.get(); }
    ui::UIButton* recommendedButton() const { return recommended_.get(); }
    ui::UICheckbox* mirrorCheckbox() const { return mirror_.get(); }
    bool isRowVisible(int row) const;
    std::shared_ptr<ui::UIAlertDialog> shownDialog() const { return dialog_.lock(); }
    // The URL last handed to the browser.
    const std::string& lastOpenedUrl() const { return lastUrl_; }
    // Hands a URL to the desktop's browser (sys::shellOpen unless replaced).
    utils::FixedFunction<bool(const char* url)> openUrl;

    enum Row : int {
        OperatingSection = 0,
        VariantRow,
        SensorModeRow,
        ImageSection,
        SceneModeRow,
        RotationRow,
        RecommendedRow,
        MirrorRow,
        RowCount
    };

private:
    void buildForm(ui::UIFormView& form);
    void setRowVisible(int row, bool visible, bool animated);
    bool refreshVariants(const DeviceSettings::State* state, bool animated);
    bool refreshSensorModes(const DeviceSettings::State* state, bool animated);
    void refreshImageSettings(const DeviceSettings::State* state, bool animated);
    int refreshRotations(const DeviceSettings::State& state, bool animated);
    void showCombinationHint();
    void showRefusal();
    void showDialog(const std::shared_ptr<ui::UIAlertDialog>& dialog);
    void setRotationControlsEnabled(bool enabled);

    model::IUserSettings* userSettings_ = nullptr;
    DeviceSettings& settings_;
    LiveViewController* liveView_;
    int32_t restrictions_ = 0;
    bool disabled_ = true;
    video::Device* device_ = nullptr;
    std::shared_ptr<ui::UIFormView> form_;
    ui::UIFormView::GroupHandle groups_[RowCount];
    std::shared_ptr<ui::UIDropDownList> variantList_;
    std::shared_ptr<ui::UIDropDownList> sensorModeList_;
    std::shared_ptr<ui::UIDropDownList> sceneModeList_;
    std::shared_ptr<ui::UIDropDownList> rotationList_;
    std::shared_ptr<ui::UIButton> recommended_;
    std::shared_ptr<ui::UICheckbox> mirror_;
    std::shared_ptr<ui::UIButton> browser_;
    std::weak_ptr<ui::UIAlertDialog> dialog_;
    std::string lastUrl_;
};
