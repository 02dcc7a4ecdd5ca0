#pragma once

// The PTZ dialog in which the installer steers a PTZ camera to the view to be calibrated: the live picture
// on the left, and on the right an on-screen joystick and one button per pre-position stored in the camera.
// The joystick turns pointer input into continuous pan, tilt and zoom speeds, which the dialog sends as
// continuous moves to the image source; a pre-position button sends "go to pre-position". Main thread only.

#include "data/ca_image_source.h"
#include "dialogs/ca_dialog_context.h"
#include "stages/ca_basic_image_source_view.h"
#include "ui/dialog.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The speed curve of the joystick: sign(v) * (v * v + 0.078) / 1.078, and 0 for 0.
float ptzSpeedCurve(float value);

// The live picture of the dialog: the camera view's picture on a light grey background.
class CaImageSourceControlPlayerBasicImageSourceView final : public CaBasicImageSourceView {
public:
    CaImageSourceControlPlayerBasicImageSourceView(math::vec2 position, UISize size);
};

class CaPTZJoystick final : public ui::UIView {
public:
    enum Area : std::int32_t { AreaNone = 0, AreaZoom = 1, AreaStick = 3 };
    enum Step : std::int32_t {
        StepLeft = 1,
        StepRight = 2,
        StepUp = 3,
        StepDown = 4,
        StepZoomIn = 5,
        StepZoomOut = 6
    };
    struct Hit {
        std::int32_t area = 0;
        std::int32_t code = 0;
        bool operator==(const Hit&) const = default;
    };

    static constexpr float kKnobRadius = 10;
    static constexpr float kZoomBarWidth = 40;
    static constexpr float kEdgeZone = 20;
    static constexpr float kTouchGrabExtra = 10;

    CaPTZJoystick(math::vec2 position, UISize size);

    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerMove(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;
    void onPointerCancel(const ui::UIEvent& event) override;
    bool onPointerHover(const ui::UIEvent& event) override;
    void onLayout(const ui::UILayoutRecord& record) override;
    void onDraw(UIDrawContext& context) override;

    // Evaluates a point in view coordinates; `act` moves knobs and calls the callbacks.
    Hit evaluate(math::vec2 point, bool act, std::int32_t area, bool touch);
    // Both knobs back to their centres; sends the stop values.
    void reset();

    std::int32_t getDragArea() const { return dragArea_; }
    Hit getHover() const { return hover_; }
    const UIRect& getStickKnob() const { return stickKnob_; }
    const UIRect& getZoomKnob() const { return zoomKnob_; }

    std::function<void(float x, float y)> onMove;
    std::function<void(float value)> onZoom;
    std::function<void(std::int32_t code)> onStep;

private:
    struct Geometry {
        float g;       // left edge of the stick square
        float r;       // stick radius
        float h;       // height
        float bar;     // left edge of the zoom bar
        float centreX; // zoom bar centre line
    };
    Geometry geometry() const;
    bool inside(const ui::UIEvent& event) const;

    UIRect stickKnob_;
    UIRect zoomKnob_;
    std::int32_t dragArea_ = AreaNone;
    Hit hover_;
};

// One pre-position of the camera: its name (may be empty) and whether it is set.
struct CaPTZPreset {
    std::u16string name;
    bool set = false;
};
// Reads the camera's pre-positions (up to 16) from the source; empty when it has none or does not answer.
using CaPTZPresetReader = std::function<std::vector<CaPTZPreset>(CaImageSource*)>;

class CaImageSourceControlPTZDialog final : public ui::UIDialog {
public:
    static constexpr float kStepSpeed = 0.25f;
    static constexpr int kMaxPresets = 16;

    // `source` is borrowed and must outlive the dialog; `liveImage` answers the render-system image of the
    // newest picture (0: none).
    CaImageSourceControlPTZDialog(const CaDialogContext& context, CaImageSource* source,
                                  std::function<std::uint32_t()> liveImage, CaPTZPresetReader presets);
    ~CaImageSourceControlPTZDialog() override;

    void buildContent(ui::UIView& container) override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

    // Copies the source's state and the newest picture into the image view.
    void refreshImage();

    void move(float x, float y);
    void zoom(float value);
    void step(std::int32_t code);

    CaPTZJoystick* getJoystick() const { return joystick_.get(); }
    CaImageSourceControlPlayerBasicImageSourceView* getImageView() const { return imageView_.get(); }
    const std::vector<std::shared_ptr<ui::UIButton>>& getPresetButtons() const { return presetButtons_; }

private:
    static std::int32_t runLoopCallback(void* object, std::uint32_t elapsedMs, std::uint64_t msSinceStart);
    void sendMove(float pan, float tilt, float zoom);

    CaDialogContext context_;
    CaImageSource* source_;
    std::function<std::uint32_t()> liveImage_;
    CaPTZPresetReader presets_;
    std::shared_ptr<CaImageSourceControlPlayerBasicImageSourceView> imageView_;
    std::shared_ptr<CaPTZJoystick> joystick_;
    std::shared_ptr<ui::UIFormView> form_;
    std::vector<std::shared_ptr<ui::UIButton>> presetButtons_;
    bool registered_ = false;
};
