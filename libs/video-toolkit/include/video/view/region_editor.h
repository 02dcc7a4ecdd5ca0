#pragma once
// Editing of regions drawn over a video with touch or mouse: drag a corner, move, scale and rotate a whole
// region with one or two fingers, and thin out a freehand region when its drag ends. Regions keep their
// points in the owner's coordinates (region space); the owner's converter maps between region space and
// view pixels (viewToState: view pixels to region space, stateToView: back).
//
// Thread: main thread only.
#include "math/touch_transform.h"
#include "math/types.h"
#include "sys/thread_checker.h"
#include "video/view/video_view_control.h"

#include <cstdint>
#include <list>
#include <vector>

namespace video {

class RegionEditor {
public:
    enum class Kind : uint32_t { Segment = 0, Rectangle = 1, Polygon = 2 };
    static constexpr uint32_t kLocked = 1;

    struct Region {
        std::vector<math::vec2> points;
        uint32_t serial = 0;
        Kind kind = Kind::Segment;
        uint32_t flags = 0;
    };

    RegionEditor();

    Region& addRegion(Kind kind);
    void clear();
    void setTransformer(const IVideoViewStateTransform* converter);
    void setTransformMode(int mode) { transform_.setMode(mode); }
    // Maps every point linearly from the old bounds onto the new ones.
    void setBounds(const ViewRect& bounds);
    void setEditingEnabled(bool on) { editingEnabled_ = on; }
    // The first rectangle or free polygon containing the point, or none.
    Region* regionAt(math::vec2 point);
    bool handleTouch(const VideoViewEvent& event);
    // The owner's per-frame step while editing is on.
    void update(float step) { transform_.update(step); }

    // True when the polygon cannot be triangulated (fewer than 3 points, or crossing edges).
    static bool isNotSimple(const std::vector<math::vec2>& points);

    std::list<Region>& regions() { return regions_; }
    const ViewRect& bounds() const { return bounds_; }
    Region* selectedRegion() const { return selected_; }
    int32_t selectedPoint() const { return selectedPoint_; }
    int64_t activeTouch() const { return activeTouch_; }
    ui::TouchTransform& transform() { return transform_; }
    bool editingEnabled() const { return editingEnabled_; }

private:
    static constexpr int64_t kNoTouch = -1;
    static constexpr int64_t kWholeRegion = 0;

    math::vec2 toView(math::vec2 p) const;
    math::vec2 toRegion(math::vec2 p) const;
    bool beginEdit(const VideoViewPointer& pointer, math::vec2 p, float contact);
    bool continueEdit(const VideoViewPointer& pointer, math::vec2 p);
    void dragPoint(math::vec2 p);
    void simplify(Region& region, float threshold) const;

    ViewRect bounds_;
    std::list<Region> regions_;
    uint32_t counters_[3] = {0, 0, 0};
    const IVideoViewStateTransform* converter_ = nullptr;
    Region* selected_ = nullptr;
    int32_t selectedPoint_ = -1;
    int64_t activeTouch_ = kNoTouch;
    std::vector<math::vec2> snapshot_;
    math::vec2 snapshotOrigin_{0, 0};
    ui::TouchTransform transform_;
    bool editingEnabled_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// Whether the point lies inside the polygon (even-odd rule).
bool regionContains(const std::vector<math::vec2>& polygon, math::vec2 point);

} // namespace video
