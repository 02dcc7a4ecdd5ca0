#pragma once

// What a replay source hands to the timeline: its recording slices and events as event lists, its time
// range, thumbnails of its events, and what happens when the user activates an event.
//
// Thread: main thread, except that a provider may deliver thumbnails from the thread that makes them.

#include "ui/timeline/event_node_list.h"

#include <cstdint>

namespace ui {

// What a provider reports about an activated event.
struct UITimelineActivation {
    const UIEventNode* node = nullptr;
    int list = -1;
    Time64 time = 0;
    uint64_t value = 0;
    bool active() const { return node != nullptr; }
};

class IPlaybackDataProvider {
public:
    // {a value for the recordings row (the current replay position as Time64, 0 for none), first and last
    // second of the source}.
    struct TimeRange {
        uint64_t value = 0;
        uint32_t firstSecond = 0;
        uint32_t lastSecond = 0;
    };

    // A delivered thumbnail. The event is named by its start and its owner value (the leaf's `gap`), so a
    // late delivery never touches a node that may be gone. Pixel format 0 BGRA, 1 RGBA, other values grey.
    struct ThumbnailResult {
        Time64 eventKey = 0;
        uint64_t ownerKey = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t pitch = 0;
        int format = 0;
        const uint8_t* pixels = nullptr;
    };
    using ThumbnailCallback = void (*)(const ThumbnailResult& result, uint64_t ignored, void* context);

    virtual ~IPlaybackDataProvider() = default;
    // A handle of 0 or more; the provider calls the callback for each delivered thumbnail until the handle
    // is unregistered.
    virtual int registerThumbnailCallback(ThumbnailCallback callback, void* context) = 0;
    virtual void requestThumbnail(int handle, const UIEventNode* node, int32_t size, uint32_t flag) = 0;
    virtual void unregisterThumbnailCallback(int handle) = 0;
    virtual const UIEventNodeList* getEventNodes() = 0;
    // Never null.
    virtual const UIEventNodeList* getRecordingSlices() = 0;
    virtual void getTimeRange(TimeRange& out) = 0;
    // The provider's lists were removed from the timeline's rows.
    virtual void providerDetached(int listIndex) = 0;
    virtual int openWindow() = 0;
    virtual void closeWindow(int window) = 0;
    // The timeline's visible range in whole seconds.
    virtual void setVisibleWindow(int window, uint32_t firstSecond, uint32_t lastSecond) = 0;
    // Fills the result and answers true when the provider handles the activation.
    virtual bool activateEvent(const UIEventNode* node, UITimelineActivation& result) = 0;
};

} // namespace ui
