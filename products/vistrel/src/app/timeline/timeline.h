#pragma once

// The timeline strip's operations as a view: what a screen that shows a timeline needs of it, whatever draws
// it. UITimelineView is the implementation; a delegate hears what the user did with one.
//
// Thread: main thread only.

#include "timeline/timeline_event_visualizer.h"
#include "ui/timeline/timeline_model.h"
#include "ui/ui_insets.h"
#include "ui/view.h"

#include <cstdint>
#include <utility>

namespace ui {

class UITimeline;

class UITimelineDelegate {
public:
    virtual ~UITimelineDelegate() = default;
    // The user put the playhead at a time.
    virtual void onSeek(UITimeline&, Time64) {}
    virtual void onEventActivated(UITimeline&, const UITimelineActivation&) {}
    virtual void onZoomChanged(UITimeline&, uint64_t) {}
    virtual void onVisibleRangeChanged(UITimeline&, Time64, Time64) {}
    virtual void onSelectionChanged(UITimeline&, Time64, Time64) {}
};

class UITimeline : public UIView {
public:
    UITimeline(math::vec2 position, UISize size) : UIView(position, size) {}

    virtual UITimelineEventVisualizer& getEventVisualizer() = 0;
    // Seconds without following the playhead; 0 with the model not following re-centres on it at once.
    virtual void setFollowPause(float seconds) = 0;
    // reveal < 0: only move the playhead; 0: reveal it when outside the range; > 0: centre on it.
    virtual void setPlayheadTime(Time64 time, int reveal) = 0;
    virtual Time64 getPlayheadTime() const = 0;
    // Only while the playhead is dragged is its line drawn.
    virtual void setMinimalPlayhead(bool minimal) = 0;
    virtual void revealPlayhead(bool onlyWhenOutside) = 0;
    // Centres the range on a time at once, keeping its span; time 0 leaves the range as it is.
    virtual void revealTime(Time64 time, bool onlyWhenOutside) = 0;
    // True when the model took the new span as asked.
    virtual bool setVisibleSpan(uint64_t span, bool keepPlayhead, bool animated) = 0;
    // A non-zero margin also brings the selection into view with that much time on either side.
    virtual void setSelection(Time64 start, Time64 end, uint64_t margin) = 0;
    virtual std::pair<Time64, Time64> getSelection() const = 0;
    virtual void showRange(Time64 start, Time64 end) = 0;
    virtual UITimelineModel& getModel() = 0;
    // 0 and 2 regular, 1 compact, each with its colours; 3 regular on the dark fixed background.
    virtual void setColorScheme(int kind) = 0;
    // Where the time axis runs: 0 down the view with the rows from the right, 1 along the bottom, 2 along
    // the top, 3 down the view with the rows from the left.
    virtual void setLayoutKind(int kind) = 0;
    virtual void setSelectionMode(int mode) = 0;
    virtual void setContentInsets(const UIInsets& insets) = 0;
};

} // namespace ui
