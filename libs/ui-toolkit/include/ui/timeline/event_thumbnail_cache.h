#pragma once

// Pictures of timeline events, in a fixed number of slots.
//
// The events row asks for the picture of its selected card with request(). A miss reserves a slot and
// calls the request callback; the picture arrives later through storeImage(), possibly on the thread that
// produced it. Only a reserved slot takes a picture: one for an event that is no longer waited for (its slot
// was evicted or cleared, or the cache lost its canvas) is dropped. Pixels are copied under the cache's lock;
// the bitmap is registered with the canvas on the main thread, by the next request for that event.
//
// Slots are evicted by age (a generation count that advances with every stored picture and is refreshed by
// hits) and by distance in time from the requested event.
//
// Thread: request, clear, age, setCanvas, setRequestCallback and destruction on the main thread; storeImage
// on any thread. One mutex guards the slot table.

#include "sys/thread_checker.h"
#include "ui/timeline/timeline_canvas.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace ui {

struct UIThumbnailRequest {
    Time64 eventKey = 0;
    uint32_t flag = 0; // 1 when requests are enabled and the item asked for it
    int32_t size = 0;  // the wanted picture height
    int32_t list = 0;
    uint64_t ownerKey = 0;
};

struct UIThumbnailPicture {
    UITimelineBitmap bitmap = 0;
    UITimelineSize size;
    explicit operator bool() const { return bitmap != 0; }
};

// Kinds of request: look up and fetch, look up only, prefetch.
inline constexpr int kThumbnailFetch = 0;
inline constexpr int kThumbnailLookUp = 1;
inline constexpr int kThumbnailPrefetch = 2;

class UIEventThumbnailCache {
public:
    using RequestCallback = std::function<void(const UIThumbnailRequest&)>;

    explicit UIEventThumbnailCache(uint32_t slots);
    ~UIEventThumbnailCache();
    UIEventThumbnailCache(const UIEventThumbnailCache&) = delete;
    UIEventThumbnailCache& operator=(const UIEventThumbnailCache&) = delete;

    UIThumbnailPicture request(Time64 eventKey, bool requestFlag, int32_t size, int32_t list, int kind,
                               uint64_t ownerKey);
    // Copies the picture into the slot reserved for (eventKey, ownerKey). `value` is the row pitch in bytes
    // (at least width x 4 for BGRA pictures). False when the picture was dropped: no slot waits for it, the
    // cache has no canvas, or the size does not fit.
    bool storeImage(Time64 eventKey, const uint8_t* pixels, uint64_t value, uint64_t width, uint64_t height,
                    int32_t format, float scale, uint64_t ownerKey);
    void clear();
    void age(float dt, float period);
    void setRequestCallback(RequestCallback callback);
    void setCanvas(UITimelineCanvas* canvas);
    UITimelineCanvas* canvas() const { return canvas_; }

    void setEnabled(bool enabled) { enabled_ = enabled; }
    void setRequestsEnabled(bool enabled) { requestsEnabled_ = enabled; }
    void setPrefetchEnabled(bool enabled) { prefetchEnabled_ = enabled; }
    uint32_t slotCount() const { return static_cast<uint32_t>(slots_.size()); }
    uint64_t usedSlots() const;
    int32_t generation() const;
    // The generation of the slot holding the keys, or -1.
    int32_t slotGeneration(Time64 eventKey, uint64_t ownerKey) const;

private:
    enum class SlotState { Free, Reserved, Filled, Registered };
    struct Slot {
        Time64 eventKey = 0;
        int32_t generation = 0;
        uint64_t ownerKey = 0;
        SlotState state = SlotState::Free;
        UITimelineBitmap bitmap = 0;
        UITimelineBitmapDesc desc;
        UITimelineSize size;
        std::vector<uint8_t> pixels;
    };

    Slot* find(Time64 eventKey, uint64_t ownerKey);
    const Slot* find(Time64 eventKey, uint64_t ownerKey) const;
    Slot* reserve(Time64 eventKey, uint64_t ownerKey, int kind);
    // Forgets the slot; returns the bitmap to unregister (0 for none).
    static UITimelineBitmap reset(Slot& slot);
    void registerFilled(Slot& slot);

    RequestCallback callback_;
    UITimelineCanvas* canvas_ = nullptr;
    std::vector<Slot> slots_;
    uint64_t used_ = 0;
    int32_t generation_ = 0;
    mutable std::mutex lock_;
    bool requestsEnabled_ = true;
    bool prefetchEnabled_ = false;
    float ageAccumulator_ = 0;
    bool enabled_ = true;
    sys::ThreadChecker thread_; // the main thread, asserted by the operations said above to run there
};

} // namespace ui
