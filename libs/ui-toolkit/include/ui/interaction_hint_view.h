#pragma once

#include "ui/animatable.h"
#include "ui/image.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/string.h"

#include <cstdint>
#include <memory>

// An interaction hint: a highlight on one target view, optionally with a text bubble beside, above or below
// it, made by the notification centre (IUINotificationCenter::showInteractionHint) in its host layer.
// Kinds 0 and 1 draw a snapshot of the target inside the spot, kinds 2 and 3 a pulsing outline, kinds 4
// and 5 only the bubble. Odd kinds wait for the user (they pulse until a touch or a key dismisses them),
// even kinds pulse once and remove themselves.
//
// The endless pulse of a waiting hint is stepped by the notification centre's per-frame update at the
// hint's own pace (kPulseStepMs), not by an animation track: a running track makes the window draw every
// pass, and a hint that waits for minutes would keep the window drawing sixty frames a second. A step asks
// for one frame when what it draws lands on other device pixels than the last frame (by the drawing
// context's snapping; near the ends of the cycle several steps round to the same pixels), and none is asked
// for while the window is minimised.
//
// Thread: main thread only.

namespace ui {

class UIInteractionHintView final : public UIView {
public:
    static constexpr float kMargin = 10;
    // The endless pulse draws a new step this often (milliseconds).
    static constexpr std::uint32_t kPulseStepMs = 100;
    static constexpr float kTextPadding = 5;
    static constexpr float kGap = 10;
    static constexpr float kNarrowBubbleWidth = 200;
    static constexpr float kWideBubbleWidth = 420;

    explicit UIInteractionHintView(bool dark);
    ~UIInteractionHintView() override;

    // Needs a parent. Stores the target weakly; kinds 0 and 1 take its snapshot and the colour behind it.
    void setTarget(const std::shared_ptr<UIView>& target, int kind, const char16_t* text);
    // Waiting hints fade out and leave; others ignore it.
    void dismiss();

    void onLayout(const UILayoutRecord& record) override;
    void onDraw(UIDrawContext& context) override;
    bool onPointerDown(const UIEvent& event) override;
    bool onKeyDown(const UIEvent& event) override;
    // The snapshot is a bitmap of the drawing context's surface: it goes with the view's caches (before the
    // drawing context ends), and the hint then pulses as an outline.
    void releaseGraphicsResources() override;
    // The time of a frame for the endless pulse (nothing otherwise); it draws a new step every kPulseStepMs.
    void advancePulse(std::uint32_t elapsedMs);

    bool waitsForUser() const { return waitsForUser_; }
    bool isDismissing() const { return dismissing_; }
    int getKind() const { return kind_; }
    bool pulsesEndlessly() const { return endlessPulse_; }
    const UIRect& getBubbleRect() const { return bubble_; }
    const UIRect& getTargetRect() const { return targetRect_; }
    const UIColor& getBubbleColor() const { return bubbleColor_; }

private:
    UIRect grown(float growth) const;
    void start();
    void pulse(bool endless);
    void startEndlessPulse();
    void applyEndlessPulse();
    // What the pulse puts on the device pixels: the spot as the drawing context snaps it, the outline's
    // width and whether the snapshot maps pixel to pixel.
    struct PulseLook {
        UIRect spot;
        float outline = 0;
        bool exact = false;
        bool operator==(const PulseLook&) const = default;
    };
    PulseLook lookAt(float pixelSize) const;
    void noteDrawnLook(UIDrawContext& context);
    bool windowMinimised() const;
    void layoutBubble(float x0, float y0, float x1, float y1, UISize area);

    UIColor bubbleColor_;
    animatable<UIRect> spot_;
    animatable<float> pulseWidth_{0.0f};
    UIImage snapshot_;
    UIColor targetBackground_{0, 0, 0, 0};
    std::weak_ptr<UIView> target_;
    bool waitsForUser_ = false;
    bool dismissing_ = false;
    std::shared_ptr<UILabel> textLabel_;
    UIRect bubble_{0, 0, 0, 0};
    utils::InlineWString<64> text_;
    int kind_ = 0;
    UIRect targetRect_{0, 0, 0, 0};
    // The endless pulse: whether it runs, the time into its cycle and since its last step.
    bool endlessPulse_ = false;
    std::uint32_t pulseCycleMs_ = 0;
    std::uint32_t sinceStepMs_ = 0;
    // The look of the last frame drawn and its pixel size; 0 when it drew without snapping (or none drew):
    // the next step then draws whatever it looks like.
    PulseLook drawnLook_;
    float drawnPixelSize_ = 0;
    // The snapshot's device pixels, as the graphics context reported them at the last frame.
    std::uint32_t snapshotPixelWidth_ = 0;
    std::uint32_t snapshotPixelHeight_ = 0;
};

} // namespace ui
