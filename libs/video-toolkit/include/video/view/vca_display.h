#pragma once
// The video-analytics overlay: a layer that outlines the objects of the current frame's analytics record
// in every view instance that shows them, points arrows at the edge of an instance toward objects outside
// its picture, and reports the rule number of a tapped object.
//
// Thread: main thread only.
#include "sys/thread_checker.h"
#include "utils/fixed_function.h"
#include "video/video_fwd.h"
#include "video/view/video_view_control.h"

#include <cstdint>

namespace video {

class VCADisplay : public VideoViewLayer {
public:
    static constexpr uint32_t kMaxSelected = 16;

    void observeEvent(VideoViewEvent& event, ViewInstanceSet* set) override;
    bool handleEvent(VideoViewEvent& event, ViewInstanceSet* set) override;
    int draw(gfx::ICanvas* canvas, const VideoViewDrawInfo& info) override;

    void setEnabled(bool on) { enabled_ = on; }
    bool isEnabled() const { return enabled_; }
    void selectObjects(const uint32_t* ids, uint32_t n);
    void clearSelection() { selectedCount_ = 0; }
    bool isSelected(uint32_t id) const;
    uint32_t selectedCount() const { return selectedCount_; }

    // Called with the rule number of a tapped object.
    utils::FixedFunction<void(uint8_t)> selectionCallback;

    // Where an object's outline lies in the record's point pool; false when the camera's indexes do not fit.
    static bool outlineOf(const VcaFrame& record, const VcaObject& object, const math::vec2*& points,
                          uint32_t& count);

private:
    void addArrow(ViewInstance& instance, const VideoViewDrawInfo& info, const VcaObject& object);
    void pick(math::vec2 point, ViewInstanceSet* set);

    uint32_t selectedIds_[kMaxSelected] = {};
    uint32_t selectedCount_ = 0;
    bool enabled_ = true;
    math::vec2 tapStart_{0, 0};
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace video
