#pragma once
// Pan-tilt-zoom control over a video view: the relative joystick (drawn where the finger goes down, pan and
// tilt speeds from the finger's displacement, a zoom bar at the right edge, wheel zoom steps) and the PTZ
// state (a double tap centres the camera on the tapped point or follows the analytics object there; a touch
// selects the object under the finger in the analytics overlay). Angles are radians.
//
// Thread: main thread only.
#include "sys/thread_checker.h"
#include "video/video_fwd.h"
#include "video/view/video_view_control.h"

#include <cstdint>
#include <limits>

namespace video {

// A damped spring stepped with a fixed step of 4 time units.
struct ViewSpring {
    float target = 0;
    float value = 0;
    float distance = 0;
    float stiffness = 0.01f;
    float damping = 0.2f;
    float velocity = 0;

    void step();
    void jumpTo(float v);
};

class VideoViewRelativeJoystickControlState : public VideoViewLayer {
public:
    class DrawStyle {
    public:
        virtual ~DrawStyle() = default;
        virtual void drawJoystick(gfx::ICanvas* canvas, float alpha, math::vec2 pressPoint,
                                  math::vec2 knobPoint, float knobRadius, float ringDistance) = 0;
        virtual void drawZoomBar(gfx::ICanvas* canvas, float alpha, float zoomValue, float knobHalfSize,
                                 const ViewRect& bar, bool pressed) = 0;
        virtual math::vec2 preferredSize() const = 0;
    };

    VideoViewRelativeJoystickControlState();

    bool handleEvent(VideoViewEvent& event, ViewInstanceSet* set) override;
    int draw(gfx::ICanvas* canvas, const VideoViewDrawInfo& info) override;
    void update(float seconds) override;
    void setViewSize(math::vec2 size) override;
    void attach(ViewInstanceSet* set) override;

    virtual void onPressed() {}
    virtual void sendMove(float panSpeed, float tiltSpeed, float zoomSpeed, bool skipRepeats) = 0;
    virtual void onReleased() {}
    virtual void zoomStep(float amount) { sendMove(0, 0, amount, true); }
    virtual void setZoomSpeed(float speed);
    virtual void setEnabled(bool on);

    bool enabled() const { return enabled_; }
    bool isInZoomBar(float x, float y) const { return zoomBarShown_ && zoomBarRect_.contains(x, y); }
    void setDrawStyle(DrawStyle* style) { drawStyle_ = style; }
    void setZoomBarShown(bool shown) { zoomBarShown_ = shown; }
    float panSpeed() const { return panSpeed_; }
    float tiltSpeed() const { return tiltSpeed_; }
    float knobRadius() const { return knobRadius_; }
    const ViewSpring& zoomSpring() const { return zoomSpring_; }
    ViewRect zoomBarRect() const { return zoomBarRect_; }

protected:
    void resetJoystick();

private:
    void handleJoystickPointer(const VideoViewPointer& pointer);
    void handleZoomPointer(const VideoViewPointer& pointer);

    math::vec2 pressPoint_{0.5f, 0.5f};
    float fadeTime_ = 0;
    bool zoomBarShown_ = true;
    ViewSpring zoomSpring_;
    float panSpeed_ = 0;
    float tiltSpeed_ = 0;
    bool pressed_ = false;
    uint64_t joystickPointer_ = 0;
    bool hasJoystickPointer_ = false;
    uint64_t zoomPointer_ = 0;
    bool hasZoomPointer_ = false;
    ViewSpring knobSpringX_;
    ViewSpring knobSpringY_;
    DrawStyle* drawStyle_ = nullptr;
    bool needsReset_ = false;
    float knobRadius_ = 30;
    ViewRect zoomBarRect_{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::min(), std::numeric_limits<float>::min()};
    ViewRect padRect_ = zoomBarRect_;
    bool enabled_ = true;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls arrive
};

// The joystick steering the camera's head through the video's PTZ speed and step commands.
class VideoViewRelativePTZControlState : public VideoViewRelativeJoystickControlState {
public:
    void sendMove(float panSpeed, float tiltSpeed, float zoomSpeed, bool skipRepeats) override;
    void zoomStep(float amount) override;
    void setEnabled(bool on) override;
};

class VideoViewRelativePTZControlStateDrawStyleDefault
    : public VideoViewRelativeJoystickControlState::DrawStyle {
public:
    void drawJoystick(gfx::ICanvas* canvas, float alpha, math::vec2 pressPoint, math::vec2 knobPoint,
                      float knobRadius, float ringDistance) override;
    void drawZoomBar(gfx::ICanvas* canvas, float alpha, float zoomValue, float knobHalfSize,
                     const ViewRect& bar, bool pressed) override;
    math::vec2 preferredSize() const override { return {200, 200}; }
};

struct PtzPosition {
    float pan = 0;
    float tilt = 0;
    float zoom = 0;
};

class VideoViewPTZState : public VideoViewLayer {
public:
    explicit VideoViewPTZState(VCADisplay* display) : display_(display) {}

    bool handleEvent(VideoViewEvent& event, ViewInstanceSet* set) override;
    int draw(gfx::ICanvas* canvas, const VideoViewDrawInfo& info) override;
    void attach(ViewInstanceSet* set) override;

    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    void setConsumeEvents(bool on) { consumeEvents_ = on; }

    // The PTZ position the current frame carries; false when it carries none.
    static bool framePosition(IVideo* video, PtzPosition& out);

private:
    // The analytics object under a view point (its id in `id`); false when none.
    bool objectAt(math::vec2 point, uint32_t& id) const;
    math::vec2 toSourcePoint(math::vec2 point) const;
    void beginGesture(VideoViewEvent& event, math::vec2 point);
    void centreOn(math::vec2 point);

    VCADisplay* display_;
    bool enabled_ = false;
    bool consumeEvents_ = false;
    math::vec2 startPoint_{0, 0};
    math::vec2 currentPoint_{0, 0};
    PtzPosition position_;
    PtzPosition target_;
    ViewInstance* touchedInstance_ = nullptr;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls arrive
};

} // namespace video
