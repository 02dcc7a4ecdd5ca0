#pragma once
// A 2-D transform of a content rectangle shown in a view rectangle, driven by up to two touches, wheel steps
// and double taps: pan, per-axis scale, inertia after a flick, spring-back at the zoom and pan limits and
// animated snapping on double tap. Advanced once per frame with a step (the caller's frame time times its
// own factor). RegionOfInterestZoom adapts it to a video picture and reports the visible region.
//
// The content point p is shown at translation + rotation · (scaleX·p.x, scaleY·p.y).
//
// Thread: none of its own. It is plain state without locks that touches nothing thread-bound; its owner
// (a view layer or editor on the main thread) calls it from one thread at a time and asserts there.
#include "math/types.h"

#include <cstdint>

namespace ui {

// Touch kinds of TouchTransform::touch.
inline constexpr int kTouchDown = 1;
inline constexpr int kTouchUp = 2;
inline constexpr int kTouchCancelled = 3;
inline constexpr int kTouchMoved = 4;

// Alignment bits.
inline constexpr uint32_t kAlignTop = 1;
inline constexpr uint32_t kAlignLeft = 2;
inline constexpr uint32_t kAlignBottom = 4;
inline constexpr uint32_t kAlignRight = 8;
inline constexpr uint32_t kAlignCentre = 16;

class TouchTransform {
public:
    struct Slot {
        math::vec2 position{0, 0};
        math::vec2 previous{0, 0};
        math::vec2 drag{0, 0};
        math::vec2 lastStep{0, 0};
        float dragTime = 0;
        bool hold = true;
        bool tracked = false;
        int state = 0; // 0 idle, 1 down, 2 up, 3 cancelled, 4 moved
        uint64_t id = 0;
    };

    TouchTransform();
    virtual ~TouchTransform() = default;

    void reset();
    void setMode(int mode);
    void setFill(bool on) { fill_ = on; }
    void setAlignment(uint32_t bits) { alignment_ = bits; }
    void setDamping(float value) { damping_ = value; }
    void setLimits(bool rubberBand, float maxZoomFactor);
    void setViewSize(math::vec2 size, bool keepCentre, bool rescale);
    void setContentSize(math::vec2 size);
    void touch(uint64_t id, math::vec2 position, int kind);
    void update(float step);
    bool zoomAt(math::vec2 point, float factor);
    void zoomToRect(math::vec2 position, math::vec2 size, bool centre);
    void contentCorners(math::vec2 out[4]) const;
    math::vec2 displayedContentSize() const;
    void normalizedTransform(float out[6]) const;
    math::vec2 mapContentPoint(math::vec2 p) const;
    bool isAtRest(math::vec2* corners = nullptr) const;

    int mode() const { return mode_; }
    float scaleX() const { return scaleX_; }
    float scaleY() const { return scaleY_; }
    math::vec2 translation() const { return translation_; }
    math::vec2 contentSize() const { return contentSize_; }
    math::vec2 viewSize() const { return viewSize_; }
    bool isAnimatingSelf() const { return animating_; }
    bool valid() const { return valid_; }
    uint32_t alignment() const { return alignment_; }
    bool hasActiveTouch() const;

protected:
    float fitScale() const;
    math::vec2 fitOffset(float scale) const;
    void recomputeValid();
    void resetSlots();

    int mode_ = 1;
    float scaleX_ = 1;
    float scaleY_ = 1;
    float rotation_[4] = {1, 0, 0, 1}; // column-major 2 x 2
    math::vec2 translation_{0, 0};
    math::vec2 contentSize_{100, 100};
    math::vec2 viewSize_{800, 600};
    float damping_ = 0.2f;
    float maxZoomFactor_ = 4;
    bool rubberBand_ = true;
    bool animating_ = false;
    uint32_t alignment_ = kAlignCentre;
    math::vec2 lastTapPos_{0, 0};
    float tapTimer_ = 0;
    int tapCount_ = -1;
    int snapState_ = 0;
    math::vec2 pivot_{0, 0};
    float snapTimer_ = 0;
    bool fill_ = false;
    bool valid_ = false;
    Slot slots_[2];
};

// Input of RegionOfInterestZoom::handleEvent: pointer kinds 2 down, 3 up, 4 move, 6 cancel; 8 the wheel.
struct TouchTransformInput {
    struct Pointer {
        uint64_t id = 0;
        float x = 0;
        float y = 0;
    };
    uint32_t kind = 0;
    uint32_t count = 0;
    Pointer pointers[5];
    float wheelDelta = 0;
    bool fromPinch = false;
    bool handled = false;
};

// The visible region reported after every update: centre in content fractions and the zoom.
struct RegionOfInterestReport {
    float centreX = 0.5f;
    float centreY = 0.5f;
    float zoom = 1;
    float reserved = 0;
};

// (user data, region) -> whether the region was taken.
using RegionOfInterestCallback = bool (*)(void* user, const RegionOfInterestReport& region);

class RegionOfInterestZoom : public TouchTransform {
public:
    RegionOfInterestZoom();

    bool handleEvent(TouchTransformInput& event);
    // pending: centre x, centre y, horizontal zoom, vertical zoom, or null.
    void update(float frameTime, const float* pending);
    void setViewRect(float x, float y, float width, float height);
    void setContentSize(float width, float height, bool resetAfter);
    bool zoomToRect(float x, float y, float width, float height);
    void setAlignmentFromSigns(int h, int v, bool fillOn);
    int verticalAlignment() const;
    void setRegionCallback(RegionOfInterestCallback callback, void* user);
    bool isAnimating() const { return isAnimatingSelf() && regionActive_; }
    float regionRect(int i) const { return regionRect_[i]; }

private:
    void reportRegion(const float* pending);

    RegionOfInterestCallback callback_ = nullptr;
    void* callbackUser_ = nullptr;
    float regionRect_[4];
    float viewRect_[4];
    bool regionActive_ = false;
};

} // namespace ui
