#pragma once
// The "Alignment" tab of the live view: the screen on which the installer points a camera while watching its
// live picture. It offers an alignment grid over the video, pan-tilt-zoom controls and pre-positions for PTZ
// cameras, the commissioning controls of cameras with zoom, pan, tilt and roll motors, and the positioning
// settings (orientation kind, mount position with its angles, height above ground) that it shows from the
// live view's settings and writes through them.
//
// Its per-frame update paces the PTZ messages (one every 40 ms at most, the newest wins) and the motors'
// 40 ms tick.
//
// Thread: main thread only; protocol replies reach it as tasks of the main task queue.

#include "imagesetup/commissioning_motors.h"
#include "imagesetup/grid_view.h"
#include "imagesetup/image_setup_tab.h"
#include "imagesetup/live_view_subcontroller.h"
#include "imagesetup/onscreen_joystick.h"
#include "imagesetup/ptz_control.h"
#include "imagesetup/slider_with_buttons.h"
#include "imagesetup/video_tab_recognizer.h"
#include "ui/run_loop_item.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "video/ibrel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace voqplus {
class VoqClient;
class VoqInputStream;
struct VoqHeader;
} // namespace voqplus

class ViewViewController : public ui::UIViewController,
                           public ILiveViewSubController,
                           public ui::IUIRunLoopItem {
public:
    // Height units: display units per metre.
    static constexpr float kUnitFactors[2] = {1.0f, 3.2808399200439453f};

    ViewViewController(const ImageSetupTabServices& services, DeviceSettings* settings);
    ~ViewViewController() override;

    // ---- ILiveViewSubController
    void setVideo(video::IVideo* video) override { video_ = video; }
    void attach(video::Device* device) override;
    void detach() override;
    void setDisabled(bool disabled) override;
    void onSettingsChanged(const DeviceSettings::State* state) override;
    void onCommandCompleted(uint32_t code, uint32_t result) override;
    void onCommandStarted(uint32_t code) override;
    bool keepsLensControl() const override { return true; }

    // ---- UIViewController
    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;

    // ---- IUIRunLoopItem: PTZ pacing and the motor tick; never asks to be removed.
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override;

    // Gestures on the video (from the tap layer).
    void onVideoTap(float a, float b);
    void onVideoRectangle(float x0, float y0, float x1, float y1);
    void onVideoWheel(float delta);

    // Pre-positions: the list's slot choice and the three buttons.
    void pickPrePosition(int slot);
    void gotoPrePosition();
    void savePrePosition();
    void deletePrePosition();
    // Reads the camera's pre-positions again; the list follows when they arrived.
    void reloadPrePositions();
    // Asks the camera's tilt and roll sensor for the mount angles and writes them as the orientation (only
    // when the published settings say the camera has the sensor).
    void applyMountingModeFromSensor();

    // The grid menu: 0 off, 1 white, 2 black.
    void chooseGrid(int index);
    // The grid over the picture alone, not over the bars beside or above it; over the whole video view
    // until a frame has come.
    void placeGridOverPicture();
    // The positioning controls.
    void pickOrientationKind(int32_t kind);
    void pickMountPosition(int32_t kind);
    void enterHeight(const char16_t* text);
    // An angle typed into field 0 (pan), 1 (tilt) or 2 (roll); only while the fields are still editable,
    // before the mount position was first shown.
    void enterAngle(int index, const char16_t* text);
    void pickUnit(int unit);

    // State, for the screen and tests.
    bool isPtz() const { return isPtz_; }
    bool isActive() const { return active_; }
    bool ptzControlsVisible() const;
    bool positioningVisible() const;
    bool commissioningVisible() const;
    int selectedPrePosition() const { return selectedPreset_; }
    // The pre-position list's item texts, in order.
    std::u16string prePositionText(int slot) const;
    int prePositionCount() const;
    const std::u16string& prePositionTitle() const { return presetTitle_; }
    bool settingsDirty() const { return settingsDirty_; }
    PtzControl& ptz() { return ptz_; }
    CommissioningMotors& motors() { return *motors_; }
    OnscreenJoystick* joystick() const { return joystick_.get(); }
    VideoTabRecognizer& tapLayer() { return *tapLayer_; }
    GridView* gridView() const { return gridView_.get(); }
    ui::UIDropDownList* orientationList() const { return orientationList_.get(); }
    ui::UIDropDownList* mountList() const { return mountList_.get(); }
    ui::UITextField* heightField() const { return heightField_.get(); }
    ui::UITextField* angleField(int index) const { return angleFields_[index].get(); }
    ui::UITextField* presetTitleField() const { return titleField_.get(); }

private:
    static void onPresetsRead(void* user);
    static void onSensorReply(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void sensorAnglesArrived(void* context, void* payload, uint64_t size);

    void activate();
    // Points the user at the video: a tap moves the camera, a rectangle moves and zooms.
    void showVideoHint();
    void deactivate(bool keepLensControl);
    void refillPrePositions();
    // With the live view's video view the pre-positions go through the video and the list follows the
    // view's pre-position callback; without one the tab asks the camera itself.
    bool usesVideoPrePositions() const;
    void releaseVideoPrePositions();
    int slotCount() const;
    void rebuildOrientationList(const DeviceSettings::State& state);
    void rebuildMountList();
    void showMountPosition(bool hasOrientation, const float* angles, bool animated);
    void applySliders(const CommissioningMotors::SliderUpdate& update);
    void setHeightText(float metres, bool known);
    void applySensorAngles(const float* angles);
    PtzControl::TapView tapView() const;

    ImageSetupTabServices services_;
    DeviceSettings* settings_;
    video::Device* device_ = nullptr;
    voqplus::VoqClient* client_ = nullptr;
    bool isPtz_ = false;
    bool active_ = false;
    bool registered_ = false;
    video::IVideo* video_ = nullptr;
    app::UIVideoView* videoView_ = nullptr;
    PtzControl ptz_;
    std::unique_ptr<CommissioningMotors> motors_;
    std::unique_ptr<VideoTabRecognizer> tapLayer_;
    video::IbrelPresetQuery presetQuery_;
    int selectedPreset_ = -1;
    // A reload the video refused (its session not yet up), asked again on each frame.
    bool videoPresetsPending_ = false;
    std::u16string presetTitle_;
    bool settingsDirty_ = false;
    bool mountPositionSupported_ = false;
    bool fullMountChoice_ = true;
    int heightUnit_ = 0;
    bool mountShown_ = false;
    // Context of the sensor replies, so that detaching drops the ones still under way.
    struct SensorContext {
        ViewViewController* owner;
    } sensorContext_{this};

    std::shared_ptr<GridView> gridView_;
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UIDropDownList> gridList_;
    int ptzGroup_ = 0;
    int presetEditGroup_ = 0;
    int commissioningGroup_ = 0;
    int manualGroup_ = 0;
    int positioningGroup_ = 0;
    int orientationGroup_ = 0;
    int mountPositionGroup_ = 0;
    int customAnglesGroup_ = 0;
    int heightGroup_ = 0;
    std::shared_ptr<OnscreenJoystick> joystick_;
    std::shared_ptr<ui::UIDropDownList> presetList_;
    std::shared_ptr<ui::UITextField> titleField_;
    std::shared_ptr<SliderWithButtons> sliders_[4];
    std::shared_ptr<ui::UIButton> stopButton_;
    std::shared_ptr<ui::UIDropDownList> orientationList_;
    std::shared_ptr<ui::UIDropDownList> mountList_;
    std::shared_ptr<ui::UITextField> angleFields_[3];
    std::shared_ptr<ui::UITextField> heightField_;
    std::shared_ptr<ui::UIDropDownList> unitList_;
};
